// The emulators as programs: options, control lines, state file, link, log
// format and pacing, spoken to through our protocol directly.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <thread>
#include <unistd.h>

#include "board_link.h"
#include "emulator_process.h"
#include "net_line.h"

using namespace std::chrono_literals;
using qm::proto::Answer;
using qm::proto::BoardLink;
using qm::proto::Command;
using qm::proto::Outcome;
using qm::proto::Refusal;
using qm::test::EmulatorProcess;
using Clock = std::chrono::steady_clock;

namespace {

std::string text_of(const Answer &a) { return std::string(a.payload.begin(), a.payload.end()); }

// Lets a test write the arguments in braces, as in {3, 1}; the bytes live until the link's call
// has returned.
Answer call(BoardLink &link, Command c, std::initializer_list<uint8_t> args = {})
{
    const qm::proto::Bytes bytes(args);
    return link.call(c, bytes);
}

std::string read_file(const std::string &path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

TEST(Emulator, VersionTextsAreSettableUpTo49Characters)
{
    const std::string longest(49, 'v');
    EmulatorProcess emu(QM5610_EMULATOR, {"--instant", "--fw", "first"});
    BoardLink link("test", 115200);
    ASSERT_TRUE(link.open(emu.path()));
    EXPECT_EQ(text_of(call(link, Command::FirmwareVersion)), "first");
    emu.send("fw " + longest);
    emu.send("api with spaces inside");
    // Control lines go through a pipe and requests through the terminal, so a request could
    // overtake them. The answer to "state" proves that both texts are set before they are read
    // back.
    emu.state();
    EXPECT_EQ(text_of(call(link, Command::FirmwareVersion)), longest);
    EXPECT_EQ(text_of(call(link, Command::ApiVersion)), "with spaces inside");
    emu.send("fw " + longest + "x"); // too long: refused, text kept
    emu.state();
    EXPECT_EQ(text_of(call(link, Command::FirmwareVersion)), longest);

    // The same limit holds on the command line, where it stops the start: no path is printed and
    // the exit status is 2.
    EmulatorProcess refused(QM5610_EMULATOR, {"--api", longest + "x"});
    EXPECT_EQ(refused.path(), "");
    EXPECT_EQ(refused.wait_exit(), 2);
}

// At the line rate, an answer of any length is read whole before its deadline,
// also when the line hands it over in bursts, as an adapter does.
TEST(Emulator, AnswersOfEveryLengthComeThroughTheLinkBeforeTheirDeadline)
{
    const std::string longest(qm::proto::kMaxText, 'v');
    const struct {
        const char *what;
        std::vector<std::string> args;
        Command command;
        Outcome outcome;
        std::string text;
    } cases[] = {
        {"an empty text", {"--fw", ""}, Command::FirmwareVersion, Outcome::Ok, ""},
        {"a one-character text", {"--api", "7"}, Command::ApiVersion, Outcome::Ok, "7"},
        {"the longest text", {"--fw", longest}, Command::FirmwareVersion, Outcome::Ok, longest},
        {"the longest text in bursts",
         {"--fw", longest, "--chunk", "20"},
         Command::FirmwareVersion,
         Outcome::Ok,
         longest},
        {"a byte", {}, Command::UsbRead, Outcome::Ok, ""},
        {"a refusal", {}, Command::NearSensor, Outcome::Refused, ""},
        {"a refusal in bursts", {"--chunk", "20"}, Command::NearSensor, Outcome::Refused, ""},
    };
    for (const auto &c : cases) {
        // No --instant here: the answers are paced at the line rate, which is what makes the
        // deadline a real test.
        std::vector<std::string> args{"--no-state"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        EmulatorProcess emu(QM5810_EMULATOR, args);
        BoardLink link("test", 9600);
        ASSERT_TRUE(link.open(emu.path())) << c.what;
        // A first exchange shows the link working, so the time taken below is that of the one
        // answer under test.
        ASSERT_TRUE(call(link, Command::Hello).ok()) << c.what;
        const auto start = Clock::now();
        const Answer a = call(link, c.command);
        const auto took = Clock::now() - start;
        EXPECT_EQ(a.outcome, c.outcome) << c.what;
        // The answer to UsbRead is a byte of levels and not a text, so its content is left out of
        // the comparison. The refusals are compared, with an empty text.
        if (c.command != Command::UsbRead) {
            EXPECT_EQ(text_of(a), c.text) << c.what;
        }
        // The limit is the wait that the protocol code itself works out for this command at 9600
        // baud.
        EXPECT_LT(took, qm::proto::answer_wait(c.command, 9600)) << c.what;
    }
}

TEST(Emulator, DefaultVersionTextsFitWhatTheWindowShows)
{
    // qm5810_testap shows the first 22 characters of the firmware text.
    constexpr std::size_t kShown = 22;
    const struct {
        const char *program;
        std::vector<std::string> args;
        unsigned baud;
    } emulators[] = {{QM5810_EMULATOR, {"--instant", "--no-state"}, 9600}, {QM5610_EMULATOR, {"--instant"}, 115200}};
    for (const auto &e : emulators) {
        EmulatorProcess emu(e.program, e.args);
        BoardLink link("test", e.baud);
        ASSERT_TRUE(link.open(emu.path())) << e.program;
        // Both texts must be there and fit: an empty one would pass the length check alone.
        for (const Command c : {Command::FirmwareVersion, Command::ApiVersion}) {
            const std::string text = text_of(call(link, c));
            EXPECT_FALSE(text.empty()) << e.program;
            EXPECT_LE(text.size(), kShown) << e.program << ": " << text;
        }
    }
}

TEST(Emulator, SensorIsSteadyUnlessHeldOrDrifting)
{
    EmulatorProcess steady(QM5610_EMULATOR, {"--instant"});
    BoardLink link("test", 115200);
    ASSERT_TRUE(link.open(steady.path()));
    // Holds the link by reference, so the same function reads the second emulator once the link
    // has been opened on it.
    auto reading = [&] { return call(link, Command::NearSensor).payload; };
    EXPECT_EQ(reading(), qm::proto::Bytes{180});
    // As long as the pause in the drifting part below, so the same span that must show a change
    // there must show none here.
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(reading(), qm::proto::Bytes{180});
    EXPECT_NE(steady.state().find("sensor=180"), std::string::npos);
    steady.send("sensor 7");
    // Waits until the control line has been taken; without it the reading could still be the old
    // 180.
    steady.state();
    EXPECT_EQ(reading(), qm::proto::Bytes{7});
    steady.send("sensor auto");
    steady.state();
    EXPECT_EQ(reading(), qm::proto::Bytes{180});
    link.close();

    // Drifting, it moves fastest at the start: a second and a half moves it by tens.
    EmulatorProcess drifting(QM5610_EMULATOR, {"--instant", "--sensor-drift"});
    ASSERT_TRUE(link.open(drifting.path()));
    const auto first = reading();
    std::this_thread::sleep_for(1500ms);
    const auto later = reading();
    // Both sizes are checked with ASSERT because the loop below reads element 0, which an
    // unanswered call would not have.
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(later.size(), 1u);
    EXPECT_NE(first, later);
    for (const uint8_t v : {first[0], later[0]}) {
        EXPECT_GE(v, 28);
        EXPECT_LE(v, 228);
    }

    // The option is refused for this board, which has no near sensor: the next test gets
    // UnknownCommand for the same reading.
    EmulatorProcess qm5810(QM5810_EMULATOR, {"--sensor-drift"});
    EXPECT_EQ(qm5810.path(), "");
    EXPECT_EQ(qm5810.wait_exit(), 2);
}

TEST(Emulator, RefusesWhatTheBoardDoesNotHaveOrDo)
{
    EmulatorProcess emu(QM5810_EMULATOR, {"--instant", "--no-state"});
    BoardLink link("test", 9600);
    ASSERT_TRUE(link.open(emu.path()));
    struct Case {
        Command command;
        qm::proto::Bytes args;
        Refusal reason;
    };
    // One case or more for each kind of refusal: a command this board lacks, a number outside its
    // range, and a switch request {2} that names its port but not the level.
    const Case cases[] = {
        {Command::NearSensor, {}, Refusal::UnknownCommand},    {Command::UsbWrite, {9, 1}, Refusal::BadArgument},
        {Command::Vcc12Default, {3, 1}, Refusal::BadArgument}, {Command::GpioReadLine, {8}, Refusal::BadArgument},
        {Command::UsbWrite, {2}, Refusal::BadLength},
    };
    for (const auto &c : cases) {
        const Answer a = link.call(c.command, c.args);
        EXPECT_EQ(a.outcome, Outcome::Refused) << static_cast<int>(c.command);
        EXPECT_EQ(a.reason, c.reason) << static_cast<int>(c.command);
    }
    // After five refusals the board must still answer a proper request, and with its own id.
    EXPECT_EQ(call(link, Command::Hello).payload, qm::proto::Bytes{qm::proto::kBoardIdQM5810});
}

TEST(Emulator, StoredDefaultsSurviveARestartAndSetTheOutputsAtStart)
{
    qm::test::TempDir tmp;
    // The directory "nested" does not exist yet, so the emulator has to make it before it can
    // store anything.
    const std::string state = tmp.path() + "/nested/defaults";
    {
        // The block ends this emulator before the file is read and the second one started: its
        // destructor sends "quit" and waits for the exit.
        EmulatorProcess emu(QM5810_EMULATOR, {"--instant", "--state", state});
        EXPECT_EQ(emu.state(),
                  "usb=00000000 vcc12=000 vcc24=00 vcc12_default=000 vcc24_default=00 gpio=00000000 overrun=0");
        BoardLink link("test", 9600);
        ASSERT_TRUE(link.open(emu.path()));
        EXPECT_TRUE(call(link, Command::Vcc12Default, {1, 1}).ok());
        EXPECT_TRUE(call(link, Command::Vcc24Default, {0, 1}).ok());
    }
    // Outputs count from 0 and are written from the left: {1, 1} on the three of vcc12 gives 010,
    // and {0, 1} on the two of vcc24 gives 10.
    EXPECT_EQ(read_file(state), "vcc12_default=010 vcc24_default=10\n");
    EmulatorProcess again(QM5810_EMULATOR, {"--instant", "--state", state});
    // The first emulator began with vcc12=000; this one has 010 and 10 on the outputs themselves
    // without a request having been sent.
    EXPECT_EQ(again.state(),
              "usb=00000000 vcc12=010 vcc24=10 vcc12_default=010 vcc24_default=10 gpio=00000000 overrun=0");
}

TEST(Emulator, AStoreThatCannotBeWrittenIsRefused)
{
    // No directory can be made under /proc, whoever runs the test, so the store fails for root as
    // well.
    EmulatorProcess emu(QM5810_EMULATOR, {"--instant", "--state", "/proc/qm5810-cannot-write/defaults"});
    BoardLink link("test", 9600);
    ASSERT_TRUE(link.open(emu.path()));
    const Answer a = call(link, Command::Vcc12Default, {0, 1});
    EXPECT_EQ(a.outcome, Outcome::Refused);
    EXPECT_EQ(a.reason, Refusal::StoreFailed);
    // The refused default must not show in the state either, or the board would claim a level that
    // it will not have after a restart.
    EXPECT_EQ(emu.state(),
              "usb=00000000 vcc12=000 vcc24=00 vcc12_default=000 vcc24_default=00 gpio=00000000 overrun=0");
}

TEST(Emulator, HangupAndBackMakeANewLineAndKeepTheLinkOnIt)
{
    qm::test::TempDir tmp;
    const std::string link_path = tmp.path() + "/board";
    EmulatorProcess emu(QM5810_EMULATOR, {"--instant", "--no-state", "--link", link_path});
    // readlink adds no terminating zero. The array is zeroed and one byte held back, so the target
    // always ends in one.
    char target[64] = {};
    ASSERT_GT(::readlink(link_path.c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(std::string(target), emu.path());

    BoardLink link("test", 9600);
    ASSERT_TRUE(link.open(link_path));
    EXPECT_TRUE(call(link, Command::UsbWrite, {3, 1}).ok());
    emu.send("hangup");
    // The control lines still work while the board's line is down, so state() can prove the hangup
    // done before the next call.
    emu.state();
    testing::internal::CaptureStderr();
    EXPECT_EQ(call(link, Command::UsbRead).outcome, Outcome::NotOpen);
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(link.is_open());
    EXPECT_NE(::access(link_path.c_str(), F_OK), 0) << "no link to a line that is gone";

    emu.send("back");
    // "back" prints the new terminal's path. It has to be read here, as the next read_line would
    // otherwise get it in place of its own answer.
    const std::string fresh = emu.read_line();
    ASSERT_FALSE(fresh.empty());
    // Cleared again because the new path may be shorter than the old one, whose end would then be
    // left standing behind it.
    std::fill(std::begin(target), std::end(target), '\0');
    ASSERT_GT(::readlink(link_path.c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(std::string(target), fresh);
    ASSERT_TRUE(link.open(link_path));
    // USB ports count from 1 here: port 3, switched on before the hangup, is bit 2, so 1 << 2 =
    // 0x04.
    EXPECT_EQ(call(link, Command::UsbRead).payload, qm::proto::Bytes{0x04}) << "the board kept its levels";
    emu.send("quit");
    EXPECT_EQ(emu.wait_exit(), 0);
    EXPECT_NE(::access(link_path.c_str(), F_OK), 0) << "the link goes with the emulator";
}

namespace {

// One exchange over a network line, as the libraries' link would make it.
std::optional<qm::proto::Frame> exchange(qm::net::NetLine &line, Command command)
{
    const auto frame = qm::proto::encode_frame({static_cast<uint8_t>(command), 7, {}});
    if (line.write_all(frame, Clock::now() + 1s) != qm::net::Io::Ok)
        return std::nullopt;
    qm::proto::FrameReader reader;
    uint8_t buf[64];
    const auto until = Clock::now() + 2s;
    // An answer may arrive in pieces, so the reader keeps its state from one read to the next and
    // gives a frame at its last byte. Bytes behind that frame in the same read are dropped.
    for (std::size_t n = 0; line.read_some(buf, until, n) == qm::net::Io::Ok;)
        for (std::size_t i = 0; i < n; ++i)
            if (auto answer = reader.push(buf[i]))
                return answer;
    return std::nullopt;
}

// The line is opened only if the name parses; in either failure the reason is left in why.
bool connect(qm::net::NetLine &line, const std::string &name, std::string &why)
{
    qm::net::Address address;
    return qm::net::parse_address(name, address, why) && line.open(address, name, 9600, Clock::now() + 2s, why);
}

} // namespace

TEST(Emulator, ListensOnLoopbackForOneClientAtATimeAndRefusesASecondInOneLine)
{
    // Port 0 lets the system pick a free one, so tests running side by side do not collide. The
    // printed name carries the port that was picked.
    EmulatorProcess emu(QM5810_EMULATOR, {"--instant", "--no-state", "--listen", "0"});
    const std::string name = emu.path();
    ASSERT_EQ(name.rfind("tcp://127.0.0.1:", 0), 0u) << name;
    qm::net::NetLine first;
    std::string why;
    ASSERT_TRUE(connect(first, name, why)) << why;
    auto hello = exchange(first, Command::Hello);
    ASSERT_TRUE(hello);
    EXPECT_EQ(hello->sequence, 7);

    // The refusal may come after a raw open's short look for it: then the first exchange meets it.
    qm::net::NetLine second;
    if (connect(second, name, why)) {
        EXPECT_FALSE(exchange(second, Command::Hello));
        EXPECT_EQ(second.lost(), "in use by another client");
    } else {
        EXPECT_EQ(why, "cannot open " + name + ": in use by another client");
    }
    EXPECT_TRUE(exchange(first, Command::Hello)) << "the first client is unharmed";

    first.close();
    // The emulator may need a moment to notice that the first client has left, so a refused
    // attempt is repeated up to 50 times, 20 ms apart.
    for (int i = 0; i < 50 && !connect(second, name, why); ++i)
        std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(exchange(second, Command::Hello)) << "the port is free once its client has left: " << why;

    emu.send("hangup");
    emu.state();
    std::size_t n = 0;
    uint8_t buf[8];
    EXPECT_EQ(second.read_some(buf, Clock::now() + 2s, n), qm::net::Io::Gone);
    qm::net::NetLine third;
    // While hung up the emulator no longer listens, so the system itself refuses the connection,
    // unlike the refusal of a second client above.
    EXPECT_FALSE(connect(third, name, why));
    EXPECT_NE(why.find("connection refused"), std::string::npos) << why;
    emu.send("back");
    // A terminal comes back under a new path, but a listening board must print the same name
    // again, with the port picked at the start.
    EXPECT_EQ(emu.read_line(), name) << "back on the port a client knows";
    ASSERT_TRUE(connect(third, name, why)) << why;
    EXPECT_TRUE(exchange(third, Command::Hello));
}

TEST(Emulator, ListenTakesAPortOrAnAddressAndPort)
{
    // In turn: nothing at all, no number, a port above 65535, an address without its port, a port
    // without its address, and an incomplete address.
    for (const char *bad : {"", "x", "70000", "127.0.0.1:", ":5000", "1.2.3"}) {
        EmulatorProcess emu(QM5810_EMULATOR, {"--listen", bad});
        EXPECT_EQ(emu.wait_exit(), 2) << bad;
    }
    EmulatorProcess emu(QM5610_EMULATOR, {"--instant", "--listen", "127.0.0.1:0"});
    EXPECT_EQ(emu.path().rfind("tcp://127.0.0.1:", 0), 0u) << emu.path();
}

TEST(Emulator, EndOfInputEndsItOnlyWhenAsked)
{
    // Both lose their input together and differ in the option alone. The one that should leave is
    // waited for first, so the other has had at least as long to leave wrongly.
    EmulatorProcess stays(QM5610_EMULATOR, {"--instant"});
    EmulatorProcess leaves(QM5610_EMULATOR, {"--instant", "--exit-on-eof"});
    stays.close_stdin();
    leaves.close_stdin();
    EXPECT_EQ(leaves.wait_exit(), 0);
    // Here -1 is the wanted result: still running after 300 ms. The exchange below shows that it
    // also still serves its line.
    EXPECT_EQ(stays.wait_exit(300ms), -1);
    BoardLink link("test", 115200);
    ASSERT_TRUE(link.open(stays.path()));
    EXPECT_TRUE(call(link, Command::Hello).ok());
}

TEST(Emulator, LogsEveryRequestOnOneTimestampedLine)
{
    qm::test::TempDir tmp;
    const std::string log = tmp.path() + "/log";
    EmulatorProcess emu(QM5810_EMULATOR, {"--instant", "--no-state", "--log", log});
    BoardLink link("test", 9600);
    ASSERT_TRUE(link.open(emu.path()));
    // Silent, the board takes requests but does not answer them, which separates what is logged
    // from what is answered.
    emu.send("silent on");
    emu.state();
    testing::internal::CaptureStderr();
    call(link, Command::UsbWrite, {4, 1}); // logged though not answered
    testing::internal::GetCapturedStderr();
    emu.send("silent off");
    emu.state();
    call(link, Command::Vcc12Default, {2, 0});
    call(link, Command::GpioReadLine, {7});
    call(link, Command::FirmwareVersion);
    emu.send("quit");
    // The log is read after the exit, when nothing more can be added to it.
    EXPECT_EQ(emu.wait_exit(), 0);
    const auto lines = qm::test::read_lines(log);
    // The unanswered switch is a level set, so it is sent once more.
    const std::vector<std::string> entries = {"MC_API_USB_SINGLE_WRITE 4 1", "MC_API_USB_SINGLE_WRITE 4 1",
                                              "MC_API_VCC12_SET_DEFAULT 2 0", "MC_API_EXT_GPIO_SINGLE_READ 7",
                                              "MC_FIRMWARE_VERSION"};
    ASSERT_EQ(lines.size(), entries.size());
    // Group 1 is the time with exactly six decimals, group 2 the operation with its decimal
    // arguments. An extra space or trailing text makes the match fail.
    const std::regex format(R"(^(\d+\.\d{6}) ([A-Za-z0-9_]+( \d+)*)$)");
    double before = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(lines[i], m, format)) << lines[i];
        EXPECT_EQ(m[2].str(), entries[i]);
        const double t = std::stod(m[1].str());
        // Two requests may carry the same time, but none an earlier one than the line before it.
        EXPECT_GE(t, before);
        before = t;
    }
}

// Paced, a 49-character text takes 7 + 56 bytes of 10 bits at 9600 baud: 65.6 ms.
// With --chunk the bytes that have come are handed over together at each tick.
TEST(Emulator, PacesAnswersAtTheLineRateAndHandsThemOverInChunks)
{
    // 63 ms sits just under the 65.6 ms of the paced exchange. The answer alone is 56 bytes, so
    // even one byte per read stays within 63 reads. With --chunk and --instant the whole answer is
    // ready at one tick and comes in one read.
    const struct {
        std::vector<std::string> args;
        std::chrono::milliseconds at_least;
        std::size_t most_reads;
    } cases[] = {
        {{}, 63ms, 63},
        {{"--chunk", "20"}, 63ms, 4}, // ticks at 20, 40, 60 and 80 ms
        {{"--chunk", "20", "--instant"}, 0ms, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args.empty() ? "paced" : c.args[0] + " " + c.args[1] + (c.args.size() > 2 ? " instant" : ""));
        std::vector<std::string> args{"--no-state", "--fw", std::string(49, 'f')};
        args.insert(args.end(), c.args.begin(), c.args.end());
        EmulatorProcess emu(QM5810_EMULATOR, args);
        // The serial line is used directly, without a BoardLink, so that the test can count the
        // single reads.
        qm::serial::SerialLine line;
        std::string why;
        ASSERT_TRUE(line.open(emu.path(), 9600, why)) << why;
        const auto request = qm::proto::encode_frame({static_cast<uint8_t>(Command::FirmwareVersion), 1, {}});
        const auto start = Clock::now();
        ASSERT_EQ(line.write_all(request, start + 1s), qm::serial::Io::Ok);
        qm::proto::FrameReader reader;
        std::optional<qm::proto::Frame> got;
        // Larger than the 56 bytes of the answer, so a burst is not split by the buffer and
        // counted twice.
        uint8_t buf[64];
        std::size_t n = 0, reads = 0;
        // Each successful read counts as one hand-over. The loop ends at the first whole frame,
        // when the line fails, or 5 s after the start.
        while (!got && line.read_some(buf, start + 5s, n) == qm::serial::Io::Ok) {
            ++reads;
            for (std::size_t i = 0; i < n && !got; ++i)
                got = reader.push(buf[i]);
        }
        const auto took = Clock::now() - start;
        ASSERT_TRUE(got);
        EXPECT_EQ(got->payload, qm::proto::Bytes(49, 'f'));
        EXPECT_GE(took, c.at_least);
        EXPECT_LT(took, 3s);
        EXPECT_LE(reads, c.most_reads);
    }
}
