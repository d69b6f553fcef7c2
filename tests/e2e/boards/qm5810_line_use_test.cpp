// libQM5810's use of the line against qm5810-emulator at the real 9600 baud,
// byte by byte as a UART hands bytes over and in chunks as a USB adapter does:
// switches that do not wait, answers still checked, a silent board not waited on.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "emulator_process.h"
#include "qm5810_contract.h"

using namespace std::chrono_literals;
using qm::test::EmulatorProcess;
using qm::test::log_entries;
using Clock = std::chrono::steady_clock;

namespace {

// One switching exchange (9 + 7 bytes) takes 16.7 ms on the wire; a read waits
// at most 42.7 ms for its answer.
constexpr auto kExchange = 16ms;
constexpr auto kReadBound = 43ms;

// How the emulator hands its answers over: its extra arguments.
class Qm5810LineUse : public ::testing::TestWithParam<std::vector<std::string>> {
protected:
    void SetUp() override
    {
        std::vector<std::string> args{"--no-state", "--log", log()};
        args.insert(args.end(), GetParam().begin(), GetParam().end());
        emulator_ = std::make_unique<EmulatorProcess>(QM5810_EMULATOR, args);
        ASSERT_FALSE(emulator_->path().empty());
        ASSERT_EQ(MC_API_INITPORT_5810(emulator_->path().c_str()), 55);
        // As the programs do after the open; the board is asked who it is first.
        char firmware[50] = {};
        ASSERT_GE(MC_FIRMWARE_VERSION(firmware), 0);
    }
    void TearDown() override { MC_API_CLOSEPORT_5810(); }
    std::string log() const { return tmp_.path() + "/requests.log"; }

    qm::test::TempDir tmp_;
    std::unique_ptr<EmulatorProcess> emulator_;
};

struct Switch {
    int (*write)(int target, int level);
    int (*read)();
    int first;
    int count;
    const char *logged;
};

const Switch kSwitches[] = {
    {[](int t, int l) { return MC_API_USB_SINGLE_WRITE(static_cast<uint8_t>(t), l); }, MC_API_USB_MULTI_READ, 1, 8,
     "MC_API_USB_SINGLE_WRITE"},
    {MC_API_VCC12_SINGLE_WRITE, MC_API_VCC12_MULTI_READ, 1, 3, "MC_API_VCC12_SINGLE_WRITE"},
    {MC_API_VCC24_SINGLE_WRITE, MC_API_VCC24_MULTI_READ, 1, 2, "MC_API_VCC24_SINGLE_WRITE"},
    {MC_API_EXT_GPIO_SINGLE_WRITE, MC_API_EXT_GPIO_MULTI_READ, 0, 8, "MC_API_EXT_GPIO_SINGLE_WRITE"},
};

} // namespace

TEST_P(Qm5810LineUse, SwitchesReturnBeforeTheirAnswersAndTheNextReadSeesThemAll)
{
    std::vector<std::string> expected{"HELLO", "MC_FIRMWARE_VERSION"};
    for (const auto &s : kSwitches) {
        SCOPED_TRACE(s.logged);
        const auto start = Clock::now();
        for (int i = 0; i < s.count; ++i)
            EXPECT_EQ(s.write(s.first + i, i % 2 == 0), 0);
        // Waiting for each answer would take count × 16.7 ms.
        EXPECT_LT(Clock::now() - start, kExchange * s.count / 2);
        int want = 0;
        for (int i = 0; i < s.count; i += 2)
            want |= 1 << i;
        EXPECT_EQ(s.read(), want);
        for (int i = 0; i < s.count; ++i)
            expected.push_back(std::string(s.logged) + " " + std::to_string(s.first + i) + " " +
                               (i % 2 == 0 ? "1" : "0"));
        expected.push_back(std::string(s.logged).replace(std::string(s.logged).find("SINGLE_WRITE"), 12, "MULTI_READ"));
    }
    EXPECT_EQ(log_entries(log()), expected);
}

// A lost or garbled answer to a switch is passed over: the read after it takes
// its own answer, never the switch's.
TEST_P(Qm5810LineUse, AReadAfterASwitchWhoseAnswerIsLostGetsItsOwnAnswer)
{
    const struct {
        const char *control;
        int port;
        int mask;
    } cases[] = {{"drop 1", 2, 0x02}, {"corrupt 1", 3, 0x06}, {"garbage", 4, 0x0E}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.control);
        emulator_->send(c.control);
        emulator_->state();
        testing::internal::CaptureStderr();
        EXPECT_EQ(MC_API_USB_SINGLE_WRITE(static_cast<uint8_t>(c.port), 1), 0);
        EXPECT_EQ(MC_API_USB_MULTI_READ(), c.mask);
        testing::internal::GetCapturedStderr();
    }
    EXPECT_EQ(MC_API_EXT_GPIO_SINGLE_READ(0), 0);
}

TEST_P(Qm5810LineUse, ABoardOfTheOtherKindIsSentNothingButHello)
{
    MC_API_CLOSEPORT_5810();
    const std::string other_log = tmp_.path() + "/other.log";
    EmulatorProcess other(QM5610_EMULATOR, {"--instant", "--log", other_log});
    ASSERT_EQ(MC_API_INITPORT_5810(other.path().c_str()), 55);
    testing::internal::CaptureStderr();
    char firmware[50] = {};
    EXPECT_EQ(MC_FIRMWARE_VERSION(firmware), qm::kOtherBoard);
    EXPECT_EQ(MC_API_USB_SINGLE_WRITE(4, 1), -1);
    EXPECT_EQ(MC_API_USB_MULTI_READ(), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "libQM5810: a QM5610 answers on " + other.path() + ", not a QM5810; not using it\n");
    qm_link_state state;
    qm_link_state_prepare(&state);
    EXPECT_EQ(QM5810_LINK_STATE(&state), QM_LINK_STATE_FILLED);
    EXPECT_EQ(state.state, QM_LINK_NOT_ANSWERING) << "back but not answering: the port is there, no QM5810 on it";
    EXPECT_EQ(state.failed, 3u);
    EXPECT_EQ(state.switches_failed, 1u) << "the two reads changed nothing";
    other.state();
    // The QM5610 logs its HELLO as the open that sends it.
    EXPECT_EQ(log_entries(other_log), std::vector<std::string>{"MC_API_INITPORT"});
}

TEST_P(Qm5810LineUse, ASilentBoardIsWaitedOnForAtMostOneBoundACallAndThenNotAtAll)
{
    emulator_->send("silent on");
    emulator_->state();
    testing::internal::CaptureStderr();
    for (int i = 0; i < 2; ++i) {
        const auto start = Clock::now();
        EXPECT_EQ(MC_API_USB_MULTI_READ(), -1);
        EXPECT_GE(Clock::now() - start, kReadBound - 2ms);
        EXPECT_LT(Clock::now() - start, 3 * kReadBound);
    }
    // Waiting a bound at each of these would take over 2 s.
    const auto start = Clock::now();
    for (int i = 0; i < 25; ++i) {
        EXPECT_EQ(MC_API_EXT_GPIO_MULTI_READ(), -1);
        EXPECT_EQ(MC_API_USB_SINGLE_WRITE(static_cast<uint8_t>(2 + i % 7), 1), -1);
    }
    EXPECT_LT(Clock::now() - start, 4 * kReadBound);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "libQM5810: no answer from the board on " + emulator_->path() + " (is it powered and connected?)\n");
}

TEST_P(Qm5810LineUse, MissedAnswersOfSwitchesAloneMakeTheBoardSilent)
{
    emulator_->send("silent on");
    emulator_->state();
    testing::internal::CaptureStderr();
    int result = 0;
    const auto start = Clock::now();
    for (int i = 0; i < 20 && result == 0; ++i) {
        result = MC_API_USB_SINGLE_WRITE(3, i % 2);
        std::this_thread::sleep_for(kReadBound / 2);
    }
    EXPECT_EQ(result, -1);
    EXPECT_LT(Clock::now() - start, 10 * kReadBound);
    testing::internal::GetCapturedStderr();
}

TEST_P(Qm5810LineUse, ABoardThatAnswersAgainIsUsedAgainAndHadTheSwitchesMeanwhile)
{
    emulator_->send("silent on");
    emulator_->state();
    testing::internal::CaptureStderr();
    EXPECT_EQ(MC_API_VCC12_MULTI_READ(), -1);
    EXPECT_EQ(MC_API_VCC12_MULTI_READ(), -1);
    EXPECT_EQ(MC_API_VCC12_SINGLE_WRITE(2, 1), -1);
    // The switch must reach the board while it is still silent.
    for (const auto until = Clock::now() + 2s; log_entries(log()).size() < 3 && Clock::now() < until;)
        std::this_thread::sleep_for(1ms);
    emulator_->send("silent off");
    emulator_->state();
    int mask = -1;
    const auto start = Clock::now();
    while (mask == -1 && Clock::now() - start < 2s) {
        mask = MC_API_VCC12_MULTI_READ();
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(mask, 0x02);
    // The probe asks at most once a second and its answer takes 16 ms.
    EXPECT_LT(Clock::now() - start, 2s);
    EXPECT_EQ(MC_API_VCC12_SINGLE_WRITE(3, 1), 0);
    EXPECT_EQ(MC_API_VCC12_MULTI_READ(), 0x06);
    testing::internal::GetCapturedStderr();
    const auto entries = log_entries(log());
    EXPECT_NE(std::find(entries.begin(), entries.end(), "HELLO"), entries.end()) << "the probe";
}

TEST_P(Qm5810LineUse, CloseLetsSwitchesStillOnTheirWayReachTheBoard)
{
    for (int port = 2; port <= 8; ++port)
        EXPECT_EQ(MC_API_USB_SINGLE_WRITE(static_cast<uint8_t>(port), 1), 0);
    MC_API_CLOSEPORT_5810();
    EXPECT_EQ(emulator_->state().substr(0, 12), "usb=01111111");
}

TEST_P(Qm5810LineUse, AnAnswerThatWaitedOnTheLinePastItsBoundIsNoMiss)
{
    testing::internal::CaptureStderr();
    EXPECT_EQ(MC_API_USB_SINGLE_WRITE(7, 1), 0);
    std::this_thread::sleep_for(3 * kReadBound);
    EXPECT_EQ(MC_API_USB_MULTI_READ(), 0x40);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// A status read posted now and taken later, after other requests: its own
// bank's mask, once; lost or damaged, asked once more when it is taken.
TEST_P(Qm5810LineUse, APostedReadIsTakenLaterOnceWithItsOwnBanksMask)
{
    const int usb = static_cast<int>(qm::qm5810::Bank::Usb);
    const int vcc12 = static_cast<int>(qm::qm5810::Bank::Vcc12);
    EXPECT_EQ(MC_API_USB_SINGLE_WRITE(3, 1), 0);
    const int64_t usb_read = QM5810_POST_READ(usb);
    EXPECT_EQ(MC_API_VCC12_SINGLE_WRITE(2, 1), 0);
    const int64_t vcc12_read = QM5810_POST_READ(vcc12);
    ASSERT_GT(usb_read, 0);
    ASSERT_GT(vcc12_read, usb_read);
    EXPECT_EQ(QM5810_TAKE_READ(usb_read, 0), qm::qm5810::kReadNotIn) << "its answer is some 30 ms away";
    std::this_thread::sleep_for(3 * kReadBound);
    EXPECT_EQ(QM5810_TAKE_READ(vcc12_read, 0), 0x02);
    EXPECT_EQ(QM5810_TAKE_READ(usb_read, 0), 0x04);
    for (const int64_t none : {usb_read, vcc12_read, int64_t{0}, int64_t{-5}, vcc12_read + 1000})
        EXPECT_EQ(QM5810_TAKE_READ(none, 1), qm::kFailedRead) << none;
    for (const int bank : {-1, 4})
        EXPECT_EQ(QM5810_POST_READ(bank), -1) << bank;

    // Waiting, it is there within the read's own bound.
    const auto start = Clock::now();
    EXPECT_EQ(QM5810_TAKE_READ(QM5810_POST_READ(usb), 1), 0x04);
    EXPECT_LT(Clock::now() - start, kReadBound);

    for (const char *fault : {"drop 1", "corrupt 1"}) {
        SCOPED_TRACE(fault);
        emulator_->send(fault);
        emulator_->state();
        testing::internal::CaptureStderr();
        const int64_t read = QM5810_POST_READ(usb);
        std::this_thread::sleep_for(3 * kReadBound);
        EXPECT_EQ(QM5810_TAKE_READ(read, 0), qm::qm5810::kReadNotIn) << "asked again, not waited for";
        EXPECT_EQ(QM5810_TAKE_READ(read, 1), 0x04);
        testing::internal::GetCapturedStderr();
    }
    const auto logged = log_entries(log());
    const auto reads = std::count(logged.begin(), logged.end(), "MC_API_USB_MULTI_READ");
    EXPECT_EQ(reads, 2 + 2 * 2);

    // Closed and opened again: what was posted before is gone.
    const int64_t before = QM5810_POST_READ(usb);
    ASSERT_GT(before, 0);
    MC_API_CLOSEPORT_5810();
    EXPECT_EQ(QM5810_TAKE_READ(before, 1), qm::kFailedRead);
    EXPECT_EQ(QM5810_POST_READ(usb), -1) << "no port";
    ASSERT_EQ(MC_API_INITPORT_5810(emulator_->path().c_str()), 55);
    char firmware[50] = {};
    ASSERT_GE(MC_FIRMWARE_VERSION(firmware), 0);
    EXPECT_EQ(QM5810_TAKE_READ(before, 1), qm::kFailedRead);
    EXPECT_EQ(QM5810_TAKE_READ(QM5810_POST_READ(usb), 1), 0x04);
}

// Answers posted and not taken are kept, once their requests are off the
// line, up to a line's worth: one more pushes the oldest out, and its ticket
// then gives the failure. Here the newest is taken, and the 17 before it kept.
TEST_P(Qm5810LineUse, AReadPostedAndNeverTakenMakesRoomForTheNewestWhenTheKeptAnswersAreFull)
{
    const int gpio = static_cast<int>(qm::qm5810::Bank::Gpio);
    EXPECT_EQ(MC_API_EXT_GPIO_SINGLE_WRITE(5, 1), 0);
    std::vector<int64_t> tickets;
    for (int i = 0; i < 18; ++i)
        tickets.push_back(QM5810_POST_READ(gpio));
    EXPECT_EQ(QM5810_TAKE_READ(tickets.back(), 1), 0x20);
    EXPECT_EQ(QM5810_TAKE_READ(tickets.front(), 1), qm::kFailedRead) << "the oldest made room";
    for (std::size_t i = 1; i + 1 < tickets.size(); ++i)
        EXPECT_EQ(QM5810_TAKE_READ(tickets[i], 0), 0x20) << i;
}

// An 8 ms latency timer hands each answer over up to 8 ms after its last byte
// came: a late remainder, still within the bound with room for a loaded machine.
INSTANTIATE_TEST_SUITE_P(Delivery, Qm5810LineUse,
                         ::testing::Values(std::vector<std::string>{}, std::vector<std::string>{"--chunk", "8"}),
                         [](const auto &delivery) { return delivery.param.empty() ? "ByteByByte" : "InChunksOf8ms"; });
