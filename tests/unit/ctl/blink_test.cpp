// The blink schedule on a board of its own that records each switch and its
// time: levels, counts, confirmations and leave levels exactly; times only as
// "never before due" and with tolerances that hold on a loaded machine.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "blink.h"
#include "blink_options.h"
#include "op_log.h"
#include "report.h"
#include "step.h"
#include "usage_error.h"

namespace {

using ctl::kMillisecond;
using ctl::Nanos;

struct Switch {
    Nanos at;
    std::size_t output;
    int level;
};

class RecordingBoard : public ctl::BlinkBoard {
public:
    explicit RecordingBoard(std::size_t outputs) : levels(outputs, 0), stuck_low(outputs, false) {}

    bool switch_output(std::size_t i, int level) override
    {
        calls += 's';
        switches.push_back({ctl::monotonic_now(), i, level});
        if (hold_after && switches.size() == *hold_after)
            std::this_thread::sleep_for(std::chrono::nanoseconds(hold));
        if (!switch_fails)
            levels[i] = stuck_low[i] ? 0 : level;
        return !switch_fails && !(fails_output && *fails_output == i);
    }
    bool away() const override { return failing_away; }
    bool can_read_back() const override { return reads_back; }
    std::vector<std::optional<int>> read_back() override
    {
        calls += 'r';
        reads += 1;
        return levels_now();
    }
    double read_back_ms() const override { return read_ms; }
    bool reads_later() const override { return later; }
    void post_read_back() override
    {
        calls += 'p';
        reads += 1;
        posted = levels_now();
    }
    std::vector<std::optional<int>> take_read_back() override
    {
        calls += 't';
        takes += 1;
        if (missing_take && takes == *missing_take)
            return std::vector<std::optional<int>>(levels.size());
        return posted;
    }

    std::vector<std::optional<int>> levels_now() const
    {
        std::vector<std::optional<int>> out(levels.size());
        if (!reads_fail)
            out.assign(levels.begin(), levels.end());
        return out;
    }

    std::vector<int> levels;
    std::vector<bool> stuck_low; // the output reads back low whatever it is told
    std::string calls;           // s switch, r read-back, p posted, t taken
    bool later = false;          // the read-back is posted and taken at the next period
    std::vector<std::optional<int>> posted;
    int takes = 0;
    std::optional<int> missing_take; // the take (counted from 1) whose reads all fail
    std::vector<Switch> switches;
    bool reads_back = false;
    double read_ms = 0;
    int reads = 0;
    bool switch_fails = false;
    bool failing_away = false; // a failed switch found the board away
    bool reads_fail = false;
    std::optional<std::size_t> fails_output; // its switches are said to fail
    std::optional<std::size_t> hold_after;   // the switch (counted from 1) that takes long
    Nanos hold = 0;
};

ctl::BlinkPlan plan_of(std::vector<int> first, std::vector<int> leave, long long period_ms, long long switches,
                       Nanos duration = 0)
{
    ctl::BlinkPlan plan;
    for (std::size_t i = 0; i < first.size(); ++i)
        plan.names.push_back("out" + std::to_string(i + 1));
    plan.first_level = std::move(first);
    plan.leave_level = std::move(leave);
    plan.leave_word = "lo";
    plan.period = period_ms * kMillisecond;
    plan.switches = switches;
    plan.duration = duration;
    return plan;
}

// The levels output i was given, in order, the leave level last.
std::vector<int> levels_of(const RecordingBoard &board, std::size_t i)
{
    std::vector<int> out;
    for (const Switch &s : board.switches)
        if (s.output == i)
            out.push_back(s.level);
    return out;
}

TEST(BlinkSchedule, EachOutputAlternatesFromItsFirstLevelNeverEarlyAndIsLeftAsAsked)
{
    RecordingBoard board(2);
    const auto plan = plan_of({1, 0}, {0, 1}, 10, 6);
    const Nanos before = ctl::monotonic_now();
    const ctl::BlinkResult result = ctl::run_blink(board, plan);

    EXPECT_EQ(levels_of(board, 0), (std::vector<int>{1, 0, 1, 0, 1, 0, 0}));
    EXPECT_EQ(levels_of(board, 1), (std::vector<int>{0, 1, 0, 1, 0, 1, 1}));
    ASSERT_EQ(board.switches.size(), 14U);
    for (std::size_t k = 0; k < 12; ++k)
        EXPECT_GE(board.switches[k].at, before + static_cast<Nanos>(k / 2) * plan.period) << "switch " << k;
    // The last level is held for its whole period before the outputs are left.
    EXPECT_GE(board.switches[12].at, before + 6 * plan.period);
    EXPECT_GE(result.elapsed, 6 * plan.period);

    ASSERT_EQ(result.outputs.size(), 2U);
    for (const ctl::OutputSummary &o : result.outputs) {
        EXPECT_EQ(o.commanded, 6);
        EXPECT_EQ(o.failed, 0);
        EXPECT_EQ(o.errors.count(), 5U); // one per interval
    }
    EXPECT_EQ(result.outputs[1].name, "out2");
    EXPECT_EQ(result.skipped_periods, 0);
    EXPECT_FALSE(result.interrupted);
    EXPECT_FALSE(result.board_lost);
}

TEST(BlinkSchedule, ADurationGivesTheSwitchesThatBeginWithinItAndIsKeptToItsEnd)
{
    const struct {
        long long period_ms;
        long long duration_ms;
        std::size_t switches;
    } cases[] = {{20, 50, 3}, {20, 40, 2}, {20, 5, 1}, {10, 41, 5}};
    for (const auto &c : cases) {
        RecordingBoard board(1);
        const Nanos before = ctl::monotonic_now();
        const auto result = ctl::run_blink(board, plan_of({0}, {0}, c.period_ms, 0, c.duration_ms * kMillisecond));
        EXPECT_EQ(result.outputs[0].commanded, static_cast<long long>(c.switches)) << c.duration_ms << " ms";
        ASSERT_EQ(board.switches.size(), c.switches + 1);
        EXPECT_GE(board.switches.back().at, before + c.duration_ms * kMillisecond) << c.duration_ms << " ms";
    }
}

TEST(BlinkSchedule, ALateSwitchShiftsNoneAfterItAndWholeMissedPeriodsAreSkipped)
{
    // The second switch takes two and a half periods: the third is due while
    // it is still going, the fourth too; the run goes on with the fourth.
    RecordingBoard board(1);
    board.hold_after = 2;
    board.hold = 250 * kMillisecond;
    const auto plan = plan_of({1}, {0}, 100, 6);
    const Nanos before = ctl::monotonic_now();
    const auto result = ctl::run_blink(board, plan);

    EXPECT_EQ(result.skipped_periods, 1);
    EXPECT_EQ(result.outputs[0].commanded, 5);
    // Each switch has its period's level: periods 0, 1, 3, 4, 5, then the leave level.
    EXPECT_EQ(levels_of(board, 0), (std::vector<int>{1, 0, 0, 1, 0, 0}));
    const Nanos slots[] = {0, 1, 3, 4, 5};
    for (std::size_t k = 0; k < 5; ++k)
        EXPECT_GE(board.switches[k].at, before + slots[k] * plan.period) << "switch " << k;
    // Due at 4 periods; a schedule moved on by the hold-up would switch at 4.5.
    EXPECT_LT(board.switches[3].at, before + 4 * plan.period + plan.period / 2);
}

TEST(BlinkSchedule, AHoldUpPastTheLastPeriodGivesOneSwitchNotABurst)
{
    // The fourth switch takes four periods: the fifth and sixth are both due
    // when it returns; only the sixth is made.
    RecordingBoard board(1);
    board.hold_after = 4;
    board.hold = 200 * kMillisecond;
    const auto result = ctl::run_blink(board, plan_of({1}, {1}, 50, 6));
    EXPECT_EQ(result.skipped_periods, 1);
    EXPECT_EQ(result.outputs[0].commanded, 5);
    EXPECT_EQ(levels_of(board, 0), (std::vector<int>{1, 0, 1, 0, 0, 1}));
}

TEST(BlinkSchedule, ReadBackConfirmsEachSwitchItSeesAndTheLeaveLevel)
{
    // out2 reads back low whatever it is told. With room on the line a read
    // follows every period; without, only the last period is read. Where the
    // board posts its reads, a period's read-back is taken at the next
    // period's wake-up before its switches, the last one's before the leave
    // switches; the leave read-back is read at once. A read-back that fails
    // when it is taken confirms nothing of its period.
    const struct {
        bool later;
        double read_ms;
        std::optional<int> missing_take;
        int reads;
        long long confirmed[2];
        const char *calls;
    } cases[] = {
        {false, 0.0, {}, 7, {6, 3}, "ssrssrssrssrssrssrssr"},      {false, 1e6, {}, 2, {1, 0}, "ssssssssssssrssr"},
        {true, 0.0, {}, 7, {6, 3}, "ssptssptssptssptssptssptssr"}, {true, 1e6, {}, 2, {1, 0}, "ssssssssssssptssr"},
        {true, 0.0, 3, 7, {5, 2}, "ssptssptssptssptssptssptssr"},
    };
    for (const auto &c : cases) {
        const std::string what = std::string(c.later ? "later" : "at once") + ", " + std::to_string(c.read_ms) +
                                 " ms, missing take " + std::to_string(c.missing_take.value_or(0));
        RecordingBoard board(2);
        board.reads_back = true;
        board.later = c.later;
        board.missing_take = c.missing_take;
        board.read_ms = c.read_ms;
        board.stuck_low[1] = true;
        const auto result = ctl::run_blink(board, plan_of({1, 0}, {0, 1}, 50, 6));
        EXPECT_EQ(board.reads, c.reads) << what;
        EXPECT_EQ(board.calls, c.calls) << what;
        for (std::size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(result.outputs[i].commanded, 6);
            EXPECT_EQ(result.outputs[i].confirmed, c.confirmed[i]) << "out" << i + 1 << ", " << what;
        }
        EXPECT_EQ(result.outputs[0].left, ctl::Leaving::Left);       // left low, reads low
        EXPECT_EQ(result.outputs[1].left, ctl::Leaving::ReadsOther); // left high, reads low
        EXPECT_FALSE(result.board_lost);
    }
}

TEST(BlinkSchedule, FailedSwitchesAreCountedForTheirOutputAloneAndNeverAsCommanded)
{
    for (const bool away : {false, true}) {
        RecordingBoard board(2);
        board.fails_output = 1;
        board.failing_away = away;
        const auto result = ctl::run_blink(board, plan_of({0, 0}, {0, 0}, 10, 4));
        EXPECT_EQ(result.outputs[0].failed, 0);
        EXPECT_EQ(result.outputs[0].commanded, 4);
        EXPECT_EQ(result.outputs[1].failed, 4);
        EXPECT_EQ(result.outputs[1].away, away ? 4 : 0);
        EXPECT_EQ(result.outputs[1].commanded, 0);
        EXPECT_EQ(result.outputs[0].left, ctl::Leaving::Left);
        EXPECT_EQ(result.outputs[1].left, ctl::Leaving::NotSent); // its leave switch failed too
        EXPECT_FALSE(result.board_lost);                          // out1 still answers
    }
}

TEST(BlinkSchedule, ABoardThatStopsAnsweringEndsTheRunAfterTwoSecondsAndIsStillLeftAsAsked)
{
    const struct {
        const char *how;
        bool switch_fails;
        bool reads_back;
        bool reads_fail;
        ctl::Leaving left;
        bool later = false;
    } cases[] = {{"every switch fails", true, false, false, ctl::Leaving::NotSent},
                 {"every read fails", false, true, true, ctl::Leaving::NotRead},
                 {"every read posted fails", false, true, true, ctl::Leaving::NotRead, true}};
    for (const auto &c : cases) {
        RecordingBoard board(2);
        board.later = c.later;
        board.switch_fails = c.switch_fails;
        board.reads_back = c.reads_back;
        board.reads_fail = c.reads_fail;
        const auto result = ctl::run_blink(board, plan_of({1, 1}, {0, 1}, 100, 1000));
        EXPECT_TRUE(result.board_lost) << c.how;
        EXPECT_FALSE(result.interrupted) << c.how;
        EXPECT_GE(result.elapsed, ctl::kBoardLostAfter) << c.how;
        EXPECT_LT(result.elapsed, ctl::kBoardLostAfter + 3 * ctl::kSecond) << c.how;
        ASSERT_GE(board.switches.size(), 2U);
        EXPECT_EQ(board.switches[board.switches.size() - 2].level, 0) << c.how;
        EXPECT_EQ(board.switches.back().level, 1) << c.how;
        // Asked for all the same, but never said to be left.
        for (const ctl::OutputSummary &o : result.outputs)
            EXPECT_EQ(o.left, c.left) << c.how;
    }
}

TEST(BlinkSummary, OnlyWhatWasLeftIsSaidToBeLeftAndEveryOtherOutputIsNamedWithItsReason)
{
    using ctl::Leaving;
    const struct {
        Leaving left[2];
        ctl::ExitCode code;
        std::vector<std::string> lines; // on standard error, after the program's name
    } cases[] = {
        {{Leaving::Left, Leaving::Left}, ctl::kDone, {"stopped by a signal after 0.0 s; outputs left lo"}},
        {{Leaving::Left, Leaving::ReadsOther},
         ctl::kCheckFailed,
         {"stopped by a signal after 0.0 s", "out2: not left hi: reads lo at the end"}},
        {{Leaving::NotSent, Leaving::ReadsOther},
         ctl::kNoBoard,
         {"stopped by a signal after 0.0 s",
          "out1: not left lo: its leave switch did not reach the board (the library reported it failed)",
          "out2: not left hi: reads lo at the end"}},
        {{Leaving::NotRead, Leaving::NotRead},
         ctl::kNoBoard,
         {"stopped by a signal after 0.0 s",
          "out1: not left lo: the status read at the end failed, so its level is not known",
          "out2: not left hi: the status read at the end failed, so its level is not known"}},
    };
    for (const auto &c : cases) {
        auto plan = plan_of({1, 1}, {0, 1}, 10, 2);
        ctl::BlinkResult result;
        result.interrupted = true;
        for (std::size_t i = 0; i < 2; ++i) {
            result.outputs.push_back({plan.names[i], 2, 2, 0, {}, c.left[i]});
        }
        // Stopped by a signal, a run ends as the signal does, whatever else it says;
        // the same run not stopped ends with the code its outputs give.
        for (const bool stopped : {true, false}) {
            result.interrupted = stopped;
            const ctl::StepScope step("blink", 0, true);
            testing::internal::CaptureStdout();
            testing::internal::CaptureStderr();
            const ctl::ExitCode code = ctl::report_blink(result, plan, true, true);
            const std::string err = testing::internal::GetCapturedStderr();
            testing::internal::GetCapturedStdout();
            EXPECT_EQ(code, stopped ? ctl::kind_code(ctl::ErrorKind::interrupted) : c.code) << err;
            std::string expected;
            for (const std::string &line : c.lines)
                if (stopped || !line.starts_with("stopped by a signal"))
                    expected += std::string(ctl::program_name()) + ": " + line + "\n";
            EXPECT_EQ(err, expected);
        }
    }
}

// The options of blink, on a line that carries one switch and one read in 58 ms.
constexpr ctl::LineBudget kLine{9600, 16, 15, 25.0};

ctl::BlinkPlan plan_from(std::vector<std::pair<std::string, std::string>> given, bool as_was = true)
{
    ctl::CommandLine line;
    line.command = "blink";
    line.given = std::move(given);
    return ctl::blink_plan(line, kLine, 1, 1, as_was);
}

TEST(BlinkOptions, PeriodLengthAndLeaveLevelBecomeThePlan)
{
    const struct {
        std::vector<std::pair<std::string, std::string>> given;
        Nanos period;
        long long switches;
        Nanos duration;
        std::string leave;
    } cases[] = {
        {{{"period", "100"}, {"cycles", "5"}}, 100 * kMillisecond, 10, 0, "lo"},
        {{{"period", "58"}, {"duration", "2.5"}}, 58 * kMillisecond, 0, 2500 * kMillisecond, "lo"},
        {{{"period", "100"}, {"cycles", "1"}, {"leave", "on"}}, 100 * kMillisecond, 2, 0, "hi"},
        {{{"period", "100"}, {"cycles", "1"}, {"leave", "0"}}, 100 * kMillisecond, 2, 0, "lo"},
        {{{"period", "100"}, {"cycles", "1"}, {"leave", "as-was"}}, 100 * kMillisecond, 2, 0, "as-was"},
        // 366 days to the period: the longest run.
        {{{"period", "100000"}, {"cycles", "158112"}}, 100000 * kMillisecond, 316224, 0, "lo"},
    };
    for (const auto &c : cases) {
        const auto plan = plan_from(c.given);
        const std::string what = c.given[0].second + " " + c.given[1].first;
        EXPECT_EQ(plan.period, c.period) << what;
        EXPECT_EQ(plan.switches, c.switches) << what;
        EXPECT_EQ(plan.duration, c.duration) << what;
        EXPECT_EQ(plan.leave_word, c.leave) << what;
    }
}

TEST(BlinkOptions, MissingConflictingAndImpossibleOptionsAreUsageErrors)
{
    const struct {
        std::vector<std::pair<std::string, std::string>> given;
        bool as_was;
        std::string message_start;
    } cases[] = {
        {{{"cycles", "5"}}, true, "blink needs --period MS"},
        {{{"period", "100"}}, true, "blink needs --cycles N or --duration S"},
        {{{"period", "100"}, {"cycles", "5"}, {"duration", "1"}}, true, "blink takes --cycles or --duration, not both"},
        {{{"period", "57"}, {"cycles", "5"}}, true, "--period 57 is shorter than the line can carry"},
        {{{"period", "0"}, {"cycles", "5"}}, true, "--period: '0' is too small (at least 1)"},
        {{{"period", "100"}, {"cycles", "0"}}, true, "--cycles: '0' is too small (at least 1)"},
        {{{"period", "100"}, {"duration", "0"}}, true, "--duration: '0' is too small (at least 0.001)"},
        {{{"period", "100000"}, {"cycles", "158113"}},
         true,
         "--cycles: a run of at most 366 days (twice the cycles times the period)"},
        {{{"period", "100"}, {"cycles", "1"}, {"leave", "maybe"}}, true, "--leave: 'maybe' is not hi, lo or as-was"},
        {{{"period", "100"}, {"cycles", "1"}, {"leave", "as-was"}},
         false,
         "--leave as-was: this board cannot read its levels back, so they are not known; use lo or hi"},
    };
    for (const auto &c : cases) {
        const std::string message = usage_message([&] { plan_from(c.given, c.as_was); });
        EXPECT_EQ(message.substr(0, c.message_start.size()), c.message_start);
    }
}

} // namespace

namespace {

// A board whose every switch is a recorded operation, as the tools' boards are.
class LoggingBoard : public RecordingBoard {
public:
    using RecordingBoard::RecordingBoard;
    bool switch_output(std::size_t i, int level) override
    {
        return ctl::logged("SWITCH", {static_cast<long long>(i), level},
                           [&] { return RecordingBoard::switch_output(i, level) ? 0 : -1; }) == 0;
    }
};

std::vector<std::string> record_of(const std::string &path, std::optional<ctl::LogLevel> level, LoggingBoard &board,
                                   const ctl::BlinkPlan &plan)
{
    std::remove(path.c_str());
    ctl::RecordStart start;
    start.level = level;
    ctl::op_log().open(path, "qm5810ctl", "1", start);
    ctl::op_log().set_board("/dev/pts/7", "fw", "api");
    ctl::run_blink(board, plan);
    ctl::op_log().finish(0, ctl::current_step());
    EXPECT_EQ(ctl::op_log().close(), ctl::kDone);
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    std::remove(path.c_str());
    return lines;
}

std::size_t count_of(const std::vector<std::string> &lines, const std::string &part)
{
    std::size_t n = 0;
    for (const std::string &line : lines)
        n += line.find(part) != std::string::npos ? 1 : 0;
    return n;
}

} // namespace

TEST(BlinkRecord, TheSummaryLevelKeepsTheMissedSwitchesAndAllEverySwitch)
{
    const std::string path = testing::TempDir() + "qm-blink-record.jsonl";
    // out1's switches fail; out2 reads back low whatever it is told: its high
    // switches are not confirmed, whether its reads are taken at once or a period later.
    for (const bool later : {false, true}) {
        SCOPED_TRACE(later ? "read later" : "read at once");
        const auto board_of = [&] {
            LoggingBoard board(2);
            board.reads_back = true;
            board.later = later;
            board.fails_output = 0;
            board.stuck_low[1] = true;
            return board;
        };
        const ctl::BlinkPlan plan = plan_of({1, 1}, {0, 0}, 40, 4);

        LoggingBoard summary_board = board_of();
        const auto summary = record_of(path, std::nullopt, summary_board, plan); // blink's default
        EXPECT_EQ(count_of(summary, R"("record":"missed")"), 4u + 2u);
        EXPECT_EQ(count_of(summary, R"("output":"out1","switch":1,"level":"hi","reason":"not_sent")"), 1u);
        EXPECT_EQ(count_of(summary, R"("output":"out2","switch":3,"level":"hi","reason":"not_confirmed")"), 1u);
        EXPECT_EQ(count_of(summary, R"("record":"operation")"), 2u) << "only the two leave switches";
        EXPECT_EQ(summary.back().rfind(R"({"record":"end")", 0), 0u);

        LoggingBoard all_board = board_of();
        const auto all = record_of(path, ctl::LogLevel::all, all_board, plan);
        EXPECT_EQ(count_of(all, R"("record":"missed")"), 0u);
        EXPECT_EQ(count_of(all, R"("operation":"SWITCH")"), 2u * 4u + 2u);
    }
}
