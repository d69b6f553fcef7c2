// The exchanges room over a line held in memory: answers matched by sequence,
// in order, deadlines, silence, a line that is gone, and tickets that outlive
// their requests.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <thread>
#include <vector>

#include "exchanges.h"

using namespace qm::proto;
using qm::serial::Clock;
using qm::serial::Io;

namespace {

// A line whose far end is a function: each frame written is handed to it, and
// what it queues is there to read at once.
class MemoryLine final : public qm::serial::Line {
public:
    std::function<void(const Frame &, MemoryLine &)> board = [](const Frame &, MemoryLine &) {};
    std::deque<uint8_t> input;
    std::vector<Frame> requests;
    bool gone = false;

    void queue(const Bytes &bytes) { input.insert(input.end(), bytes.begin(), bytes.end()); }
    void answer(const Frame &request, Bytes payload)
    {
        queue(encode_frame({answer_code(static_cast<Command>(request.command)), request.sequence, std::move(payload)}));
    }

    bool open(const std::string &, unsigned, std::string &) override { return true; }
    void close() override {}
    bool is_open() const override { return true; }
    int fd() const override { return -1; }
    Io write_all(std::span<const uint8_t> data, Clock::time_point) override
    {
        if (gone)
            return Io::Gone;
        for (const uint8_t byte : data)
            if (const auto frame = reader_.push(byte)) {
                requests.push_back(*frame);
                board(*frame, *this);
            }
        return Io::Ok;
    }
    Io read_some(std::span<uint8_t> buffer, Clock::time_point deadline, std::size_t &got) override
    {
        if (gone)
            return Io::Gone;
        if (input.empty()) {
            std::this_thread::sleep_until(deadline);
            got = 0;
            return Io::Timeout;
        }
        return read_now(buffer, got);
    }
    Io read_now(std::span<uint8_t> buffer, std::size_t &got) override
    {
        if (gone)
            return Io::Gone;
        got = std::min(buffer.size(), input.size());
        std::copy_n(input.begin(), got, buffer.begin());
        input.erase(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(got));
        return Io::Ok;
    }
    Io sleep_until(Clock::time_point until) override
    {
        if (gone)
            return Io::Gone;
        std::this_thread::sleep_until(until);
        return Io::Ok;
    }
    void flush_input() override { input.clear(); }

private:
    FrameReader reader_;
};

struct Told {
    Command command;
    Outcome outcome;
    bool awaited;
};

class Recorder final : public ExchangeEvents {
public:
    std::vector<Told> answers;
    int misses = 0;
    void answered(Command command, const Answer &answer, bool awaited) override
    {
        answers.push_back({command, answer.outcome, awaited});
    }
    void missed() override { ++misses; }
};

constexpr unsigned kBaud = 115200;

struct ExchangesTest : ::testing::Test {
    MemoryLine line;
    Recorder events;
    Exchanges exchanges{line, events, kBaud};

    Answer call(Command command, Bytes args = {})
    {
        const auto ticket = exchanges.send(command, args, true);
        EXPECT_TRUE(ticket);
        EXPECT_TRUE(exchanges.receive(exchanges.deadline(*ticket), *ticket));
        Answer answer = exchanges.take_answer(*ticket);
        exchanges.forget_done();
        return answer;
    }
};

} // namespace

TEST_F(ExchangesTest, AnAnswerIsTakenByItsSequenceAndStaleFramesArePassedOver)
{
    line.board = [](const Frame &request, MemoryLine &l) {
        l.answer({request.command, static_cast<uint8_t>(request.sequence - 1), {}}, {0x11}); // an older one's
        l.queue({0x42, 0x17, 0x00});                                                         // noise
        l.answer(request, {0x5A});
    };
    const Answer answer = call(Command::UsbRead);
    EXPECT_EQ(answer.outcome, Outcome::Ok);
    EXPECT_EQ(answer.payload, Bytes{0x5A});
    ASSERT_EQ(events.answers.size(), 1u);
    EXPECT_TRUE(events.answers[0].awaited);
    EXPECT_EQ(exchanges.in_flight(), 0u);
}

TEST_F(ExchangesTest, WhatIsNoAnswerOfTheRequestIsNotTakenForOne)
{
    const struct {
        const char *what;
        std::function<Frame(const Frame &)> reply;
        Outcome outcome;
    } cases[] = {
        {"refusal",
         [](const Frame &r) {
             return Frame{kRefusalCode, r.sequence, {r.command, 3}};
         },
         Outcome::Refused},
        {"refusal of another command",
         [](const Frame &r) {
             return Frame{kRefusalCode, r.sequence, {static_cast<uint8_t>(r.command + 1), 3}};
         },
         Outcome::NoAnswer},
        {"another command's answer",
         [](const Frame &r) {
             return Frame{answer_code(Command::GpioRead), r.sequence, {1}};
         },
         Outcome::NoAnswer},
        {"payload too long",
         [](const Frame &r) {
             return Frame{answer_code(Command::UsbRead), r.sequence, {1, 2}};
         },
         Outcome::NoAnswer},
        {"payload too short",
         [](const Frame &r) {
             return Frame{answer_code(Command::UsbRead), r.sequence, {}};
         },
         Outcome::NoAnswer},
    };
    for (const auto &c : cases) {
        line.board = [&](const Frame &request, MemoryLine &l) { l.queue(encode_frame(c.reply(request))); };
        const Answer answer = call(Command::UsbRead);
        EXPECT_EQ(answer.outcome, c.outcome) << c.what;
        if (c.outcome == Outcome::Refused) {
            EXPECT_EQ(answer.reason, static_cast<Refusal>(3));
        }
    }
}

TEST_F(ExchangesTest, TheBoardAnswersInOrderSoAnAnswerGivesUpTheRequestsBeforeIt)
{
    std::vector<Frame> held;
    line.board = [&](const Frame &request, MemoryLine &) { held.push_back(request); };
    const auto first = exchanges.send(Command::UsbRead, {}, false);
    const auto second = exchanges.send(Command::UsbRead, {}, false);
    const auto third = exchanges.send(Command::GpioRead, {}, true);
    ASSERT_TRUE(first && second && third);
    line.answer(held[1], {7});
    ASSERT_TRUE(exchanges.receive(exchanges.deadline(*second), *second));
    EXPECT_TRUE(exchanges.done(*first));
    EXPECT_EQ(exchanges.take_answer(*first).outcome, Outcome::NoAnswer);
    EXPECT_EQ(exchanges.take_answer(*second).payload, Bytes{7});
    EXPECT_FALSE(exchanges.done(*third));
    EXPECT_EQ(events.misses, 0) << "given up for a later answer is no miss";
}

TEST_F(ExchangesTest, TwoMissesInARowWithNothingHeardMakeTheBoardSilent)
{
    EXPECT_EQ(call(Command::UsbRead).outcome, Outcome::NoAnswer);
    EXPECT_FALSE(exchanges.silent());
    // A corrupt answer is a miss, but the board that sent it is alive.
    line.board = [](const Frame &, MemoryLine &l) { l.queue({0x00, 0x05, 0x01, 0x02, 0x03, 0x04, 0x00}); };
    EXPECT_EQ(call(Command::UsbRead).outcome, Outcome::NoAnswer);
    EXPECT_FALSE(exchanges.silent());
    line.board = [](const Frame &, MemoryLine &) {};
    EXPECT_EQ(call(Command::UsbRead).outcome, Outcome::NoAnswer);
    EXPECT_EQ(call(Command::UsbRead).outcome, Outcome::NoAnswer);
    EXPECT_TRUE(exchanges.silent());
    EXPECT_EQ(events.misses, 4);
    line.board = [](const Frame &request, MemoryLine &l) { l.answer(request, {1}); };
    EXPECT_TRUE(call(Command::UsbRead).ok());
    EXPECT_FALSE(exchanges.silent());
}

TEST_F(ExchangesTest, AMissedAnswerWaitsItsDeadlineAndNoLonger)
{
    const auto start = Clock::now();
    EXPECT_EQ(call(Command::UsbRead).outcome, Outcome::NoAnswer);
    const auto took = Clock::now() - start;
    EXPECT_GE(took, answer_wait(Command::UsbRead, kBaud));
    EXPECT_LT(took, answer_wait(Command::UsbRead, kBaud) + std::chrono::milliseconds(500));
}

TEST_F(ExchangesTest, AGoneLineIsGivenBackAndATicketOutlivesItsRequest)
{
    const auto ticket = exchanges.send(Command::UsbRead, {}, true);
    ASSERT_TRUE(ticket);
    line.gone = true;
    EXPECT_FALSE(exchanges.receive(exchanges.deadline(*ticket), *ticket));
    EXPECT_EQ(exchanges.in_flight(), 1u) << "the caller decides what a lost line drops";
    EXPECT_FALSE(exchanges.send(Command::UsbRead, {}, true));
    EXPECT_FALSE(exchanges.settle());
    exchanges.reset();
    EXPECT_TRUE(exchanges.done(*ticket));
    EXPECT_EQ(exchanges.take_answer(*ticket).outcome, Outcome::NotOpen);
    line.gone = false;
    const auto next = exchanges.send(Command::UsbRead, {}, true);
    ASSERT_TRUE(next);
    EXPECT_NE(next->number, ticket->number);
    EXPECT_TRUE(exchanges.done(*ticket)) << "an old ticket never names a new request";
}

TEST_F(ExchangesTest, OneMoreThanTheLineHoldsWaitsForTheOldest)
{
    std::vector<Frame> held;
    line.board = [&](const Frame &request, MemoryLine &) { held.push_back(request); };
    for (std::size_t i = 0; i < kMaxInFlight; ++i)
        ASSERT_TRUE(exchanges.send(Command::UsbRead, {}, false));
    line.answer(held[0], {1});
    ASSERT_TRUE(exchanges.send(Command::UsbRead, {}, false));
    EXPECT_EQ(exchanges.in_flight(), kMaxInFlight);
    ASSERT_EQ(events.answers.size(), 1u);
    EXPECT_FALSE(events.answers[0].awaited);
    ASSERT_TRUE(exchanges.settle());
    EXPECT_EQ(exchanges.in_flight(), 0u);
}

TEST_F(ExchangesTest, WhatCameInsteadOfAnAnswerIsToldApart)
{
    const struct {
        const char *what;
        Bytes bytes;
        Heard heard;
    } cases[] = {
        {"nothing", {}, Heard::Nothing},
        {"text of no frame", {'O', 'K', '\r', '\n'}, Heard::Foreign},
        {"a damaged frame",
         [] {
             Bytes f = encode_frame({0x81, 9, {1}});
             f[3] ^= 0x40;
             return f;
         }(),
         Heard::Damaged},
        {"the start of a frame", {0x00, 0x05, 0x81}, Heard::Damaged},
    };
    for (const auto &c : cases) {
        line.board = [&](const Frame &, MemoryLine &l) { l.queue(c.bytes); };
        const auto marks = exchanges.marks();
        const auto ticket = exchanges.send(Command::Hello, {}, true);
        ASSERT_TRUE(ticket && exchanges.receive(exchanges.deadline(*ticket), *ticket));
        exchanges.forget_done();
        EXPECT_EQ(exchanges.heard_since(marks), c.heard) << c.what;
    }
}
