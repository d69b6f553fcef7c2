// The exchanges room over a line held in memory: answers matched by sequence,
// in order, deadlines, silence, a line that is gone, and tickets that outlive
// their requests.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <thread>
#include <vector>

#include "exchanges.h"
#include "serial_line.h"

using namespace qm::proto;
using qm::serial::Clock;
using qm::serial::Io;

namespace {

// A line whose far end is a function: each frame written is handed to it, and
// what it queues is there to read at once, or byte by byte at a line rate.
class MemoryLine final : public qm::serial::Line {
public:
    // Called from inside write_all for each whole request, so what it queues is in input before
    // the sender gets control back. The default one says nothing.
    std::function<void(const Frame &, MemoryLine &)> board = [](const Frame &, MemoryLine &) {};
    // Runs in step with arrives, one time for each byte; whatever adds to or removes from one must
    // do the same to the other.
    std::deque<uint8_t> input;
    std::deque<Clock::time_point> arrives; // when each byte of input is there
    // A request is added before board is called, so a board that looks at the size counts the
    // request it is answering: 1 means the first.
    std::vector<Frame> requests;
    // While set, writing, reading and sleeping all give Io::Gone at once, without waiting and
    // without touching the queued bytes.
    bool gone = false;
    int waits = 0; // sleeps and waits for bytes: the wake-ups a reader costs
    struct Sleep {
        Clock::duration asked;
        std::size_t unread; // bytes queued and not read when it began, arrived or not
    };
    std::vector<Sleep> sleeps;

    // The clock's epoch as arrival time lies in the past, so these bytes can be read at once.
    void queue(const Bytes &bytes)
    {
        input.insert(input.end(), bytes.begin(), bytes.end());
        arrives.insert(arrives.end(), bytes.size(), Clock::time_point{});
    }
    // Each byte one byte time after the one before, the first one after `from`.
    void queue_paced(const Bytes &bytes, Clock::time_point from, Clock::duration byte_time)
    {
        // An answer queued while an earlier one is still coming in starts after that one's last
        // byte, as on a single wire. Bytes already read have left arrives and no longer count.
        if (!arrives.empty())
            from = std::max(from, arrives.back());
        for (const uint8_t byte : bytes) {
            // Added before the byte is stored, so even the first byte takes its time on the line:
            // with 87 microseconds a byte, three bytes arrive 87, 174 and 261 after from.
            from += byte_time;
            input.push_back(byte);
            arrives.push_back(from);
        }
    }
    // Answers with the request's own sequence and the answer code of its command. Tests that want
    // a stale answer pass in a Frame with another sequence.
    void answer(const Frame &request, Bytes payload)
    {
        queue(encode_frame({answer_code(static_cast<Command>(request.command)), request.sequence, std::move(payload)}));
    }

    bool open(const std::string &, unsigned, std::string &) override { return true; }
    void close() override {}
    bool is_open() const override { return true; }
    // There is no descriptor behind this line, so a reader has to go through the Line calls.
    int fd() const override { return -1; }
    Io write_all(std::span<const uint8_t> data, Clock::time_point) override
    {
        if (gone)
            return Io::Gone;
        // Bytes go through the reader one at a time, so a request may be split over several writes
        // or share one with others; board is called as each is completed.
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
        ++waits;
        got = 0;
        // Looks only at the first byte queued. If it would come after the deadline, the whole wait
        // is slept through and nothing is handed over, as with a real timeout.
        if (input.empty() || arrives.front() > deadline) {
            std::this_thread::sleep_until(deadline);
            return Io::Timeout;
        }
        // Wakes for the first byte and then takes whatever has arrived by that moment, often that
        // byte alone. A reader that waits this way for a paced answer pays one wait for nearly
        // every byte, which waits brings to light.
        std::this_thread::sleep_until(arrives.front());
        return read_now(buffer, got);
    }
    Io read_now(std::span<uint8_t> buffer, std::size_t &got) override
    {
        if (gone)
            return Io::Gone;
        const auto now = Clock::now();
        got = 0;
        // Stops at the first byte not yet arrived, even if later ones are marked as there, so
        // order is kept. Nothing to read is Ok with got 0, not a timeout, and does not count as a
        // wait.
        while (got < buffer.size() && got < input.size() && arrives[got] <= now)
            ++got;
        std::copy_n(input.begin(), got, buffer.begin());
        input.erase(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(got));
        arrives.erase(arrives.begin(), arrives.begin() + static_cast<std::ptrdiff_t>(got));
        return Io::Ok;
    }
    Io sleep_until(Clock::time_point until) override
    {
        if (gone)
            return Io::Gone;
        ++waits;
        // Noted before sleeping, so asked is the time left at the start and unread includes bytes
        // still under way.
        sleeps.push_back({until - Clock::now(), input.size()});
        std::this_thread::sleep_until(until);
        return Io::Ok;
    }
    void flush_input() override
    {
        input.clear();
        arrives.clear();
    }

private:
    // Keeps a partly written request between calls, and is shared by every Exchanges object a test
    // puts on this line.
    FrameReader reader_;
};

// What the recorder keeps of one answered event; the payload is left out, as tests take that by
// ticket.
struct Told {
    Command command;
    Outcome outcome;
    bool awaited;
};

class Recorder final : public ExchangeEvents {
public:
    std::vector<Told> answers;
    int misses = 0;
    // Kept in the order told, so tests can check the order of answers as well as their number;
    // awaited shows the flag the request was sent with.
    void answered(Command command, const Answer &answer, bool awaited) override
    {
        answers.push_back({command, answer.outcome, awaited});
    }
    void missed() override { ++misses; }
};

constexpr unsigned kBaud = 115200;

// Negative when to lies before from; parts of a microsecond are cut off.
long long microseconds_between(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration_cast<std::chrono::microseconds>(to - from).count();
}

struct ExchangesTest : ::testing::Test {
    MemoryLine line;
    Recorder events;
    // Built from line and events, so it must stay declared after them: members are made in this
    // order and destroyed in reverse.
    Exchanges exchanges{line, events, kBaud};

    // One whole exchange from sending to taking the answer, with finished requests forgotten
    // afterwards so that the next call starts with none left over. It blocks until the answer
    // comes or the request is given up.
    Answer call(Command command, Bytes args = {})
    {
        const auto ticket = exchanges.send(command, args, true);
        EXPECT_TRUE(ticket);
        EXPECT_TRUE(exchanges.await(*ticket));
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
        // The closing zero ends the noise as a frame of its own; without it the noise would run
        // into the real answer behind it.
        l.queue({0x42, 0x17, 0x00});                                                         // noise
        l.answer(request, {0x5A});
    };
    const Answer answer = call(Command::UsbRead);
    EXPECT_EQ(answer.outcome, Outcome::Ok);
    EXPECT_EQ(answer.payload, Bytes{0x5A});
    // Three things came in, but only the answer with the right sequence is told to the events.
    ASSERT_EQ(events.answers.size(), 1u);
    EXPECT_TRUE(events.answers[0].awaited);
    EXPECT_EQ(exchanges.in_flight(), 0u);
}

TEST_F(ExchangesTest, WhatIsNoAnswerOfTheRequestIsNotTakenForOne)
{
    // Every reply carries the right sequence and is a well-formed frame, so only its code, its
    // payload's length or the command named in a refusal can rule it out.
    const struct {
        const char *what;
        std::function<Frame(const Frame &)> reply;
        Outcome outcome;
    } cases[] = {
        {"refusal",
         [](const Frame &r) {
             // A refusal's payload is the refused command followed by the reason, here 3; the next
             // case changes only the command.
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
        // The board gives the same reply to the repeated read too, so a reply that is not accepted
        // leaves both sendings unanswered and the call ends in NoAnswer.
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
    // Requests are only collected, which lets the test choose which one is answered and when.
    line.board = [&](const Frame &request, MemoryLine &) { held.push_back(request); };
    const uint8_t store[2] = {1, 1};
    // A store goes first because it is sent only once: given up, it ends in NoAnswer, where a read
    // would be asked again and stay open.
    const auto first = exchanges.send(Command::Vcc12Default, store, false);
    const auto second = exchanges.send(Command::UsbRead, {}, false);
    const auto third = exchanges.send(Command::GpioRead, {}, true);
    ASSERT_TRUE(first && second && third);
    line.answer(held[1], {7});
    // Returns as soon as the second request is done, without waiting for the third.
    ASSERT_TRUE(exchanges.receive(exchanges.deadline(*second), *second));
    EXPECT_TRUE(exchanges.done(*first));
    EXPECT_EQ(exchanges.take_answer(*first).outcome, Outcome::NoAnswer);
    EXPECT_EQ(exchanges.take_answer(*second).payload, Bytes{7});
    EXPECT_FALSE(exchanges.done(*third));
    EXPECT_EQ(events.misses, 0) << "given up for a later answer is no miss";
}

TEST_F(ExchangesTest, TwoMissesInARowWithNothingHeardMakeTheBoardSilent)
{
    // One unanswered call is not enough for silence, although the read in it was sent twice:
    // misses are counted by request, not by sending.
    EXPECT_EQ(call(Command::UsbRead).outcome, Outcome::NoAnswer);
    EXPECT_FALSE(exchanges.silent());
    // A corrupt answer is a miss, but the board that sent it is alive.
    line.board = [](const Frame &, MemoryLine &l) { l.queue({0x00, 0x05, 0x01, 0x02, 0x03, 0x04, 0x00}); };
    EXPECT_EQ(call(Command::UsbRead).outcome, Outcome::NoAnswer);
    EXPECT_FALSE(exchanges.silent());
    line.board = [](const Frame &, MemoryLine &) {};
    // The damaged bytes before this broke the row, so two more calls with nothing heard are needed
    // before silent() holds.
    EXPECT_EQ(call(Command::UsbRead).outcome, Outcome::NoAnswer);
    EXPECT_EQ(call(Command::UsbRead).outcome, Outcome::NoAnswer);
    EXPECT_TRUE(exchanges.silent());
    // Four calls without an answer, eight sendings, four misses.
    EXPECT_EQ(events.misses, 4);
    line.board = [](const Frame &request, MemoryLine &l) { l.answer(request, {1}); };
    // A single good answer ends the silence.
    EXPECT_TRUE(call(Command::UsbRead).ok());
    EXPECT_FALSE(exchanges.silent());
}

TEST_F(ExchangesTest, AMissedAnswerWaitsItsDeadlinesAndNoLonger)
{
    // A read is asked twice, each sending with its own wait; a store once.
    const struct {
        Command command;
        Bytes args;
        int sendings;
    } cases[] = {{Command::UsbRead, {}, kMaxSendings}, {Command::Vcc24Default, {1, 0}, 1}};
    for (const auto &c : cases) {
        line.requests.clear();
        const auto start = Clock::now();
        EXPECT_EQ(call(c.command, c.args).outcome, Outcome::NoAnswer);
        const auto took = Clock::now() - start;
        EXPECT_EQ(line.requests.size(), static_cast<std::size_t>(c.sendings)) << info_of(c.command).name;
        // The lower bound shows that each sending got its full wait; the half second allowed on
        // top is for a busy machine, and is no part of the protocol.
        EXPECT_GE(took, c.sendings * answer_wait(c.command, kBaud)) << info_of(c.command).name;
        EXPECT_LT(took, c.sendings * answer_wait(c.command, kBaud) + std::chrono::milliseconds(500));
    }
}

TEST_F(ExchangesTest, WhatIsSafeToAskAgainIsAskedOnceMoreWhenItsAnswerIsLostOrDamaged)
{
    // What the board does with the first sending of each request: its answer
    // dropped, or damaged on the way.
    const struct {
        const char *fault;
        Command command;
        Bytes args;
        Bytes payload;
        // How often the request must be seen on the line: 2 for reads and level sets, 1 for the
        // stores of a default.
        std::size_t sendings;
    } cases[] = {
        {"drop", Command::UsbRead, {}, {0x24}, 2},
        {"corrupt", Command::UsbRead, {}, {0x24}, 2},
        {"drop", Command::Hello, {}, {kBoardIdQM5810}, 2},
        {"corrupt", Command::FirmwareVersion, {}, {'F', 'W', ' ', '1'}, 2},
        {"drop", Command::UsbWrite, {3, 1}, {}, 2},
        {"corrupt", Command::GpioWrite, {2, 0}, {}, 2},
        {"drop", Command::Vcc12Default, {1, 1}, {}, 1},
        {"corrupt", Command::Vcc24Default, {0, 1}, {}, 1},
    };
    for (const auto &c : cases) {
        line.requests.clear();
        const std::uint64_t repeated = exchanges.repeated();
        line.board = [&](const Frame &request, MemoryLine &l) {
            // The current request is already in the list, so this is true from the second sending
            // on and only the first one suffers.
            if (l.requests.size() > 1) {
                l.answer(request, c.payload);
            } else if (std::string_view(c.fault) == "corrupt") {
                Bytes f = encode_frame({answer_code(c.command), request.sequence, c.payload});
                // One flipped bit spoils the frame: bytes are heard, but no answer can be taken
                // from them.
                f[2] ^= 0x10;
                l.queue(f);
            }
        };
        const Answer answer = call(c.command, c.args);
        const std::string what = std::string(c.fault) + " " + std::string(info_of(c.command).name);
        EXPECT_EQ(line.requests.size(), c.sendings) << what;
        // The counter runs on through all cases, so only its growth during this one is compared.
        EXPECT_EQ(exchanges.repeated() - repeated, c.sendings - 1) << what;
        if (c.sendings > 1) {
            EXPECT_TRUE(answer.ok()) << what;
            EXPECT_EQ(answer.payload, c.payload) << what;
            EXPECT_EQ(line.requests[1].command, line.requests[0].command) << what;
            EXPECT_EQ(line.requests[1].payload, line.requests[0].payload) << what;
            // The repeat has a new sequence, so a late answer to the first sending cannot be
            // mistaken for the repeat's.
            EXPECT_NE(line.requests[1].sequence, line.requests[0].sequence) << what;
        } else {
            EXPECT_EQ(answer.outcome, Outcome::NoAnswer) << what;
        }
    }
    // The two stores at the end both miss, but the second one's damaged answer was heard, so they
    // are no two silent misses in a row.
    EXPECT_FALSE(exchanges.silent());
}

TEST_F(ExchangesTest, ALevelSetIsNotSentAgainOverALaterSetOfTheSameTarget)
{
    std::vector<Frame> held;
    line.board = [&](const Frame &request, MemoryLine &) { held.push_back(request); };
    // The first byte is the target and the second the level: high and low both set target 3, other
    // sets target 4.
    const uint8_t high[2] = {3, 1}, low[2] = {3, 0}, other[2] = {4, 1};
    const auto first = exchanges.send(Command::UsbWrite, high, false);
    const auto elsewhere = exchanges.send(Command::UsbWrite, other, false);
    const auto later = exchanges.send(Command::UsbWrite, low, false);
    ASSERT_TRUE(first && elsewhere && later);
    // The board heard none of the first two: the later answer gives them up.
    line.answer(held[2], {});
    ASSERT_TRUE(exchanges.await(*later));
    // Sending the first set again would put target 3 back to 1 after the later request made it 0,
    // so it is dropped instead.
    EXPECT_EQ(exchanges.take_answer(*first).outcome, Outcome::NoAnswer) << "high would undo the later low";
    ASSERT_EQ(held.size(), 4u) << "only the other target's set is sent again";
    EXPECT_EQ(held[3].payload, (Bytes{4, 1}));
    // Answered before settle, which would otherwise have to wait for the repeated set's deadline.
    line.answer(held[3], {});
    ASSERT_TRUE(exchanges.settle());
}

TEST_F(ExchangesTest, ALateAnswerOfTheFirstSendingIsTakenAndTheSecondsIsStale)
{
    // The first answer comes after its deadline, the repeat's in time: each is
    // taken once, and the request is done with the first that is its own.
    std::vector<Frame> held;
    line.board = [&](const Frame &request, MemoryLine &) { held.push_back(request); };
    const auto ticket = exchanges.send(Command::UsbRead, {}, true);
    ASSERT_TRUE(ticket);
    // Nothing has been answered by the first deadline, so the read is sent again under the same
    // ticket. That gives two frames on the line and one request still open.
    ASSERT_TRUE(exchanges.receive(exchanges.deadline(*ticket), *ticket));
    ASSERT_EQ(held.size(), 2u);
    EXPECT_FALSE(exchanges.done(*ticket));
    line.answer(held[0], {1}); // stale now: its sequence is no longer asked
    line.answer(held[1], {2});
    ASSERT_TRUE(exchanges.await(*ticket));
    // The payload tells the sendings apart: 1 would mean that the stale answer was taken, 2 is the
    // repeat's own.
    EXPECT_EQ(exchanges.take_answer(*ticket).payload, Bytes{2});
    ASSERT_EQ(events.answers.size(), 1u);
}

TEST_F(ExchangesTest, AGoneLineIsGivenBackAndATicketOutlivesItsRequest)
{
    const auto ticket = exchanges.send(Command::UsbRead, {}, true);
    ASSERT_TRUE(ticket);
    line.gone = true;
    // A lost line ends the wait with false, not with a missed answer, and leaves the request in
    // place until reset.
    EXPECT_FALSE(exchanges.receive(exchanges.deadline(*ticket), *ticket));
    EXPECT_EQ(exchanges.in_flight(), 1u) << "the caller decides what a lost line drops";
    EXPECT_FALSE(exchanges.send(Command::UsbRead, {}, true));
    EXPECT_FALSE(exchanges.settle());
    exchanges.reset();
    EXPECT_TRUE(exchanges.done(*ticket));
    // After the reset the old ticket can still be asked about, and its outcome NotOpen sets a lost
    // line apart from a board that did not answer.
    EXPECT_EQ(exchanges.take_answer(*ticket).outcome, Outcome::NotOpen);
    line.gone = false;
    const auto next = exchanges.send(Command::UsbRead, {}, true);
    ASSERT_TRUE(next);
    // Numbers go on after a reset instead of starting over; otherwise the old ticket would match
    // this new request.
    EXPECT_NE(next->number, ticket->number);
    EXPECT_TRUE(exchanges.done(*ticket)) << "an old ticket never names a new request";
}

TEST_F(ExchangesTest, OneMoreThanTheLineHoldsWaitsForTheOldest)
{
    std::vector<Frame> held;
    line.board = [&](const Frame &request, MemoryLine &) { held.push_back(request); };
    // Fills the line to its limit with nothing answered, so the next send has to make room first.
    for (std::size_t i = 0; i < kMaxInFlight; ++i)
        ASSERT_TRUE(exchanges.send(Command::UsbRead, {}, false));
    // Only the oldest is answered. The send that follows must take this answer to get a place,
    // which leaves the count at the limit and one event told.
    line.answer(held[0], {1});
    ASSERT_TRUE(exchanges.send(Command::UsbRead, {}, false));
    EXPECT_EQ(exchanges.in_flight(), kMaxInFlight);
    ASSERT_EQ(events.answers.size(), 1u);
    EXPECT_FALSE(events.answers[0].awaited);
    // The rest never get an answer, and settle still gives true: it waits until each is done one
    // way or another, and fails only when the line does.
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
        {"the tail of a frame, then a stale answer",
         [] {
             Bytes b = encode_frame({0x83, 200, {'x'}});
             // Without its first three bytes the frame cannot be read. The whole but stale answer
             // behind it must not hide that, so Damaged is expected.
             b.erase(b.begin(), b.begin() + 3);
             const Bytes stale = encode_frame({0x90, 201, {1}});
             b.insert(b.end(), stale.begin(), stale.end());
             return b;
         }(),
         Heard::Damaged},
    };
    for (const auto &c : cases) {
        // What comes instead of the first sending's answer; the second hears nothing.
        line.requests.clear();
        line.board = [&](const Frame &, MemoryLine &l) {
            if (l.requests.size() == 1)
                l.queue(c.bytes);
        };
        // Taken before the sending, so that heard_since judges only the bytes of this case and not
        // those of the cases before it.
        const auto marks = exchanges.marks();
        const auto ticket = exchanges.send(Command::Hello, {}, true);
        ASSERT_TRUE(ticket && exchanges.await(*ticket));
        exchanges.forget_done();
        EXPECT_EQ(exchanges.heard_since(marks), c.heard) << c.what;
    }
}

TEST_F(ExchangesTest, AnswersOfEveryLengthAreReadWithinTheirDeadlineAndALengthKnownCostsOneWakeUp)
{
    // Ten bits a byte at the exchanges' rate, from the request's last byte on.
    const auto byte_time = std::chrono::nanoseconds(1'000'000'000LL * 10 / kBaud);
    const struct {
        const char *what;
        Command command;
        std::function<Frame(const Frame &)> reply;
        Outcome outcome;
        // With -1 the whole answer comes without a break.
        int pause_at = -1; // the board stops for a while after this many bytes
        // Asleep to the shortest answer, once for the rest, and once more for
        // a last byte that comes a hair later than the link's reckoning.
        int most_waits = 3;
    } cases[] = {
        {"an empty text", Command::FirmwareVersion,
         [](const Frame &r) {
             return Frame{answer_code(Command::FirmwareVersion), r.sequence, {}};
         },
         Outcome::Ok, -1, 2},
        {"a one-character text", Command::ApiVersion,
         [](const Frame &r) {
             return Frame{answer_code(Command::ApiVersion), r.sequence, {'1'}};
         },
         Outcome::Ok},
        {"the longest text", Command::FirmwareVersion,
         [](const Frame &r) {
             return Frame{answer_code(Command::FirmwareVersion), r.sequence, Bytes(kMaxText, 'f')};
         },
         Outcome::Ok},
        {"a byte", Command::UsbRead,
         [](const Frame &r) {
             return Frame{answer_code(Command::UsbRead), r.sequence, {9}};
         },
         Outcome::Ok, -1, 2},
        {"a zero byte, which COBS splits", Command::GpioRead,
         [](const Frame &r) {
             return Frame{answer_code(Command::GpioRead), r.sequence, {0}};
         },
         Outcome::Ok, -1, 3},
        {"nothing, a switch's answer", Command::UsbWrite,
         [](const Frame &r) {
             return Frame{answer_code(Command::UsbWrite), r.sequence, {}};
         },
         Outcome::Ok, -1, 2},
        {"a refusal of a switch", Command::UsbWrite,
         [](const Frame &r) {
             return Frame{kRefusalCode, r.sequence, {r.command, 3}};
         },
         Outcome::Refused},
        {"a refusal of a text", Command::ApiVersion,
         [](const Frame &r) {
             return Frame{kRefusalCode, r.sequence, {r.command, 1}};
         },
         Outcome::Refused},
        {"a text whose remainder is late", Command::FirmwareVersion,
         [](const Frame &r) {
             return Frame{answer_code(Command::FirmwareVersion), r.sequence, Bytes(30, 'v')};
         },
         Outcome::Ok, 12, 6},
    };
    for (const auto &c : cases) {
        Frame sent{};
        // As many argument bytes as the command calls for, all of them 1; a read gets none.
        const Bytes args(info_of(c.command).request_len, 1);
        const std::size_t request_bytes = encoded_size(args.size());
        line.board = [&](const Frame &request, MemoryLine &l) {
            // The answer begins once the request has crossed the line, reckoned
            // before the reply is made: a slow first reply (cold, under the
            // sanitizers) would start it later than the link can know.
            const auto now = Clock::now() + qm::serial::wire_time(request_bytes, kBaud);
            // Kept outside the board so that the payload taken later can be compared with what was
            // really sent.
            sent = c.reply(request);
            const Bytes wire = encode_frame(sent);
            if (c.pause_at < 0) {
                l.queue_paced(wire, now, byte_time);
                return;
            }
            // The first 12 bytes are over after about 1 ms and the rest starts 10 ms after the
            // answer began, so the reader faces a gap of some 9 ms in the middle of a frame.
            const auto split = wire.begin() + c.pause_at;
            l.queue_paced(Bytes(wire.begin(), split), now, byte_time);
            l.queue_paced(Bytes(split, wire.end()), now + std::chrono::milliseconds(10), byte_time);
        };
        // Cleared before the send, because its board call may already lead to waits that belong to
        // this case.
        line.waits = 0;
        line.sleeps.clear();
        const auto ticket = exchanges.send(c.command, args, true);
        ASSERT_TRUE(ticket) << c.what;
        // Read before receive, so the check below is against the first sending's deadline; an
        // answer won by asking again would not pass.
        const auto deadline = exchanges.deadline(*ticket);
        ASSERT_TRUE(exchanges.receive(deadline, *ticket)) << c.what;
        EXPECT_LE(Clock::now(), deadline) << c.what;
        const Answer answer = exchanges.take_answer(*ticket);
        exchanges.forget_done();
        EXPECT_EQ(answer.outcome, c.outcome) << c.what;
        if (c.outcome == Outcome::Ok) {
            EXPECT_EQ(answer.payload, sent.payload) << c.what;
        }
        EXPECT_LE(line.waits, c.most_waits) << c.what;
        // The final byte of the frame has to be read as well, or it would be left over for the
        // next case.
        EXPECT_TRUE(line.input.empty()) << c.what;
        // No sleep is longer than what was still to come: the request's bytes
        // before the first look, and then only the answer's bytes not yet read.
        for (std::size_t i = 0; i < line.sleeps.size(); ++i) {
            // Only the first sleep may also span the request's own bytes, which are still leaving
            // when it begins. Later sleeps are measured by the unread answer bytes alone.
            const auto bytes = line.sleeps[i].unread + (i == 0 ? request_bytes : 0);
            EXPECT_LE(line.sleeps[i].asked, qm::serial::wire_time(bytes, kBaud) + std::chrono::microseconds(5))
                << c.what << ", sleep " << i << " with " << line.sleeps[i].unread << " bytes unread";
        }
    }
}

TEST_F(ExchangesTest, AnAnswerBehindOthersIsAwaitedForTheirLengthsAsTheyCome)
{
    const auto byte_time = std::chrono::nanoseconds(1'000'000'000LL * 10 / kBaud);
    // Two switches (one of them refused, two bytes longer) and then a read,
    // all on the line at once, answered in order.
    int n = 0;
    line.board = [&](const Frame &request, MemoryLine &l) {
        // Only the first reply is the refusal. The second switch gets an empty answer and the read
        // gets the byte 5.
        const Frame reply = n++ == 0
                                ? Frame{kRefusalCode, request.sequence, {request.command, 3}}
                                : Frame{answer_code(static_cast<Command>(request.command)), request.sequence,
                                        request.command == static_cast<uint8_t>(Command::UsbRead) ? Bytes{5} : Bytes{}};
        // Every reply asks to start now, but queue_paced puts it behind the bytes still under way,
        // so the three arrive one after another.
        l.queue_paced(encode_frame(reply), Clock::now(), byte_time);
    };
    ASSERT_TRUE(exchanges.send(Command::UsbWrite, Bytes{1, 1}, false));
    ASSERT_TRUE(exchanges.send(Command::UsbWrite, Bytes{2, 1}, false));
    const auto read = exchanges.send(Command::UsbRead, {}, true);
    ASSERT_TRUE(read);
    // The answers began to arrive during the sends; from here on only what receive itself waits is
    // counted.
    line.waits = 0;
    ASSERT_TRUE(exchanges.receive(exchanges.deadline(*read), *read));
    EXPECT_EQ(exchanges.take_answer(*read).payload, Bytes{5});
    // The two switches nobody awaits are told as well, in the order they were sent.
    ASSERT_EQ(events.answers.size(), 3u);
    EXPECT_EQ(events.answers[0].outcome, Outcome::Refused);
    EXPECT_LE(line.waits, 3) << "the refusal's two bytes more cost one more look, no wait per byte";
}

TEST_F(ExchangesTest, AKeptAnswerIsTakenOnceByItsTicketAfterTheLaterRequestsAndTheirAnswers)
{
    // The board answers each read with its sequence, so an answer shows whose it is.
    line.board = [](const Frame &request, MemoryLine &l) {
        const bool read = request.command == static_cast<uint8_t>(Command::UsbRead);
        l.answer(request, read ? Bytes{request.sequence} : Bytes{});
    };
    // Unlike a plain send, the answer is held under this ticket until take_kept, even after the
    // request has left the ring.
    const auto read = exchanges.send_kept(Command::UsbRead);
    ASSERT_TRUE(read);
    const uint8_t sequence = line.requests.back().sequence;
    EXPECT_EQ(exchanges.kept(*read), Exchanges::Kept::Open);
    // More requests than the line holds, after it: it leaves the ring, its answer stays.
    for (std::size_t i = 0; i < 2 * kMaxInFlight; ++i) {
        // Targets run from 1 to 8 and around again, with the level alternating between 0 and 1.
        const uint8_t args[2] = {static_cast<uint8_t>(1 + i % 8), static_cast<uint8_t>(i & 1)};
        ASSERT_TRUE(exchanges.send(Command::UsbWrite, args, false));
    }
    const auto later = exchanges.send_kept(Command::UsbRead);
    ASSERT_TRUE(later && exchanges.settle());
    EXPECT_EQ(exchanges.in_flight(), 0u);
    // Both reads are answered and wait to be taken. The order of taking is free, as each is found
    // by its ticket.
    for (const Ticket ticket : {*read, *later})
        EXPECT_EQ(exchanges.kept(ticket), Exchanges::Kept::In);
    const auto taken = exchanges.take_kept(*read);
    EXPECT_EQ(taken.command, Command::UsbRead);
    EXPECT_EQ(taken.answer.outcome, Outcome::Ok);
    EXPECT_EQ(taken.answer.payload, Bytes{sequence});
    EXPECT_FALSE(exchanges.may_ask_kept_again(*read));
    // Taken twice, a switch's ticket, a number never given: nothing, never another read's answer.
    const Ticket switch_ticket{read->number + 1};
    for (const Ticket none : {*read, switch_ticket, Ticket{0}, Ticket{later->number + 100}}) {
        EXPECT_EQ(exchanges.kept(none), Exchanges::Kept::Unknown) << none.number;
        // Number 0 marks an empty result, which is how a caller tells it from an answer.
        EXPECT_EQ(exchanges.take_kept(none).number, 0u) << none.number;
    }
    EXPECT_TRUE(exchanges.take_kept(*later).answer.ok());
}

TEST_F(ExchangesTest, AKeptReadWhoseAnswerWasLostOrDamagedIsAskedOnceMoreWhenTaken)
{
    const struct {
        const char *fault;
        // With 1 the repeat succeeds; with 2 the repeat fails as well and the read ends without an
        // answer.
        int faulty; // sendings whose answer is lost or damaged
        Outcome outcome;
    } cases[] = {
        {"drop", 1, Outcome::Ok},
        {"corrupt", 1, Outcome::Ok},
        {"drop", 2, Outcome::NoAnswer},
        {"corrupt", 2, Outcome::NoAnswer},
    };
    for (const auto &c : cases) {
        const std::string what = std::string(c.fault) + " " + std::to_string(c.faulty);
        line.requests.clear();
        line.board = [&](const Frame &request, MemoryLine &l) {
            const bool read = request.command == static_cast<uint8_t>(Command::UsbRead);
            // Counts reads only, the current one included, because the switch sent in between is
            // in the list too. With faulty 1 the second read is the first to be answered.
            const long reads = std::count_if(l.requests.begin(), l.requests.end(), [](const Frame &f) {
                return f.command == static_cast<uint8_t>(Command::UsbRead);
            });
            if (!read || reads > c.faulty) {
                l.answer(request, read ? Bytes{0x24} : Bytes{});
            } else if (std::string_view(c.fault) == "corrupt") {
                Bytes f = encode_frame({answer_code(Command::UsbRead), request.sequence, {0x24}});
                f[2] ^= 0x10;
                l.queue(f);
            }
        };
        const std::uint64_t repeated = exchanges.repeated();
        const int misses = events.misses;
        const auto read = exchanges.send_kept(Command::UsbRead);
        ASSERT_TRUE(read) << what;
        // Found lost long after its deadline, behind a later switch: too late
        // to be sent again by itself, as a switch would not be.
        std::this_thread::sleep_for(3 * answer_wait(Command::UsbRead, kBaud));
        const uint8_t args[2] = {3, 1};
        ASSERT_TRUE(exchanges.send(Command::UsbWrite, args, false));
        ASSERT_TRUE(exchanges.settle()) << what;
        // In means that the outcome is known, not that an answer came: a lost one is held as well,
        // and can then be asked for again.
        ASSERT_EQ(exchanges.kept(*read), Exchanges::Kept::In) << what;
        ASSERT_TRUE(exchanges.may_ask_kept_again(*read)) << what;
        EXPECT_EQ(events.misses, misses) << what << ": no miss while it is still to be asked again";
        // Sends the read anew under the ticket the caller already has, which turns it from In back
        // to Open.
        ASSERT_TRUE(exchanges.ask_kept_again(*read)) << what;
        EXPECT_EQ(exchanges.kept(*read), Exchanges::Kept::Open) << what;
        ASSERT_TRUE(exchanges.await_kept(*read)) << what;
        EXPECT_FALSE(exchanges.may_ask_kept_again(*read)) << what << ": once more, no more";
        const auto taken = exchanges.take_kept(*read);
        EXPECT_EQ(taken.answer.outcome, c.outcome) << what;
        if (c.outcome == Outcome::Ok) {
            EXPECT_EQ(taken.answer.payload, Bytes{0x24}) << what;
        }
        EXPECT_EQ(exchanges.repeated() - repeated, 1u) << what;
        // The miss is told only once the repeat has failed too, so a read saved by its repeat
        // counts 0 and one lost twice counts 1, not 2.
        EXPECT_EQ(events.misses - misses, c.outcome == Outcome::Ok ? 0 : 1) << what;
        exchanges.forget_done();
        EXPECT_EQ(exchanges.kept(*read), Exchanges::Kept::Unknown) << what;
    }
}

TEST_F(ExchangesTest, KeptAnswersGoWithAResetAndTheOldestMakesRoomForANewOne)
{
    line.board = [](const Frame &request, MemoryLine &l) { l.answer(request, {request.sequence}); };
    std::vector<Ticket> tickets;
    // Two reads more than can be kept, each settled before the next, so the first two are pushed
    // out and the rest remain.
    for (std::size_t i = 0; i < kMaxKept + 2; ++i) {
        const auto read = exchanges.send_kept(Command::GpioRead);
        ASSERT_TRUE(read && exchanges.settle());
        tickets.push_back(*read);
    }
    for (std::size_t i = 0; i < tickets.size(); ++i)
        EXPECT_EQ(exchanges.kept(tickets[i]), i < 2 ? Exchanges::Kept::Unknown : Exchanges::Kept::In) << i;
    // A slot taken is free again: the next one pushes nothing out.
    EXPECT_TRUE(exchanges.take_kept(tickets[5]).answer.ok());
    const auto more = exchanges.send_kept(Command::GpioRead);
    ASSERT_TRUE(more && exchanges.settle());
    // Ticket 2 is now the oldest one kept and would be the first to go, so its staying shows that
    // the new read took the freed slot.
    EXPECT_EQ(exchanges.kept(tickets[2]), Exchanges::Kept::In);
    // A line closed or lost drops them all, on the line or kept.
    const auto open = exchanges.send_kept(Command::GpioRead);
    ASSERT_TRUE(open);
    exchanges.reset();
    // Covers three states at the reset: an old kept answer, a recent one, and a read that has not
    // been settled.
    for (const Ticket ticket : {tickets.back(), *more, *open})
        EXPECT_EQ(exchanges.kept(ticket), Exchanges::Kept::Unknown) << ticket.number;
    ASSERT_TRUE(exchanges.send_kept(Command::GpioRead) && exchanges.settle());
    EXPECT_EQ(exchanges.take_kept(*open).number, 0u) << "a ticket from before the reset names nothing after it";
}

TEST_F(ExchangesTest, ARequestSentOnceTheOnesBeforeAreDoneIsBoundFromItsOwnSending)
{
    // At the board's own rate a text's longest answer is some 50 ms longer
    // than a short one: a bound kept from a text that is done would show.
    constexpr unsigned kSlow = 9600;
    // Shares the line and events with the fixture's own exchanges, which sends nothing in this
    // test. The low rate affects only the reckoning of waits, since the board queues its bytes at
    // once.
    Exchanges slow{line, events, kSlow};
    const struct {
        const char *what;
        Command command;
        std::function<Frame(const Frame &)> reply;
    } cases[] = {
        {"an empty text", Command::FirmwareVersion,
         [](const Frame &r) {
             return Frame{answer_code(Command::FirmwareVersion), r.sequence, {}};
         }},
        {"a one-character text", Command::ApiVersion,
         [](const Frame &r) {
             return Frame{answer_code(Command::ApiVersion), r.sequence, {'1'}};
         }},
        {"a refusal of a text", Command::FirmwareVersion,
         [](const Frame &r) {
             return Frame{kRefusalCode, r.sequence, {r.command, 1}};
         }},
    };
    for (const auto &c : cases) {
        line.board = [&](const Frame &request, MemoryLine &l) { l.queue(encode_frame(c.reply(request))); };
        const auto text = slow.send(c.command, {}, true);
        ASSERT_TRUE(text && slow.await(*text)) << c.what;
        slow.forget_done();
        line.board = [](const Frame &request, MemoryLine &l) { l.answer(request, {3}); };
        // The moment of sending lies between before and after. Measured from before, the deadline
        // is therefore at least one wait away, and from after at most one, whatever the send
        // itself took.
        const auto before = Clock::now();
        const auto read = slow.send(Command::UsbRead, {}, true);
        const auto after = Clock::now();
        ASSERT_TRUE(read) << c.what;
        // Compared as a bare number with microseconds, so answer_wait has to count in that unit.
        const auto wait = answer_wait(Command::UsbRead, kSlow).count();
        EXPECT_GE(microseconds_between(before, slow.deadline(*read)), wait) << c.what;
        EXPECT_LE(microseconds_between(after, slow.deadline(*read)), wait) << c.what;
        ASSERT_TRUE(slow.await(*read)) << c.what;
        EXPECT_EQ(slow.take_answer(*read).payload, Bytes{3}) << c.what;
        slow.forget_done();
    }
}

TEST_F(ExchangesTest, ARequestSentBehindOthersIsBoundBehindTheirDeadlinesAsTheyAreNow)
{
    // Each request is sent behind one still open. An answer meant for
    // another client, between the two sendings, moves the open one's
    // deadline back; a request sent again has a deadline of its own sending.
    constexpr unsigned kSlow = 9600;
    const auto slack = kAnswerMargin;
    const struct {
        const char *what;
        bool stale_between;
        bool sent_again;
    } cases[] = {
        {"behind one open", false, false},
        {"behind one whose deadline an answer for another moved", true, false},
        {"behind one sent again", false, true},
    };
    for (const auto &c : cases) {
        Exchanges slow{line, events, kSlow};
        std::vector<Frame> held;
        // The cases share one line, so bytes left by the last one must not reach the new
        // Exchanges.
        line.flush_input();
        line.board = [&](const Frame &request, MemoryLine &) { held.push_back(request); };
        const auto first = slow.send(Command::UsbRead, {}, false);
        ASSERT_TRUE(first) << c.what;
        if (c.stale_between) {
            // Same command, but a sequence 100 further on that was never asked here: it is counted
            // as late and leaves the open request unanswered.
            line.answer({held[0].command, static_cast<uint8_t>(held[0].sequence + 100), {}}, {1});
            ASSERT_TRUE(slow.receive(Clock::now() + std::chrono::milliseconds(1))) << c.what;
            ASSERT_EQ(slow.late(), 1u) << c.what;
        }
        if (c.sent_again) {
            // A damaged answer: it is sent again at once, behind nothing.
            Bytes damaged = encode_frame({answer_code(Command::UsbRead), held[0].sequence, {1}});
            // The flipped bit makes the frame unreadable, which is enough for the read to be sent
            // again without waiting for its deadline.
            damaged[3] ^= 0x40;
            line.queue(damaged);
            ASSERT_TRUE(slow.receive(slow.deadline(*first), *first)) << c.what;
            ASSERT_EQ(held.size(), 2u) << c.what;
        }
        // Read only now, after the stale answer or the repeat has moved it; the value from the
        // first sending would be too early a bound.
        const auto open_deadline = slow.deadline(*first);
        const auto second = slow.send(Command::UsbWrite, Bytes{1, 1}, false);
        ASSERT_TRUE(second) << c.what;
        // The open request's deadline less its margin is when its answer should be over at the
        // latest. The second request must have its own full wait from there, not from its sending.
        EXPECT_GE(microseconds_between(open_deadline - slack, slow.deadline(*second)),
                  answer_wait(Command::UsbWrite, kSlow).count())
            << c.what;
        // Neither request was answered, so both are dropped here instead of being waited for.
        slow.reset();
    }
}
