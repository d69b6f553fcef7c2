// One table of a board's absences, run against either library.
#include "absences.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "emulator_process.h"
#include "line_checks.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace qm::test {

namespace {

// Checks what a library does and says when its board goes away and returns, with emulator
// processes playing the boards on a link in a temporary folder. The first test runs every row of a
// table through the same path: open, hang up, calls that must fail, back, calls until one is
// answered, then a comparison of the captured stderr and the link states seen. The second puts a
// board with other firmware on the link in between and expects it to be refused. Both read the
// emulators' request logs to see what the library really sent.
struct Absence {
    const char *name;
    std::vector<std::string> before_back; // control lines sent while it is hung up
    std::chrono::milliseconds other_kind; // the other kind of board at the link this long meanwhile
    std::chrono::milliseconds away;       // from the hang-up to `back`
    std::chrono::milliseconds silent;     // after `back`, until "silent off"
    bool other_named;                     // the middle line names the other board
    bool not_answering;                   // the middle line is "back but not answering"
    bool at_once;                         // taken back by the first call after `back`
    int flaps;                            // after the silence, hung up and back (still silent) again so often
};

// other_kind is spent inside away, so it has to be the shorter: the third row has the other board
// there for 2 s of its 2.5 s. The rows that expect "back but not answering" are those that send a
// control line before back, and they cannot ask for at_once.
const Absence kAbsences[] = {
    {"away 5 s", {}, 0ms, 5s, 0ms, false, false, true, 0},
    {"back silent 10 s", {"silent on"}, 0ms, 300ms, 10s, false, true, false, 0},
    {"back as the other kind", {}, 2s, 2500ms, 0ms, true, false, true, 0},
    {"back with 3 corrupt answers", {"corrupt 3"}, 0ms, 300ms, 0ms, false, true, false, 0},
    {"gone and back silent twice more", {"silent on"}, 0ms, 300ms, 1200ms, false, true, false, 2},
};

// The QM5810's emulator keeps stored defaults; a test's never touches the user's.
std::vector<std::string> emulator_args(const std::string &program, std::vector<std::string> args)
{
    // The kind of emulator is told from its path; one without "qm5810" in it gets its arguments
    // unchanged.
    if (program.find("qm5810") != std::string::npos)
        args.push_back("--no-state");
    return args;
}

} // namespace

// One emulator and one request log serve all rows, while the library is opened and closed for
// each, so a row must leave the emulator answering normally for the next.
void expect_each_absence_in_three_lines(const LibraryUnderTest &library)
{
    TempDir tmp;
    const std::string link = tmp.path() + "/board";
    const std::string log = tmp.path() + "/requests.log";
    EmulatorProcess emulator(library.emulator,
                             emulator_args(library.emulator, {"--instant", "--link", link, "--log", log}));
    ASSERT_FALSE(emulator.path().empty());
    const std::string prefix = std::string(library.prefix) + ": ";
    // Asked with no record to fill, the library must say so rather than write through the null
    // pointer.
    EXPECT_EQ(library.link_state(nullptr), QM_LINK_STATE_NO_RECORD);
    const auto link_state = [&] {
        qm_link_state s;
        qm_link_state_prepare(&s);
        EXPECT_EQ(library.link_state(&s), QM_LINK_STATE_FILLED);
        return s;
    };
    for (const Absence &a : kAbsences) {
        SCOPED_TRACE(a.name);
        ASSERT_TRUE(library.open(link));
        ASSERT_TRUE(library.call());
        std::vector<int> states{link_state().state};
        // Adds a state only when it differs from the last one, so states holds the course of the
        // absence, such as connected, gone, connected, and not one entry per call.
        const auto note = [&] {
            const int state = link_state().state;
            if (state != states.back())
                states.push_back(state);
            return state;
        };
        // Notes the state after every call, so that a change brought about by the call gets into
        // states.
        const auto look = [&] {
            const bool answered = library.call();
            note();
            return answered;
        };
        // Every call in this time has to fail. They are 50 ms apart, so 300 ms makes about six of
        // them.
        const auto call_for = [&](std::chrono::milliseconds how_long) {
            for (const auto end = Clock::now() + how_long; Clock::now() < end; std::this_thread::sleep_for(50ms))
                EXPECT_FALSE(look());
        };
        // Counts over the whole log, earlier rows included, so only the difference between two
        // counts says anything about one row.
        const auto hellos = [&] {
            const auto e = log_entries(log);
            return std::count(e.begin(), e.end(), library.hello);
        };
        // Capture starts after the open and the first good call, so the "is gone" line can be
        // expected at the very start of the text.
        testing::internal::CaptureStderr();
        emulator.send("hangup");
        emulator.state();
        EXPECT_EQ(note(), QM_LINK_GONE) << "the hang-up is seen without a call";
        const auto gone_at = Clock::now();
        // Sent before back, so that the silence or the corrupt answers already apply to the first
        // request after it.
        for (const auto &line : a.before_back)
            emulator.send(line);
        emulator.state();
        if (a.other_kind > 0ms) {
            const std::string other_log = tmp.path() + "/other.log";
            // Uses the same link path as the hung-up board. The object ends with this block, so
            // the other board is off the link before the first one is sent back.
            EmulatorProcess other(
                library.other_emulator,
                emulator_args(library.other_emulator, {"--instant", "--link", link, "--log", other_log}));
            ASSERT_FALSE(other.path().empty());
            call_for(a.other_kind);
            other.state();
            // The log must hold one single request after 2 s of calls: the library has to remember
            // that it turned this board down instead of asking at each call.
            EXPECT_EQ(log_entries(other_log), std::vector<std::string>{library.other_hello}) << "asked once";
        }
        // away counts from the hang-up, so the time already spent with the other board is taken
        // off; nothing is left to wait if that took longer.
        if (const auto left = a.away - (Clock::now() - gone_at); left > 0ms)
            call_for(std::chrono::duration_cast<std::chrono::milliseconds>(left));
        const auto hellos_before = hellos();
        emulator.send("back");
        ASSERT_FALSE(emulator.read_line().empty());
        if (a.silent > 0ms) {
            call_for(a.silent);
            // The division drops the fraction: 10 s of silence allows 11 requests, 1200 ms allows
            // 2. The flaps come after this check and are not counted.
            EXPECT_LE(hellos() - hellos_before, a.silent / 1s + 1) << "asked at most once a second";
            for (int i = 0; i < a.flaps; ++i) {
                emulator.send("hangup");
                emulator.state();
                // Each flap is 300 ms gone and then another full silence, with failing calls
                // throughout, so the library meets both conditions again each time.
                call_for(300ms);
                emulator.send("back");
                ASSERT_FALSE(emulator.read_line().empty());
                call_for(a.silent);
            }
            emulator.send("silent off");
            emulator.state();
        }
        bool answered = look();
        // Only rows with at_once must succeed on this first call; the others get up to 5 s of
        // further calls below.
        EXPECT_TRUE(!a.at_once || answered) << "taken at the first call after back";
        for (const auto end = Clock::now() + 5s; !answered && Clock::now() < end; std::this_thread::sleep_for(50ms))
            answered = look();
        const qm_link_state back = link_state();
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(answered) << said;

        // The limit holds for the flapping row too: its repeated absences must be summed up in the
        // last line, not reported one by one.
        EXPECT_LE(count_lines(said), 3) << said;
        // rfind from position 0 can match only at the start, so this asks for the text to begin
        // with the line.
        EXPECT_EQ(said.rfind(prefix + link + " is gone (unplugged?); calls fail until it is back\n", 0), 0u) << said;
        EXPECT_NE(said.find(prefix + link + " is back after "), std::string::npos) << said;
        if (a.other_named) {
            EXPECT_NE(said.find(prefix + "a " + library.other_name + " answers on " + link + ", not a " +
                                library.own_name + "; not using it\n"),
                      std::string::npos)
                << said;
        }
        if (a.flaps > 0) {
            // With two flaps the closing line must say "gone 2 more times, back but not answering
            // 2 more times"; the first time of each is not in the number.
            const std::string times = std::to_string(a.flaps) + " more times";
            EXPECT_NE(said.find("; carrying on (meanwhile gone " + times + ", back but not answering " + times + ")\n"),
                      std::string::npos)
                << said;
        }
        if (a.not_answering) {
            EXPECT_NE(said.find(prefix + link + " is back but not answering\n"), std::string::npos) << said;
        }
        EXPECT_EQ(states.front(), QM_LINK_CONNECTED);
        EXPECT_EQ(states.at(1), QM_LINK_GONE);
        EXPECT_EQ(states.back(), QM_LINK_CONNECTED);
        for (int s : states)
            EXPECT_TRUE(s == QM_LINK_CONNECTED || s == QM_LINK_GONE || s == QM_LINK_NOT_ANSWERING) << s;
        // The first entry is the starting state, not a change: connected, gone, not answering,
        // connected is 3 changes. As states is new for each row, this also expects the library's
        // count to start again with each open.
        EXPECT_EQ(back.changes, states.size() - 1);
        // Only a lower bound, since silence and retries after back can make the absence longer
        // than away.
        EXPECT_GE(back.away_ms, std::chrono::duration_cast<std::chrono::milliseconds>(a.away).count());
        EXPECT_GT(back.failed, 0u);
        EXPECT_STREQ(back.path, link.c_str());
        library.close();
        EXPECT_EQ(link_state().state, QM_LINK_CLOSED);
    }
}

// Both boards here are of the same kind and differ only in the firmware text they report, so the
// hello alone cannot tell them apart.
void expect_a_swapped_board_refused(const LibraryUnderTest &library)
{
    TempDir tmp;
    const std::string link = tmp.path() + "/board";
    const std::string log_a = tmp.path() + "/a.log", log_b = tmp.path() + "/b.log";
    EmulatorProcess a(library.emulator, emulator_args(library.emulator, {"--instant", "--fw", "board-A", "--link", link,
                                                                         "--log", log_a}));
    ASSERT_FALSE(a.path().empty());
    const std::string prefix = std::string(library.prefix) + ": ";
    const auto record = [&] {
        qm_link_state s;
        qm_link_state_prepare(&s);
        EXPECT_EQ(library.link_state(&s), QM_LINK_STATE_FILLED);
        return s;
    };
    const auto state = [&] { return record().state; };
    ASSERT_TRUE(library.open(link));
    // Read while board A is connected; the refusal later has to quote this text as what the board
    // was.
    ASSERT_EQ(library.firmware(), "board-A");
    ASSERT_TRUE(library.call());
    testing::internal::CaptureStderr();
    a.send("hangup");
    a.state();
    for (const auto end = Clock::now() + 1s; Clock::now() < end; std::this_thread::sleep_for(50ms))
        EXPECT_FALSE(library.call());
    {
        // Board B takes over the link while A is hung up, and is gone again at the end of the
        // block, before A is sent back.
        EmulatorProcess b(library.emulator, emulator_args(library.emulator, {"--instant", "--fw", "board-B", "--link",
                                                                             link, "--log", log_b}));
        ASSERT_FALSE(b.path().empty());
        for (const auto end = Clock::now() + 1500ms; Clock::now() < end; std::this_thread::sleep_for(50ms)) {
            EXPECT_FALSE(library.call()) << "nothing is done on board B";
            // Board B is there and does reply, but a refused board has to show as not answering
            // for as long as it stays.
            EXPECT_EQ(state(), QM_LINK_NOT_ANSWERING);
        }
        EXPECT_STREQ(record().refused, "another board (firmware \"board-B\", was \"board-A\")");
        b.state();
        // The whole log is compared, order included: the hello, then the firmware read. One more
        // request in the 1.5 s of calls would fail the test.
        EXPECT_EQ(log_entries(log_b), (std::vector<std::string>{library.hello, std::string(library.firmware_read)}))
            << "board B is asked once what it is, and nothing else";
    }
    a.send("back");
    ASSERT_FALSE(a.read_line().empty());
    bool answered = false;
    for (const auto end = Clock::now() + 5s; !answered && Clock::now() < end; std::this_thread::sleep_for(50ms))
        answered = library.call();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(answered) << "board A is taken back: " << said;
    EXPECT_EQ(state(), QM_LINK_CONNECTED);
    // The reason for the refusal must be cleared once the right board is in use again.
    EXPECT_STREQ(record().refused, "");
    EXPECT_LE(count_lines(said), 3) << said;
    const std::string refused =
        prefix + link + " is back, but it is another board (firmware \"board-B\", was \"board-A\"); not using it\n";
    EXPECT_NE(said.find(refused), std::string::npos) << said;
    // The first and the last match are at the same place only if the line occurs once. Both would
    // also be npos if it were missing, which is why the check before this one is needed.
    EXPECT_EQ(said.find(refused), said.rfind(refused)) << "said once: " << said;
    EXPECT_NE(said.find(prefix + link + " is back after "), std::string::npos) << said;
    library.close();
}

} // namespace qm::test
