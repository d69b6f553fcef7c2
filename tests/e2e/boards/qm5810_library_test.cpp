// libQM5810 against qm5810-emulator over a real pseudo-terminal.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

#include "emulator_process.h"
#include "qm5810_contract.h"

using namespace std::chrono_literals;
using qm::test::EmulatorProcess;
using qm::test::log_entries;
using Clock = std::chrono::steady_clock;

namespace {

// Checks libQM5810's calls against an emulator process: exact results, failure values, time
// limits, messages and the requests that reach the board. Two tables carry most of the work: one
// describes the output families so that a single loop can exercise them, the other lists each
// operation with its failure value for the tests in which nothing answers. The fixture starts an
// emulator per test but leaves the port closed, so a test calls open_port when it needs one. As
// the library holds one port for the whole process, TearDown closes it after every test.
class Qm5810Library : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(tmp_.path().empty());
        // --instant drops the paced timing that the last test in this file relies on, so that the
        // time limits measure the library's own waiting.
        emulator_ = std::make_unique<EmulatorProcess>(
            QM5810_EMULATOR, std::vector<std::string>{"--instant", "--no-state", "--log", log_path()});
        ASSERT_FALSE(emulator_->path().empty());
    }
    void TearDown() override { MC_API_CLOSEPORT_5810(); }
    std::string log_path() const { return tmp_.path() + "/requests.log"; }
    // A successful open returns 55, not a descriptor. The assertion leaves only this helper, so a
    // test that calls it runs on even after a failed open.
    void open_port() { ASSERT_EQ(MC_API_INITPORT_5810(emulator_->path().c_str()), 55); }

    qm::test::TempDir tmp_;
    std::unique_ptr<EmulatorProcess> emulator_;
};

// One group of outputs with a common shape. Valid targets run from first to first + count - 1, and
// bit i of the value read belongs to target first + i.
struct Family {
    const char *name;
    std::function<int(int, int)> write;
    std::function<int()> read;
    int first;
    int count;
};

// GPIO targets count from 0, the others from 1. The USB write is wrapped because its target is a
// uint8_t.
const Family kFamilies[] = {
    {"MC_API_USB", [](int t, int l) { return MC_API_USB_SINGLE_WRITE(static_cast<uint8_t>(t), l); },
     MC_API_USB_MULTI_READ, 1, 8},
    {"MC_API_VCC12", MC_API_VCC12_SINGLE_WRITE, MC_API_VCC12_MULTI_READ, 1, 3},
    {"MC_API_VCC24", MC_API_VCC24_SINGLE_WRITE, MC_API_VCC24_MULTI_READ, 1, 2},
    {"MC_API_EXT_GPIO", MC_API_EXT_GPIO_SINGLE_WRITE, MC_API_EXT_GPIO_MULTI_READ, 0, 8},
};

// Every operation with its failure value, for when nothing can answer.
struct Failing {
    // Printed when a check fails, since the loops give no other hint of which operation it was.
    const char *name;
    std::function<int()> call;
    int failure;
};

// Arguments are valid targets, so a failure comes from the missing answer and not from a refused
// value. The SET_DEFAULT calls count from 0, unlike the writes of the same supply.
const Failing kFailing[] = {
    {"MC_FIRMWARE_VERSION",
     [] {
         // Folds two conditions into one result: -1 only if the call failed and also left the
         // buffer empty.
         char b[50] = {};
         return MC_FIRMWARE_VERSION(b) < 0 && b[0] == 0 ? -1 : 0;
     },
     -1},
    {"MC_API_VERSION",
     [] {
         char b[50] = {};
         return MC_API_VERSION(b) < 0 && b[0] == 0 ? -1 : 0;
     },
     -1},
    {"MC_API_USB_MULTI_READ", MC_API_USB_MULTI_READ, -1},
    {"MC_API_USB_SINGLE_WRITE", [] { return MC_API_USB_SINGLE_WRITE(4, 1); }, -1},
    {"MC_API_VCC12_MULTI_READ", MC_API_VCC12_MULTI_READ, -1},
    {"MC_API_VCC12_SINGLE_WRITE", [] { return MC_API_VCC12_SINGLE_WRITE(1, 1); }, -1},
    {"MC_API_VCC12_SET_DEFAULT", [] { return MC_API_VCC12_SET_DEFAULT(0, 1); }, -1},
    {"MC_API_VCC24_MULTI_READ", MC_API_VCC24_MULTI_READ, -1},
    {"MC_API_VCC24_SINGLE_WRITE", [] { return MC_API_VCC24_SINGLE_WRITE(1, 1); }, -1},
    {"MC_API_VCC24_SET_DEFAULT", [] { return MC_API_VCC24_SET_DEFAULT(0, 1); }, -1},
    {"MC_API_EXT_GPIO_MULTI_READ", MC_API_EXT_GPIO_MULTI_READ, -1},
    {"MC_API_EXT_GPIO_SINGLE_READ", [] { return MC_API_EXT_GPIO_SINGLE_READ(1); }, -1},
    {"MC_API_EXT_GPIO_SINGLE_WRITE", [] { return MC_API_EXT_GPIO_SINGLE_WRITE(1, 1); }, -1},
};

void expect_all_fail_at_once()
{
    for (const auto &op : kFailing) {
        // The clock restarts for each operation, so a slow one is named instead of being hidden in
        // a total.
        const auto start = Clock::now();
        EXPECT_EQ(op.call(), op.failure) << op.name;
        EXPECT_LT(Clock::now() - start, 50ms) << op.name << " did not fail at once";
    }
}

} // namespace

TEST_F(Qm5810Library, EveryOperationGivesItsExactResult)
{
    open_port();
    char fw[50] = {}, api[50] = {};
    // The result is the length of the text: "QM5810 FW 1.0.0 (emu)" has 21 characters.
    EXPECT_EQ(MC_FIRMWARE_VERSION(fw), 21);
    EXPECT_STREQ(fw, "QM5810 FW 1.0.0 (emu)");
    EXPECT_GE(MC_API_VERSION(api), 0);
    EXPECT_STREQ(api, "QM5810 API 1.0.0 (emu)");
    // Nothing but HELLO reaches a device before it answered as a QM5810.
    std::vector<std::string> expected{"HELLO", "MC_FIRMWARE_VERSION", "MC_API_VERSION"};

    for (const auto &f : kFamilies) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(f.read(), 0);
        expected.push_back(std::string(f.name) + "_MULTI_READ");
        for (int i = 0; i < f.count; ++i) {
            const int target = f.first + i;
            EXPECT_EQ(f.write(target, 1), 0);
            // The bit follows the position, not the target number: USB target 1 and GPIO target 0
            // both read as 0x01.
            EXPECT_EQ(f.read(), 1 << i) << "target " << target;
            EXPECT_EQ(f.write(target, 0), 0);
            EXPECT_EQ(f.read(), 0);
            // Repeats the order of the calls above, high then low, each write followed by its
            // read.
            for (int level : {1, 0}) {
                expected.push_back(std::string(f.name) + "_SINGLE_WRITE " + std::to_string(target) + " " +
                                   std::to_string(level));
                expected.push_back(std::string(f.name) + "_MULTI_READ");
            }
        }
        // A target the board does not have is refused and changes nothing.
        EXPECT_EQ(f.write(f.first + f.count, 1), -1);
        EXPECT_EQ(f.read(), 0);
        // The refused write is in the log as well, so it is sent to the board and turned down
        // there, for example USB target 9 or GPIO target 8.
        expected.push_back(std::string(f.name) + "_SINGLE_WRITE " + std::to_string(f.first + f.count) + " 1");
        expected.push_back(std::string(f.name) + "_MULTI_READ");
    }
    // Any level other than 0 is high.
    EXPECT_EQ(MC_API_USB_SINGLE_WRITE(2, 7), 0);
    EXPECT_EQ(MC_API_USB_MULTI_READ(), 0x02);
    // The level 7 is logged as 1: it is reduced before it is sent.
    expected.insert(expected.end(), {"MC_API_USB_SINGLE_WRITE 2 1", "MC_API_USB_MULTI_READ"});

    // Sets the pin from the board's side. The state text puts pin 0 leftmost, so pin 3 is the
    // fourth digit, while in the mask it is bit 3, 0x08.
    emulator_->send("gpio 3 1");
    EXPECT_EQ(emulator_->state(),
              "usb=01000000 vcc12=000 vcc24=00 vcc12_default=000 vcc24_default=00 gpio=00010000 overrun=0");
    EXPECT_EQ(MC_API_EXT_GPIO_SINGLE_READ(3), 1);
    EXPECT_EQ(MC_API_EXT_GPIO_SINGLE_READ(2), 0);
    EXPECT_EQ(MC_API_EXT_GPIO_SINGLE_READ(8), -1);
    EXPECT_EQ(MC_API_EXT_GPIO_MULTI_READ(), 0x08);
    expected.insert(expected.end(), {"MC_API_EXT_GPIO_SINGLE_READ 3", "MC_API_EXT_GPIO_SINGLE_READ 2",
                                     "MC_API_EXT_GPIO_SINGLE_READ 8", "MC_API_EXT_GPIO_MULTI_READ"});

    // Defaults count from 0: target 2 is the third VCC12 output and shows as "001", and target 3
    // is already out of range.
    EXPECT_EQ(MC_API_VCC12_SET_DEFAULT(2, 1), 0);
    EXPECT_EQ(MC_API_VCC24_SET_DEFAULT(0, 1), 0);
    EXPECT_LT(MC_API_VCC12_SET_DEFAULT(3, 1), 0);
    EXPECT_LT(MC_API_VCC24_SET_DEFAULT(2, 1), 0);
    expected.insert(expected.end(), {"MC_API_VCC12_SET_DEFAULT 2 1", "MC_API_VCC24_SET_DEFAULT 0 1",
                                     "MC_API_VCC12_SET_DEFAULT 3 1", "MC_API_VCC24_SET_DEFAULT 2 1"});
    EXPECT_EQ(emulator_->state(),
              "usb=01000000 vcc12=000 vcc24=00 vcc12_default=001 vcc24_default=10 gpio=00010000 overrun=0");
    EXPECT_EQ(MC_API_CLOSEPORT_5810(), 0);
    // Compares the whole session at once; control lines such as "gpio 3 1" are not part of the
    // log.
    EXPECT_EQ(log_entries(log_path()), expected);
}

TEST_F(Qm5810Library, WithNoPortOpenEveryOperationFailsAtOnce)
{
    // Covers both ways of having no port: never opened, and opened then closed. The log stays
    // empty even after the open, so an open followed directly by a close sends no logged request.
    expect_all_fail_at_once();
    open_port();
    MC_API_CLOSEPORT_5810();
    expect_all_fail_at_once();
    EXPECT_TRUE(log_entries(log_path()).empty());
}

TEST_F(Qm5810Library, ASilentBoardFailsEveryCallInBoundedTimeAndIsReportedOnce)
{
    open_port();
    // Gets one good answer first, so the silence begins on a board the library already knows.
    EXPECT_EQ(MC_API_USB_MULTI_READ(), 0);
    emulator_->send("silent on");
    emulator_->state();
    testing::internal::CaptureStderr();
    for (const auto &op : kFailing) {
        const auto start = Clock::now();
        EXPECT_EQ(op.call(), op.failure) << op.name;
        // Wider than the limit used without a port, because here an operation may have to wait for
        // an answer that does not come.
        EXPECT_LT(Clock::now() - start, 1s) << op.name;
    }
    const std::string said = testing::internal::GetCapturedStderr();
    // Thirteen failing calls, one message: the silence is reported when it begins and not per
    // call.
    EXPECT_EQ(said,
              "libQM5810: no answer from the board on " + emulator_->path() + " (is it powered and connected?)\n");
    emulator_->send("silent off");
    emulator_->state();
    // A silent board still switches; it only does not say so. Once it answers
    // again (the library's probe or a switch hears it), calls work again.
    MC_API_USB_SINGLE_WRITE(5, 1);
    int mask = -1;
    // Polls because recovery takes an unknown time; -1 means still failing, and the two-second
    // limit ends the loop if the board is not heard again.
    for (const auto until = Clock::now() + 2s; mask == -1 && Clock::now() < until; std::this_thread::sleep_for(10ms))
        mask = MC_API_USB_MULTI_READ();
    // 0x08 is target 4, switched on by the failure table while the board was silent, and 0x10 is
    // target 5 from the write above.
    EXPECT_EQ(mask, 0x18);
    EXPECT_EQ(MC_API_USB_SINGLE_WRITE(6, 1), 0);
}

TEST_F(Qm5810Library, ALostOrDamagedAnswerIsAskedAgainAndTwoInARowFailOnlyTheirCall)
{
    open_port();
    EXPECT_EQ(MC_API_USB_SINGLE_WRITE(3, 1), 0);
    // A switch is not waited for; this read makes sure the board has it before the control line.
    EXPECT_EQ(MC_API_USB_MULTI_READ(), 0x04);
    testing::internal::CaptureStderr();
    const struct {
        const char *fault;
        // The expected USB mask. A read is tried twice, so one lost or damaged answer is hidden by
        // the second try, while two use up both and give -1.
        int usb;
    } cases[] = {{"drop 1", 0x04}, {"corrupt 1", 0x04}, {"drop 2", -1}, {"corrupt 2", -1}};
    for (const auto &c : cases) {
        emulator_->send(c.fault);
        emulator_->state();
        EXPECT_EQ(MC_API_USB_MULTI_READ(), c.usb) << c.fault;
        // The next call has to work, which shows that the faults did not make the library give the
        // board up.
        EXPECT_EQ(MC_API_VCC12_MULTI_READ(), 0) << "after " << c.fault;
    }
    // A store is not asked again: its one answer lost, it fails.
    emulator_->send("drop 1");
    emulator_->state();
    // With a single try, the one dropped answer is enough to fail the store, where a read would
    // have recovered.
    EXPECT_EQ(MC_API_VCC12_SET_DEFAULT(1, 1), -1);
    EXPECT_EQ(MC_API_USB_MULTI_READ(), 0x04);
    emulator_->send("garbage");
    emulator_->state();
    EXPECT_EQ(MC_API_USB_MULTI_READ(), 0x04);
    emulator_->send("garbage");
    emulator_->send("garbage");
    // No state() call comes between the garbage and this read, so the two may overlap on the line.
    EXPECT_EQ(MC_API_VCC24_MULTI_READ(), 0);
    // Ends the capture and drops its text; what the library prints about these faults is not
    // checked here.
    testing::internal::GetCapturedStderr();
}

TEST_F(Qm5810Library, AVanishedDeviceFailsEveryCallAtOnceAndOpensAgainOnceBack)
{
    open_port();
    EXPECT_EQ(MC_API_USB_SINGLE_WRITE(6, 1), 0);
    EXPECT_EQ(MC_API_USB_MULTI_READ(), 0x20) << "the board has the switch before it hangs up";
    emulator_->send("hangup");
    emulator_->state();
    testing::internal::CaptureStderr();
    EXPECT_EQ(MC_API_USB_MULTI_READ(), -1);
    // A device that is gone is held to 50 ms per call, unlike a silent one, as there is no answer
    // to wait for.
    expect_all_fail_at_once();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "libQM5810: " + emulator_->path() + " is gone (unplugged?); calls fail until it is back\n");
    emulator_->send("back");
    const std::string again = emulator_->read_line();
    ASSERT_FALSE(again.empty());
    ASSERT_EQ(MC_API_INITPORT_5810(again.c_str()), 55);
    // Target 6 is bit 5, 0x20. The emulator kept it through the hang-up, and the reopening did not
    // reset it.
    EXPECT_EQ(MC_API_USB_MULTI_READ(), 0x20);
}

TEST_F(Qm5810Library, ABusyDeviceIsRefusedWithTheReason)
{
    const int other = ::open(emulator_->path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    // The test takes the exclusive lock through its own descriptor; this is what makes the device
    // count as busy.
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    testing::internal::CaptureStderr();
    EXPECT_NE(MC_API_INITPORT_5810(emulator_->path().c_str()), 55);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "libQM5810: " + emulator_->path() + " is busy: another program has it open\n");
    // A refused open must leave no port behind, so the operations fail as if none had been tried.
    EXPECT_EQ(MC_API_USB_MULTI_READ(), -1);
    ::close(other);
    // Closing the descriptor released the lock, so the same path opens now: the refusal left
    // nothing that blocks a later try.
    open_port();
}

TEST_F(Qm5810Library, AMissingDeviceOrNoPathIsRefusedAndSaid)
{
    testing::internal::CaptureStderr();
    EXPECT_EQ(MC_API_INITPORT_5810("/dev/ttyUSB-nothing"), -1);
    EXPECT_EQ(MC_API_INITPORT_5810(""), -1);
    EXPECT_EQ(MC_API_INITPORT_5810(nullptr), -1);
    // Each refused open is reported, even when the same message has just been printed. An empty
    // path and a null one are treated alike.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "libQM5810: cannot open /dev/ttyUSB-nothing: no such device\n"
              "libQM5810: no device path given\nlibQM5810: no device path given\n");
}

// The program copies at most 29 characters; a longer name is shortened to the
// device it links to.
TEST_F(Qm5810Library, SearchTakesQM5810_DEVICEUpTo29CharactersAndResolvesLonger)
{
    // The two sides of the limit: 29 characters still fit, 30 do not.
    for (std::size_t length : {29u, 30u}) {
        std::string link = tmp_.path() + "/";
        // Pads the name to exactly the wanted length. The directory with its slash must be shorter
        // than 29 characters, or the unsigned subtraction would wrap around.
        link += std::string(length - link.size(), 'p');
        ASSERT_EQ(::symlink(emulator_->path().c_str(), link.c_str()), 0);
        ::setenv("QM5810_DEVICE", link.c_str(), 1);
        testing::internal::CaptureStderr();
        const char *found = search_USB_Device();
        const std::string said = testing::internal::GetCapturedStderr();
        ::unsetenv("QM5810_DEVICE");
        ASSERT_NE(found, nullptr);
        EXPECT_LE(std::strlen(found), 29u);
        // At 29 the link itself comes back. At 30 the result is the path it points to, and only
        // then is something printed.
        EXPECT_EQ(std::string(found), length == 29 ? link : emulator_->path());
        EXPECT_EQ(said.empty(), length == 29) << said;
        EXPECT_EQ(MC_API_INITPORT_5810(found), 55);
        EXPECT_EQ(MC_API_USB_MULTI_READ(), 0);
        ::unlink(link.c_str());
    }
}

TEST(Qm5810LibraryPaced, AnswersTakeTheirWireTimeAndStillArriveInTime)
{
    // Started without --instant, so the emulator sends its bytes at line speed.
    EmulatorProcess emulator(QM5810_EMULATOR, {"--no-state"});
    ASSERT_EQ(MC_API_INITPORT_5810(emulator.path().c_str()), 55);
    char fw[50] = {};
    // The 35 bytes take about 36.4 ms, so the 33 ms bound leaves a little room and still fails if
    // the answer comes unpaced.
    const auto start = Clock::now();
    EXPECT_EQ(MC_FIRMWARE_VERSION(fw), 21);
    // 7 request bytes and 28 answer bytes at 1.04 ms each
    EXPECT_GE(Clock::now() - start, 33ms);
    EXPECT_EQ(MC_API_VCC12_SINGLE_WRITE(2, 1), 0);
    EXPECT_EQ(MC_API_VCC12_MULTI_READ(), 0x02);
    // There is no fixture here, so the test closes the port itself, before the emulator object is
    // destroyed.
    MC_API_CLOSEPORT_5810();
}
