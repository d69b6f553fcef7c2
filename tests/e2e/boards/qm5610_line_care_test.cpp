// libQM5610 and the lines it is given: a terminal in use is left alone, a
// line's settings are put back also when no board answers there, the redirect
// line stays one line, and a device that went away is taken back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <pty.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "absences.h"
#include "emulator_process.h"
#include "line_checks.h"
#include "offered_ports.h"
#include "qm5610_contract.h"

using namespace std::chrono_literals;
using qm::test::count_lines;
using qm::test::EmulatorProcess;
using qm::test::expect_same_settings;
using qm::test::HeldTerminal;
using qm::test::settings_of;
using Clock = std::chrono::steady_clock;

namespace {

// Checks how libQM5610 treats the lines it is given: which it refuses, what settings it leaves
// behind, what it prints, and how it recovers when a device returns. Terminal settings are read
// before and after an open and compared, while stderr is captured around the calls. The tests here
// have no fixture, so one that ends with a port open must drop it itself, which this helper does
// through an open that fails. The absence tests at the end hand a table of libQM5610's calls to
// checks defined elsewhere.
void leave_no_port()
{
    testing::internal::CaptureStderr();
    MC_API_INITPORT("/dev/qm5610-test-no-such-device");
    testing::internal::GetCapturedStderr();
}

} // namespace

TEST(Qm5610LineCare, ATerminalHeldBySessionIsRefusedUntouchedNamingItsHolder)
{
    HeldTerminal terminal;
    ASSERT_FALSE(terminal.path().empty());
    // On Linux, reading the settings through the master side gives those of the terminal itself,
    // so the test need not open the held side.
    const termios before = settings_of(terminal.master());
    testing::internal::CaptureStderr();
    EXPECT_LE(MC_API_INITPORT(terminal.path().c_str()), 0);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count_lines(said), 1) << said;
    EXPECT_NE(said.find("pid " + std::to_string(terminal.holder()) + " ("), std::string::npos) << said;
    const termios after = settings_of(terminal.master());
    expect_same_settings(before, after);
    // The shared comparison ignores HUPCL. A refused terminal must keep that flag too, so the
    // control flags are compared again in full.
    EXPECT_EQ(before.c_cflag, after.c_cflag);
    EXPECT_TRUE(terminal.untouched());
}

TEST(Qm5610LineCare, AnOpenThatFindsNoBoardPutsBackTheSettings)
{
    // The test never answers on master, which makes it a line without a board. keeper holds the
    // other side open throughout, so both readings come from the same living terminal.
    int master = -1, keeper = -1;
    char name[128] = {};
    ASSERT_EQ(::openpty(&master, &keeper, name, nullptr, nullptr), 0);
    const termios before = settings_of(keeper);
    testing::internal::CaptureStderr();
    EXPECT_EQ(MC_API_INITPORT(name), 0) << "nothing answers there";
    testing::internal::GetCapturedStderr();
    expect_same_settings(before, settings_of(keeper));
    ::close(master);
    ::close(keeper);
}

TEST(Qm5610LineCare, TheRedirectAndItsFailureAreOneEscapedLineEach)
{
    if (!qm::test::hide_offered_ports())
        GTEST_SKIP() << "no private mount namespace: a lost redirect could open this machine's serial ports";
    ::setenv("QM5610_DEVICE", "/dev/no\nsuch", 1);
    testing::internal::CaptureStderr();
    // The caller asks for /dev/ttyS0, but the failure message names the redirect target, the path
    // actually tried.
    EXPECT_EQ(MC_API_INITPORT("/dev/ttyS0"), -1);
    const std::string said = testing::internal::GetCapturedStderr();
    ::unsetenv("QM5610_DEVICE");
    EXPECT_EQ(said, "libQM5610: QM5610_DEVICE is set: opening /dev/no\\nsuch in place of /dev/ttyS0\n"
                    "libQM5610: cannot open /dev/no\\nsuch: no such device\n");
}

TEST(Qm5610LineCare, ANamedPathIsOneEscapedLine)
{
    testing::internal::CaptureStderr();
    EXPECT_EQ(MC_API_INITPORT("/dev/qm-no\rsuch"), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "libQM5610: cannot open /dev/qm-no\\rsuch: no such device\n");
}

TEST(Qm5610LineCare, ABoardBackAtTheSamePathIsTakenBackWithoutAnOpen)
{
    qm::test::TempDir tmp;
    // The library opens this link rather than the emulator's own path, so the name stays the same
    // when the board comes back.
    const std::string link = tmp.path() + "/board";
    EmulatorProcess emulator(QM5610_EMULATOR, {"--instant", "--link", link});
    ASSERT_FALSE(emulator.path().empty());
    testing::internal::CaptureStderr();
    ASSERT_GE(MC_API_INITPORT(link.c_str()), 1);
    EXPECT_EQ(USB_CH3_ON(), 0);
    qm_link_state state;
    // The record is prepared once, before its first use, and then refilled by each query. A null
    // record is answered with a code of its own.
    qm_link_state_prepare(&state);
    EXPECT_EQ(QM5610_LINK_STATE(nullptr), QM_LINK_STATE_NO_RECORD);
    ASSERT_EQ(QM5610_LINK_STATE(&state), QM_LINK_STATE_FILLED);
    EXPECT_EQ(state.state, QM_LINK_CONNECTED);
    EXPECT_STREQ(state.path, link.c_str());
    emulator.send("hangup");
    emulator.state();
    ASSERT_EQ(QM5610_LINK_STATE(&state), QM_LINK_STATE_FILLED);
    EXPECT_EQ(state.state, QM_LINK_GONE) << "the hang-up is seen without a call";
    // The window's sensor poll reads on while the board is away: no switch missed.
    const qm_link_state before_reads = state;
    // Three failed reads raise failed by 3 and leave switches_failed alone; the one switch after
    // them raises switches_failed by 1.
    for (int i = 0; i < 3; ++i)
        Check_Near_Sensor();
    ASSERT_EQ(QM5610_LINK_STATE(&state), QM_LINK_STATE_FILLED);
    EXPECT_EQ(state.failed, before_reads.failed + 3);
    EXPECT_EQ(state.switches_failed, before_reads.switches_failed) << "reads are no switches that did not reach it";
    EXPECT_EQ(USB_CH3_OFF(), -1);
    ASSERT_EQ(QM5610_LINK_STATE(&state), QM_LINK_STATE_FILLED);
    EXPECT_EQ(state.switches_failed, before_reads.switches_failed + 1);
    // Sets the least time away that away_ms must show below. The whole absence still has to stay
    // under a second, because the message is expected to start its time with "0.".
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(USB_CH3_OFF(), -1);
    emulator.send("back");
    ASSERT_FALSE(emulator.read_line().empty());
    // No open is made here: the library has to find the board again by itself, and the switch is
    // retried for up to two seconds until it succeeds.
    const auto end = Clock::now() + 2s;
    while (USB_CH3_OFF() != 0 && Clock::now() < end)
        std::this_thread::sleep_for(50ms);
    EXPECT_EQ(USB_CH5_ON(), 0);
    ASSERT_EQ(QM5610_LINK_STATE(&state), QM_LINK_STATE_FILLED);
    EXPECT_EQ(state.state, QM_LINK_CONNECTED);
    // One change for going away and one for coming back. The failure count has only a lower bound,
    // since the retry loop may add to it.
    EXPECT_EQ(state.changes, 2u);
    EXPECT_GE(state.away_ms, 500);
    EXPECT_GE(state.failed, 2u);
    const std::string said = testing::internal::GetCapturedStderr();
    // Channel 3 was on before the hang-up and the retry loop switched it off, so only channel 5
    // remains.
    EXPECT_EQ(emulator.state().substr(0, 12), "usb=00001000") << said;
    EXPECT_EQ(count_lines(said), 2) << said;
    EXPECT_NE(said.find("libQM5610: " + link + " is back after 0."), std::string::npos) << said;
    // Starts a capture of its own, so it can run only after the one above has been read.
    leave_no_port();
}

// The entries are matched by position, so their order must follow LibraryUnderTest. The lambdas
// turn this library's results into common ones: an open counts from 1 upwards, a switch succeeds
// with 0, and a failed version read becomes an empty string.
static const qm::test::LibraryUnderTest kQm5610Library{
    QM5610_EMULATOR,
    QM5810_EMULATOR,
    "libQM5610",
    "QM5810",
    "QM5610",
    "MC_API_INITPORT",
    "HELLO",
    [](const std::string &path) { return MC_API_INITPORT(path.c_str()) >= 1; },
    [] { return USB_CH1_OFF() == 0; },
    QM5610_LINK_STATE,
    // The utility never closes its port; an open of no path closes it (and says so).
    [] {
        testing::internal::CaptureStderr();
        MC_API_INITPORT("");
        testing::internal::GetCapturedStderr();
    },
    [] {
        char buf[64] = {};
        return UART_FW_Version(buf) < 0 ? std::string() : std::string(buf);
    },
    qm::qm5610::op::firmware_version,
};

TEST(Qm5610Absences, EachAbsenceIsToldInAtMostThreeLines)
{
    qm::test::expect_each_absence_in_three_lines(kQm5610Library);
}

TEST(Qm5610Absences, ASwappedBoardIsRefusedAndTheOneThatLeftTakenBack)
{
    qm::test::expect_a_swapped_board_refused(kQm5610Library);
}
