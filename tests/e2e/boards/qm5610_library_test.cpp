// libQM5610 against qm5610-emulator over a real pseudo-terminal.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

#include "emulator_process.h"
#include "offered_ports.h"
#include "qm5610_contract.h"

using namespace std::chrono_literals;
using qm::test::EmulatorProcess;
using qm::test::log_entries;
using Clock = std::chrono::steady_clock;

namespace {

// Drives libQM5610's C calls against an emulator process and compares return values, stderr text,
// the emulator's state line and its request log. The fixture starts a fresh emulator for each
// test, and a test opens it with MC_API_INITPORT before it uses the channels or the sensor. The
// library keeps its open port between calls, with no handle given to the caller, so a port left
// open would carry over into the next test; TearDown prevents that. Control lines such as "silent
// on" or "hangup" go to the emulator directly, not through the library.
struct Channel {
    int (*on)();
    int (*off)();
};

// Index i holds channel i + 1. The tests derive both the log name and the position in the state
// text from the index, so the order must stay.
const Channel kChannels[8] = {
    {USB_CH1_ON, USB_CH1_OFF}, {USB_CH2_ON, USB_CH2_OFF}, {USB_CH3_ON, USB_CH3_OFF}, {USB_CH4_ON, USB_CH4_OFF},
    {USB_CH5_ON, USB_CH5_OFF}, {USB_CH6_ON, USB_CH6_OFF}, {USB_CH7_ON, USB_CH7_OFF}, {USB_CH8_ON, USB_CH8_OFF},
};

class Qm5610Library : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so the bodies can use
        // emulator_ without checking it.
        ASSERT_FALSE(tmp_.path().empty());
        emulator_ = std::make_unique<EmulatorProcess>(QM5610_EMULATOR,
                                                      std::vector<std::string>{"--instant", "--log", log_path()});
        ASSERT_FALSE(emulator_->path().empty());
    }
    // The utility never closes; a failed open is how we leave no port behind.
    void TearDown() override
    {
        // The open is meant to fail, and its message is captured to keep it out of the test
        // output. GoogleTest allows one stderr capture at a time, so a test has to end its own
        // before it gets here.
        testing::internal::CaptureStderr();
        MC_API_INITPORT("/dev/qm5610-test-no-such-device");
        testing::internal::GetCapturedStderr();
    }
    std::string log_path() const { return tmp_.path() + "/requests.log"; }

    // Declared before emulator_ and so destroyed after it: the directory object outlives the
    // process that logs into it.
    qm::test::TempDir tmp_;
    std::unique_ptr<EmulatorProcess> emulator_;
};

void expect_all_fail_at_once()
{
    // One limit covers all 19 calls together: two versions, sixteen switches and the sensor. A
    // single wait for an answer could already break it.
    const auto start = Clock::now();
    char fw[50] = {}, api[50] = {};
    EXPECT_EQ(UART_FW_Version(fw), -1);
    EXPECT_EQ(UART_API_Version(api), -1);
    EXPECT_EQ(fw[0] | api[0], 0) << "the buffers stay as the utility zeroed them";
    for (const auto &c : kChannels) {
        EXPECT_EQ(c.on(), -1);
        EXPECT_EQ(c.off(), -1);
    }
    // The sensor call has no separate failure value: 0 is also a valid reading, as the
    // exact-result test shows.
    EXPECT_EQ(Check_Near_Sensor(), 0);
    EXPECT_LT(Clock::now() - start, 100ms);
}

} // namespace

TEST_F(Qm5610Library, EveryOperationGivesItsExactResult)
{
    const int fd = MC_API_INITPORT(emulator_->path().c_str());
    // Descriptors 0 to 2 are normally the standard streams, so a newly opened line gets 3 or
    // higher.
    EXPECT_GE(fd, 3) << "the value printed is the line's file descriptor";
    char fw[50] = {}, api[50] = {};
    UART_FW_Version(fw);
    UART_API_Version(api);
    EXPECT_STREQ(fw, "QM5610 FW 1.0.0 (emu)");
    EXPECT_STREQ(api, "QM5610 API 1.0.0 (emu)");
    // Grows in step with the calls and is compared as a whole at the end, so a missing, extra or
    // reordered request fails the test.
    std::vector<std::string> expected{"MC_API_INITPORT", "UART_FW_Version", "UART_API_Version"};
    for (int i = 0; i < 8; ++i) {
        const std::string n = std::to_string(i + 1);
        EXPECT_EQ(kChannels[i].on(), 0);
        // Channel 1 is the leftmost digit: i = 2 gives "00100000" for channel 3. The 12 characters
        // compared are "usb=" and these eight digits.
        std::string bits(8, '0');
        bits[static_cast<std::size_t>(i)] = '1';
        EXPECT_EQ(emulator_->state().substr(0, 12), "usb=" + bits) << "channel " << n;
        EXPECT_EQ(kChannels[i].off(), 0);
        expected.insert(expected.end(), {"USB_CH" + n + "_ON", "USB_CH" + n + "_OFF"});
    }
    EXPECT_EQ(emulator_->state().substr(0, 12), "usb=00000000");
    // Both ends of the byte range, and 200, which like 255 would turn negative if the reading
    // passed through a signed byte.
    for (int reading : {0, 200, 255}) {
        emulator_->send("sensor " + std::to_string(reading));
        EXPECT_EQ(Check_Near_Sensor(), reading);
        expected.push_back("Check_Near_Sensor");
    }
    EXPECT_EQ(log_entries(log_path()), expected);
}

TEST_F(Qm5610Library, TheSensorReadingChangesOverTimeWhenItDrifts)
{
    EmulatorProcess drifting(QM5610_EMULATOR, {"--instant", "--sensor-drift"});
    ASSERT_GE(MC_API_INITPORT(drifting.path().c_str()), 1);
    const uint8_t first = Check_Near_Sensor();
    std::this_thread::sleep_for(400ms);
    EXPECT_NE(Check_Near_Sensor(), first);
}

TEST_F(Qm5610Library, QM5610_DEVICEStandsInForEachOfferedPortAndSaysSo)
{
    // Has to come before any offered port is opened. The mounts stay in place for the rest of this
    // process.
    if (!qm::test::hide_offered_ports())
        GTEST_SKIP() << "no private mount namespace: a lost redirect could open this machine's serial ports";
    ::setenv("QM5610_DEVICE", emulator_->path().c_str(), 1);
    testing::internal::CaptureStderr();
    std::string expected;
    for (std::string_view port : qm::qm5610::kOfferedPorts) {
        EXPECT_GE(MC_API_INITPORT(std::string(port).c_str()), 1) << port;
        expected += "libQM5610: QM5610_DEVICE is set: opening " + emulator_->path() + " in place of " +
                    std::string(port) + "\n";
    }
    // Not said again at the next open of the same port.
    const std::string last(qm::qm5610::kOfferedPorts.back());
    // This open happens inside the same capture, so a repeated notice would make the text longer
    // than expected.
    const int again = MC_API_INITPORT(last.c_str());
    const std::string said = testing::internal::GetCapturedStderr();
    ::unsetenv("QM5610_DEVICE");
    // The checks wait until the capture has ended and the variable is unset, so neither leaks into
    // later tests.
    EXPECT_GE(again, 1);
    EXPECT_EQ(said, expected);
    // A working switch shows that the port now open really is the emulator's.
    EXPECT_EQ(USB_CH2_ON(), 0);
    EXPECT_EQ(emulator_->state().substr(0, 12), "usb=01000000");
}

TEST_F(Qm5610Library, ANamedDeviceIsOpenedAsItIsGivenWhateverQM5610_DEVICESays)
{
    ::setenv("QM5610_DEVICE", "/dev/qm5610-test-redirect-target", 1);
    const std::string adapter = tmp_.path() + "/ttyUSB9";
    // The redirect target does not exist, so a wrongly redirected open of the emulator would fail.
    // The trailing slash makes "/dev/ttyS0/" differ from the port's plain name, and the system
    // refuses it for a device node.
    const struct {
        std::string path;
        bool opens;
        std::string said;
    } cases[] = {
        {emulator_->path(), true, ""},
        {adapter, false, "libQM5610: cannot open " + adapter + ": no such device\n"},
        {"/dev/ttyS0/", false, "libQM5610: cannot open /dev/ttyS0/: Not a directory\n"},
    };
    for (const auto &c : cases) {
        testing::internal::CaptureStderr();
        const int opened = MC_API_INITPORT(c.path.c_str());
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(opened >= 1, c.opens) << c.path << ": " << opened;
        EXPECT_EQ(said, c.said) << c.path;
    }
    ::unsetenv("QM5610_DEVICE");
}

TEST_F(Qm5610Library, WithNoPortOpenEveryOperationFailsAtOnce)
{
    expect_all_fail_at_once();
    EXPECT_TRUE(log_entries(log_path()).empty());
}

TEST_F(Qm5610Library, ASilentBoardIsNotFoundAndLeavesNoPortOpen)
{
    emulator_->send("silent on");
    // The result is dropped; the round trip is there so that the emulator has taken the control
    // line before the open.
    emulator_->state();
    testing::internal::CaptureStderr();
    const auto start = Clock::now();
    // A line that opens but stays silent gives 0, while a path that cannot be opened gives -1.
    EXPECT_EQ(MC_API_INITPORT(emulator_->path().c_str()), 0);
    EXPECT_LT(Clock::now() - start, 1s);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "libQM5610: no answer from the board on " + emulator_->path() + " (is it powered and connected?)\n");
    expect_all_fail_at_once();
}

TEST_F(Qm5610Library, AnotherBoardIsNotFound)
{
    EmulatorProcess other(QM5810_EMULATOR, {"--instant", "--no-state"});
    testing::internal::CaptureStderr();
    EXPECT_EQ(MC_API_INITPORT(other.path().c_str()), qm::kOtherBoard);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "libQM5610: a QM5810 answers on " + other.path() + ", not a QM5610; not using it\n");
}

TEST_F(Qm5610Library, AVanishedDeviceFailsEveryCallAndOpensAgainOnceBack)
{
    ASSERT_GE(MC_API_INITPORT(emulator_->path().c_str()), 1);
    EXPECT_EQ(USB_CH4_ON(), 0);
    emulator_->send("hangup");
    emulator_->state();
    testing::internal::CaptureStderr();
    // The first failing call and the 19 after it must produce one message between them.
    EXPECT_EQ(USB_CH4_OFF(), -1);
    expect_all_fail_at_once();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "libQM5610: " + emulator_->path() + " is gone (unplugged?); calls fail until it is back\n");
    emulator_->send("back");
    // The emulator names the path it came back on, which need not be the old one.
    const std::string again = emulator_->read_line();
    EXPECT_GE(MC_API_INITPORT(again.c_str()), 1);
    // Channel 4 is still on: the USB_CH4_OFF that failed while the device was away was not
    // delivered later.
    EXPECT_EQ(emulator_->state().substr(0, 12), "usb=00010000");
}

TEST_F(Qm5610Library, OpeningAgainWhileOpenWorksAndABusyDeviceIsRefused)
{
    ASSERT_GE(MC_API_INITPORT(emulator_->path().c_str()), 1);
    ASSERT_GE(MC_API_INITPORT(emulator_->path().c_str()), 1);
    EXPECT_EQ(USB_CH8_ON(), 0);
    // Makes the library let go of the line. An flock belongs to the open file, so a lock still
    // held by the library would block the one below even within this process.
    MC_API_INITPORT("/dev/qm5610-test-no-such-device");
    const int other = ::open(emulator_->path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    testing::internal::CaptureStderr();
    EXPECT_LE(MC_API_INITPORT(emulator_->path().c_str()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "libQM5610: " + emulator_->path() + " is busy: another program has it open\n");
    ::close(other);
}
