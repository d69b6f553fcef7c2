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
    // A power of two, so that a slot's index is a mask away.
    static_assert(N > 0 && (N & (N - 1)) == 0);

public:
    template <class Value>
    class Iter {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = Value *;
        using reference = Value &;

        Iter() = default;
        Iter(Value *slots, std::size_t at) : slots_(slots), at_(at) {}
        reference operator*() const { return slots_[at_ & (N - 1)]; }
        pointer operator->() const { return &slots_[at_ & (N - 1)]; }
        reference operator[](difference_type n) const { return slots_[(at_ + static_cast<std::size_t>(n)) & (N - 1)]; }
        Iter &operator++() { return ++at_, *this; }
        Iter operator++(int) { return {slots_, at_++}; }
        Iter &operator--() { return --at_, *this; }
        Iter operator--(int) { return {slots_, at_--}; }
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
        Value *slots_ = nullptr;
        std::size_t at_ = 0; // counted from the ring's first slot, not its first element
    };
    using iterator = Iter<T>;
    using const_iterator = Iter<const T>;

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    bool full() const { return size_ == N; }
    T &operator[](std::size_t i) { return slots_[(first_ + i) & (N - 1)]; }
    const T &operator[](std::size_t i) const { return slots_[(first_ + i) & (N - 1)]; }
    T &front() { return (*this)[0]; }
    const T &front() const { return (*this)[0]; }
    T &back() { return (*this)[size_ - 1]; }
    const T &back() const { return (*this)[size_ - 1]; }
    iterator begin() { return {slots_.data(), first_}; }
    iterator end() { return {slots_.data(), first_ + size_}; }
    const_iterator begin() const { return {slots_.data(), first_}; }
    const_iterator end() const { return {slots_.data(), first_ + size_}; }

    // The ring must not be full.
    void push_back(T value)
    {
        slots_[(first_ + size_) & (N - 1)] = std::move(value);
        ++size_;
    }
    // The slot behind the last, made the last as it was left: for an element
    // whose every field the caller sets, built in place rather than copied in.
    // The ring must not be full.
    T &push_back_slot()
    {
        ++size_;
        return back();
    }
    void pop_front()
    {
        first_ = (first_ + 1) & (N - 1);
        --size_;
    }
    void clear() { first_ = size_ = 0; }

private:
    std::array<T, N> slots_{};
    std::size_t first_ = 0, size_ = 0;
};

} // namespace qm::proto
