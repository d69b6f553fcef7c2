// A queue of at most N elements held in place: the requests in flight, pushed
// at the back and dropped from the front, with no heap for either.
#pragma once

#include <array>
#include <cstddef>
#include <iterator>
#include <utility>

namespace qm::proto {

template <class T, std::size_t N>
class FixedRing {
public:
    template <class Ring, class Value>
    class Iter {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = Value *;
        using reference = Value &;

        Iter() = default;
        Iter(Ring *ring, std::size_t at) : ring_(ring), at_(at) {}
        reference operator*() const { return (*ring_)[at_]; }
        pointer operator->() const { return &(*ring_)[at_]; }
        reference operator[](difference_type n) const { return (*ring_)[at_ + static_cast<std::size_t>(n)]; }
        Iter &operator++() { return ++at_, *this; }
        Iter operator++(int) { return {ring_, at_++}; }
        Iter &operator--() { return --at_, *this; }
        Iter operator--(int) { return {ring_, at_--}; }
        Iter &operator+=(difference_type n) { return at_ += static_cast<std::size_t>(n), *this; }
        Iter &operator-=(difference_type n) { return at_ -= static_cast<std::size_t>(n), *this; }
        friend Iter operator+(Iter i, difference_type n) { return i += n; }
        friend Iter operator+(difference_type n, Iter i) { return i += n; }
        friend Iter operator-(Iter i, difference_type n) { return i -= n; }
        friend difference_type operator-(const Iter &a, const Iter &b)
        {
            return static_cast<difference_type>(a.at_) - static_cast<difference_type>(b.at_);
        }
        friend bool operator==(const Iter &a, const Iter &b) { return a.at_ == b.at_; }
        friend auto operator<=>(const Iter &a, const Iter &b) { return a.at_ <=> b.at_; }

    private:
        Ring *ring_ = nullptr;
        std::size_t at_ = 0;
    };
    using iterator = Iter<FixedRing, T>;
    using const_iterator = Iter<const FixedRing, const T>;

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    bool full() const { return size_ == N; }
    T &operator[](std::size_t i) { return slots_[(first_ + i) % N]; }
    const T &operator[](std::size_t i) const { return slots_[(first_ + i) % N]; }
    T &front() { return (*this)[0]; }
    const T &front() const { return (*this)[0]; }
    T &back() { return (*this)[size_ - 1]; }
    const T &back() const { return (*this)[size_ - 1]; }
    iterator begin() { return {this, 0}; }
    iterator end() { return {this, size_}; }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size_}; }

    // The ring must not be full.
    void push_back(T value)
    {
        slots_[(first_ + size_) % N] = std::move(value);
        ++size_;
    }
    void pop_front()
    {
        first_ = (first_ + 1) % N;
        --size_;
    }
    void clear() { first_ = size_ = 0; }

private:
    std::array<T, N> slots_{};
    std::size_t first_ = 0, size_ = 0;
};

} // namespace qm::proto
