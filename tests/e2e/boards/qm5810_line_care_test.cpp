// libQM5810 and the lines it is given: a terminal in use is left alone, a
// line's settings are put back, texts from outside stay on one stderr line, and
// a device that went away is taken back once it answers as a QM5810 again.
#include <gtest/gtest.h>

#include <algorithm>
#include <pty.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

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

TEST(Qm5810LineCare, ATerminalHeldBySessionIsRefusedUntouchedNamingItsHolder)
{
    HeldTerminal terminal;
    ASSERT_FALSE(terminal.path().empty());
    const termios before = settings_of(terminal.master());
    testing::internal::CaptureStderr();
    EXPECT_NE(MC_API_INITPORT_5810(terminal.path().c_str()), 55);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count_lines(said), 1) << said;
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
    EXPECT_EQ(MC_API_INITPORT_5810("/dev/no\nsuch\tdevice\x1b[2J"), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "libQM5810: cannot open /dev/no\\nsuch\\tdevice\\x1b[2J: no such device\n");
}

class Qm5810Reconnect : public ::testing::Test {
protected:
    void SetUp() override
    {
        emulator_ = std::make_unique<EmulatorProcess>(
            QM5810_EMULATOR, std::vector<std::string>{"--instant", "--no-state", "--link", link(), "--log", log()});
        ASSERT_FALSE(emulator_->path().empty());
        ASSERT_EQ(MC_API_INITPORT_5810(link().c_str()), 55);
    }
    void TearDown() override { MC_API_CLOSEPORT_5810(); }
    std::string link() const { return tmp_.path() + "/board"; }
    std::string log() const { return tmp_.path() + "/requests.log"; }

    // Switches USB port 4 every 50 ms for `how_long`, as a blinking row does;
    // gives the levels of the switches that the library took (result 0).
    std::vector<int> blink(std::chrono::milliseconds how_long, int &level)
    {
        std::vector<int> taken;
        for (const auto end = Clock::now() + how_long; Clock::now() < end;) {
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
        for (const auto &e : log_entries(log()))
            if (e.rfind("MC_API_USB_SINGLE_WRITE 4 ", 0) == 0)
                seen.push_back(e);
        return seen;
    }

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
    const std::size_t before = switches_seen().size();
    const std::vector<int> taken = blink(1s, level);
    MC_API_CLOSEPORT_5810(); // lets the last switches reach the board
    const std::string said = testing::internal::GetCapturedStderr();

    ASSERT_GE(taken.size(), 10u) << said;
    const std::vector<std::string> seen = switches_seen();
    ASSERT_EQ(seen.size() - before, taken.size()) << "every switch taken after the board was back reached it";
    for (std::size_t i = 0; i < taken.size(); ++i)
        EXPECT_EQ(seen[before + i], "MC_API_USB_SINGLE_WRITE 4 " + std::to_string(taken[i])) << i;
    // Gone once, back once with the time away, and the board asked who it is before anything else.
    EXPECT_EQ(count_lines(said), 2) << said;
    EXPECT_NE(said.find("libQM5810: " + link() + " is gone (unplugged?)"), std::string::npos) << said;
    const auto back = said.find("libQM5810: " + link() + " is back after 2.");
    EXPECT_NE(back, std::string::npos) << said;
    const auto entries = log_entries(log());
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.front(), "HELLO") << "asked at the first call after the open";
    const auto hello = std::find(entries.begin() + 1, entries.end(), "HELLO");
    ASSERT_NE(hello, entries.end());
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
        EmulatorProcess other(QM5610_EMULATOR, {"--instant", "--link", link()});
        ASSERT_FALSE(other.path().empty());
        EXPECT_TRUE(blink(1s, level).empty());
    }
    emulator_->send("back");
    ASSERT_FALSE(emulator_->read_line().empty());
    const auto end = Clock::now() + 2s;
    while (MC_API_USB_MULTI_READ() == -1 && Clock::now() < end)
        std::this_thread::sleep_for(50ms);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(MC_API_USB_MULTI_READ(), 0) << said;
    EXPECT_EQ(count_lines(said), 3) << said;
    EXPECT_NE(said.find("libQM5810: a QM5610 answers on " + link() + ", not a QM5810; not using it\n"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find(" is back after "), std::string::npos) << said;
}

namespace {

// One absence of the board: what happens while it is away and when it is back.
struct Absence {
    const char *name;
    std::vector<std::string> before_back; // control lines sent while it is hung up
    std::chrono::milliseconds other_kind; // a QM5610 at the link this long meanwhile
    std::chrono::milliseconds away;       // from the hang-up to `back`
    std::chrono::milliseconds silent;     // after `back`, until "silent off"
    const char *middle;                   // the line between "gone" and "back", if any
    bool at_once;                         // taken back by the first call after `back`
};

const Absence kAbsences[] = {
    {"away 5 s", {}, 0ms, 5s, 0ms, nullptr, true},
    {"back silent 10 s", {"silent on"}, 0ms, 300ms, 10s, " is back but not answering\n", false},
    {"back as the other kind", {}, 2s, 2500ms, 0ms, "a QM5610 answers on ", true},
    {"back with 3 corrupt answers", {"corrupt 3"}, 0ms, 300ms, 0ms, " is back but not answering\n", false},
};

qm_link_state link_state()
{
    qm_link_state s{};
    EXPECT_EQ(QM5810_LINK_STATE(&s), 0);
    return s;
}

} // namespace

// The board's reads every 50 ms through each absence, as an auto scan calls:
// at most three lines for it, the link's states in order, HELLO at most once a
// second while it is back but silent, and the other kind asked only once.
TEST_F(Qm5810Reconnect, EachAbsenceIsToldInAtMostThreeLines)
{
    EXPECT_EQ(QM5810_LINK_STATE(nullptr), -1);
    for (const Absence &a : kAbsences) {
        SCOPED_TRACE(a.name);
        ASSERT_EQ(MC_API_INITPORT_5810(link().c_str()), 55);
        ASSERT_EQ(MC_API_USB_MULTI_READ(), 0);
        std::vector<int> states{link_state().state};
        const auto note = [&] {
            const int state = link_state().state;
            if (state != states.back())
                states.push_back(state);
            return state;
        };
        const auto look = [&] {
            const int read = MC_API_USB_MULTI_READ();
            note();
            return read;
        };
        const auto read_for = [&](std::chrono::milliseconds how_long) {
            for (const auto end = Clock::now() + how_long; Clock::now() < end; std::this_thread::sleep_for(50ms))
                EXPECT_EQ(look(), -1);
        };
        testing::internal::CaptureStderr();
        const auto hello_count = [&] {
            const auto e = log_entries(log());
            return std::count(e.begin(), e.end(), "HELLO");
        };
        emulator_->send("hangup");
        emulator_->state();
        EXPECT_EQ(note(), 2) << "the hang-up is seen without a call";
        const auto gone_at = Clock::now();
        for (const auto &line : a.before_back)
            emulator_->send(line);
        emulator_->state();
        if (a.other_kind > 0ms) {
            const std::string other_log = tmp_.path() + "/other.log";
            EmulatorProcess other(QM5610_EMULATOR, {"--instant", "--link", link(), "--log", other_log});
            ASSERT_FALSE(other.path().empty());
            read_for(a.other_kind);
            other.state();
            EXPECT_EQ(log_entries(other_log), std::vector<std::string>{"MC_API_INITPORT"}) << "asked once";
        }
        if (const auto left = a.away - (Clock::now() - gone_at); left > 0ms)
            read_for(std::chrono::duration_cast<std::chrono::milliseconds>(left));
        const auto hellos_before = hello_count();
        emulator_->send("back");
        ASSERT_FALSE(emulator_->read_line().empty());
        if (a.silent > 0ms) {
            read_for(a.silent);
            EXPECT_LE(hello_count() - hellos_before, a.silent / 1s + 1) << "asked at most once a second";
            emulator_->send("silent off");
            emulator_->state();
        }
        int read = look();
        EXPECT_TRUE(!a.at_once || read == 0) << "taken at the first call after back";
        for (const auto end = Clock::now() + 5s; read != 0 && Clock::now() < end; std::this_thread::sleep_for(50ms))
            read = look();
        const qm_link_state back = link_state();
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(read, 0) << said;

        EXPECT_LE(count_lines(said), 3) << said;
        EXPECT_EQ(said.rfind("libQM5810: " + link() + " is gone (unplugged?); calls fail until it is back\n", 0), 0u)
            << said;
        EXPECT_NE(said.find("libQM5810: " + link() + " is back after "), std::string::npos) << said;
        if (a.middle) {
            EXPECT_NE(said.find(a.middle), std::string::npos) << said;
        }
        EXPECT_EQ(states.front(), 1);
        EXPECT_EQ(states.at(1), 2);
        EXPECT_EQ(states.back(), 1);
        for (int s : states)
            EXPECT_TRUE(s >= 1 && s <= 3) << s;
        EXPECT_EQ(back.changes, states.size() - 1);
        EXPECT_GE(back.away_ms, std::chrono::duration_cast<std::chrono::milliseconds>(a.away).count());
        EXPECT_GT(back.failed, 0u);
        EXPECT_STREQ(back.path, link().c_str());
        MC_API_CLOSEPORT_5810();
        EXPECT_EQ(link_state().state, 0);
    }
}
