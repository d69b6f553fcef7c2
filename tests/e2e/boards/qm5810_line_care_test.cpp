// libQM5810 and the lines it is given: a terminal in use is left alone, a
// line's settings are put back, texts from outside stay on one stderr line, and
// a device that went away is taken back once it answers as a QM5810 again.
#include <gtest/gtest.h>

#include <algorithm>
#include <pty.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "absences.h"
#include "emulator_process.h"
#include "line_checks.h"
#include "qm5810_contract.h"

using namespace std::chrono_literals;
using qm::test::count_lines;
using qm::test::EmulatorProcess;
using qm::test::expect_same_settings;
using qm::test::HeldTerminal;
using qm::test::log_entries;
using qm::test::settings_of;
using Clock = std::chrono::steady_clock;

namespace {

} // namespace

// The terminal's settings are read through the master end before and after the refused open, so
// the comparison needs nothing from the library. A result other than 55 alone would not prove the
// terminal was left alone, hence the checks of settings and traffic as well.
TEST(Qm5810LineCare, ATerminalHeldBySessionIsRefusedUntouchedNamingItsHolder)
{
    HeldTerminal terminal;
    ASSERT_FALSE(terminal.path().empty());
    const termios before = settings_of(terminal.master());
    testing::internal::CaptureStderr();
    EXPECT_NE(MC_API_INITPORT_5810(terminal.path().c_str()), 55);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count_lines(said), 1) << said;
    // The space and bracket after the number end the match: holder 12 is not found in a line that
    // names pid 123.
    EXPECT_NE(said.find("pid " + std::to_string(terminal.holder()) + " ("), std::string::npos) << said;
    EXPECT_NE(said.find("not using it"), std::string::npos) << said;
    const termios after = settings_of(terminal.master());
    expect_same_settings(before, after);
    EXPECT_EQ(before.c_cflag, after.c_cflag);
    EXPECT_TRUE(after.c_lflag & ICANON) << "still cooked";
    EXPECT_TRUE(terminal.untouched());
}

TEST(Qm5810LineCare, ClosingPutsBackTheSettingsFoundAtOpen)
{
    // The slave end stays open in the test for the whole run, so the same terminal can be examined
    // before the open, while the library has it, and after the close.
    int master = -1, keeper = -1;
    char name[128] = {};
    ASSERT_EQ(::openpty(&master, &keeper, name, nullptr, nullptr), 0);
    const termios before = settings_of(keeper);
    ASSERT_EQ(MC_API_INITPORT_5810(name), 55);
    EXPECT_FALSE(settings_of(keeper).c_lflag & ICANON) << "raw while open";
    MC_API_CLOSEPORT_5810();
    expect_same_settings(before, settings_of(keeper));
    ::close(master);
    ::close(keeper);
}

TEST(Qm5810LineCare, ControlCharactersInAPathStayOnOneEscapedLine)
{
    testing::internal::CaptureStderr();
    // The path holds a real newline, tab and escape sequence that would break the line or clear a
    // screen if printed raw. The expected text has them spelled out as backslash sequences, with
    // the message's own newline as the only real one.
    EXPECT_EQ(MC_API_INITPORT_5810("/dev/no\nsuch\tdevice\x1b[2J"), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "libQM5810: cannot open /dev/no\\nsuch\\tdevice\\x1b[2J: no such device\n");
}

// The library opens the link rather than the emulator's own path, so another emulator can later
// stand at the same path. A fatal failure in SetUp skips the test body but still runs TearDown.
class Qm5810Reconnect : public ::testing::Test {
protected:
    void SetUp() override
    {
        emulator_ = std::make_unique<EmulatorProcess>(
            QM5810_EMULATOR, std::vector<std::string>{"--instant", "--no-state", "--link", link(), "--log", log()});
        ASSERT_FALSE(emulator_->path().empty());
        ASSERT_EQ(MC_API_INITPORT_5810(link().c_str()), 55);
    }
    // The port may already be closed here, as one of the tests closes it itself to flush its
    // switches, so a second close has to be harmless.
    void TearDown() override { MC_API_CLOSEPORT_5810(); }
    std::string link() const { return tmp_.path() + "/board"; }
    std::string log() const { return tmp_.path() + "/requests.log"; }

    // Switches USB port 4 every 50 ms for `how_long`, as a blinking row does;
    // gives the levels of the switches that the library took (result 0).
    std::vector<int> blink(std::chrono::milliseconds how_long, int &level)
    {
        std::vector<int> taken;
        for (const auto end = Clock::now() + how_long; Clock::now() < end;) {
            // The level flips whether or not the last switch was taken, and the caller's variable
            // carries it into the next call. Starting from 0, the first level sent is 1.
            level = !level;
            const auto start = Clock::now();
            if (MC_API_USB_SINGLE_WRITE(4, level) == 0)
                taken.push_back(level);
            EXPECT_LT(Clock::now() - start, 150ms) << "a switch held the caller up";
            std::this_thread::sleep_for(50ms);
        }
        return taken;
    }
    std::vector<std::string> switches_seen() const
    {
        std::vector<std::string> seen;
        // The space that ends the prefix keeps other ports out, and the log's order is kept so
        // that entries can be matched one by one with the levels taken.
        for (const auto &e : log_entries(log()))
            if (e.rfind("MC_API_USB_SINGLE_WRITE 4 ", 0) == 0)
                seen.push_back(e);
        return seen;
    }

    // Declared before the emulator, so destroyed after it: the directory with the link and the log
    // outlives the process using them.
    qm::test::TempDir tmp_;
    std::unique_ptr<EmulatorProcess> emulator_;
};

TEST_F(Qm5810Reconnect, ABoardBackAtTheSamePathIsTakenBackAndEverySwitchAfterReachesIt)
{
    int level = 0;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(blink(300ms, level).empty());
    emulator_->send("hangup");
    emulator_->state();
    EXPECT_TRUE(blink(2s, level).empty()) << "nothing is taken while the board is away";
    emulator_->send("back");
    ASSERT_FALSE(emulator_->read_line().empty());
    // Counted once the board is back but before the next switch, this marks where the new entries
    // begin in the log.
    const std::size_t before = switches_seen().size();
    const std::vector<int> taken = blink(1s, level);
    MC_API_CLOSEPORT_5810(); // lets the last switches reach the board
    const std::string said = testing::internal::GetCapturedStderr();

    // One second at 50 ms a switch allows about 20. Asking for 10 leaves time for the board to be
    // taken back, and keeps the comparison below from passing on an empty list.
    ASSERT_GE(taken.size(), 10u) << said;
    const std::vector<std::string> seen = switches_seen();
    ASSERT_EQ(seen.size() - before, taken.size()) << "every switch taken after the board was back reached it";
    for (std::size_t i = 0; i < taken.size(); ++i)
        EXPECT_EQ(seen[before + i], "MC_API_USB_SINGLE_WRITE 4 " + std::to_string(taken[i])) << i;
    // Gone once, back once with the time away, and the board asked who it is before anything else.
    EXPECT_EQ(count_lines(said), 2) << said;
    EXPECT_NE(said.find("libQM5810: " + link() + " is gone (unplugged?)"), std::string::npos) << said;
    // The match stops after the decimal point, so any time from 2.0 up to 3 seconds passes.
    const auto back = said.find("libQM5810: " + link() + " is back after 2.");
    EXPECT_NE(back, std::string::npos) << said;
    const auto entries = log_entries(log());
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.front(), "HELLO") << "asked at the first call after the open";
    // The search starts at the second entry to step over the HELLO of the first open.
    const auto hello = std::find(entries.begin() + 1, entries.end(), "HELLO");
    ASSERT_NE(hello, entries.end());
    // With 6 switches logged before the board's return, exactly 6 may precede the second HELLO; a
    // seventh would have been sent before the board was identified.
    EXPECT_EQ(std::count_if(entries.begin(), hello,
                            [](const std::string &e) { return e.rfind("MC_API_USB_SINGLE_WRITE", 0) == 0; }),
              static_cast<long>(before))
        << "no switch between the board's return and its HELLO";
}

TEST_F(Qm5810Reconnect, ABoardOfTheOtherKindAtThePathIsNotTaken)
{
    int level = 0;
    testing::internal::CaptureStderr();
    emulator_->send("hangup");
    emulator_->state();
    {
        // The inner block ends this emulator before the first one is told to come back, so the two
        // do not compete for the link.
        EmulatorProcess other(QM5610_EMULATOR, {"--instant", "--link", link()});
        ASSERT_FALSE(other.path().empty());
        EXPECT_TRUE(blink(1s, level).empty());
    }
    emulator_->send("back");
    ASSERT_FALSE(emulator_->read_line().empty());
    const auto end = Clock::now() + 2s;
    // A read gives -1 until the board is accepted again; the deadline keeps a board that never
    // returns from hanging the test.
    while (MC_API_USB_MULTI_READ() == -1 && Clock::now() < end)
        std::this_thread::sleep_for(50ms);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(MC_API_USB_MULTI_READ(), 0) << said;
    // The third line, for the board going away, is covered by this count alone; the other two are
    // matched by their text below.
    EXPECT_EQ(count_lines(said), 3) << said;
    EXPECT_NE(said.find("libQM5810: a QM5610 answers on " + link() + ", not a QM5810; not using it\n"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find(" is back after "), std::string::npos) << said;
}

// Adapts this library to the checks shared between libraries. The values are matched by position,
// so their order must follow the struct's fields. Each library's own success value is turned into
// a plain bool here: 55 for the open, anything but -1 for a read.
static const qm::test::LibraryUnderTest kQm5810Library{
    QM5810_EMULATOR,
    QM5610_EMULATOR,
    "libQM5810",
    "QM5610",
    "QM5810",
    "HELLO",
    "MC_API_INITPORT",
    [](const std::string &path) { return MC_API_INITPORT_5810(path.c_str()) == 55; },
    [] { return MC_API_USB_MULTI_READ() != -1; },
    QM5810_LINK_STATE,
    [] { MC_API_CLOSEPORT_5810(); },
    [] {
        // A failed version call becomes an empty string, and the zeroed buffer gives a text
        // shorter than the buffer its terminator.
        char buf[qm::qm5810::kVersionBuffer] = {};
        return MC_FIRMWARE_VERSION(buf) < 0 ? std::string() : std::string(buf);
    },
    qm::qm5810::op::firmware_version,
};

TEST(Qm5810Absences, EachAbsenceIsToldInAtMostThreeLines)
{
    qm::test::expect_each_absence_in_three_lines(kQm5810Library);
}

TEST(Qm5810Absences, ASwappedBoardIsRefusedAndTheOneThatLeftTakenBack)
{
    qm::test::expect_a_swapped_board_refused(kQm5810Library);
}
