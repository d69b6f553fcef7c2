// The emulators under abuse: a flood at pseudo-terminal speed, a state file
// that cannot be written or is damaged, huge control lines, a standard error
// nobody reads, and their command line.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "board_link.h"
#include "emulator_process.h"

using namespace std::chrono_literals;
using qm::proto::BoardLink;
using qm::proto::Command;
using qm::test::EmulatorProcess;
using qm::test::log_entries;
using Clock = std::chrono::steady_clock;

namespace {

// Everything the emulator said on standard error, read from a pipe.
class StderrPipe {
public:
    // Both ends are close-on-exec, so a child keeps just the copy that the spawn puts on its
    // descriptor 2. If pipe2 fails both stay -1, and the emulator then inherits the test's own
    // standard error.
    StderrPipe()
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) == 0) {
            read_ = fds[0];
            write_ = fds[1];
        }
    }
    ~StderrPipe()
    {
        close_write();
        if (read_ >= 0)
            ::close(read_);
    }
    int write_end() const { return write_; }
    // Call it once the emulator has been started: while the test still holds a write end, the
    // reader sees no end of file, even after the emulator has gone. The -1 lets the destructor
    // call it again.
    void close_write()
    {
        if (write_ >= 0)
            ::close(write_);
        write_ = -1;
    }
    // Waits up to the given time for the first bytes, then takes 100 ms without more as the end,
    // because a running emulator holds the pipe open and no end of file comes. What it returns has
    // left the pipe, so a second call gives newer text only.
    std::string read_all(std::chrono::milliseconds wait = 500ms)
    {
        std::string text;
        char buf[65536];
        pollfd p{read_, POLLIN, 0};
        while (::poll(&p, 1, static_cast<int>(wait.count())) > 0) {
            const ssize_t n = ::read(read_, buf, sizeof buf);
            if (n <= 0)
                break;
            text.append(buf, static_cast<std::size_t>(n));
            wait = 100ms;
        }
        return text;
    }

private:
    int read_ = -1;
    int write_ = -1;
};

int count_lines(const std::string &text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

} // namespace

TEST(EmulatorFaults, AFloodOverrunsTheReceiveFifoAndTheBoardAnswersSoonAfter)
{
    qm::test::TempDir tmp;
    const std::string log = tmp.path() + "/requests.log";
    EmulatorProcess emu(QM5810_EMULATOR, {"--no-state", "--log", log});
    // Non-blocking, so that a full terminal makes write fail at once and the loop below can keep
    // its 5 s limit.
    const int fd = ::open(emu.path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // In raw mode the terminal layer passes the frames' bytes unchanged and echoes none; in cooked
    // mode it would act on some byte values.
    termios t{};
    ::tcgetattr(fd, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(fd, TCSANOW, &t);
    // 700 KB of well-formed requests, as fast as the pseudo-terminal takes them.
    const qm::proto::Bytes hello = qm::proto::encode_frame({static_cast<uint8_t>(Command::UsbRead), 1, {}});
    qm::proto::Bytes flood;
    // Whole frames are appended, so the flood ends on a frame boundary, at or just past 700,000
    // bytes.
    while (flood.size() < 700'000)
        flood.insert(flood.end(), hello.begin(), hello.end());
    std::size_t sent = 0;
    for (const auto end = Clock::now() + 5s; sent < flood.size() && Clock::now() < end;) {
        const ssize_t n = ::write(fd, flood.data() + sent, flood.size() - sent);
        if (n > 0)
            sent += static_cast<std::size_t>(n);
        else
            std::this_thread::sleep_for(1ms);
    }
    ::close(fd);
    EXPECT_EQ(sent, flood.size());

    // The FIFO's worth of requests is answered at 9600 baud (4096 bytes: 4.3 s), then a
    // proper request is answered: not minutes later.
    BoardLink link("test", 9600);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(link.open(emu.path()));
    const auto start = Clock::now();
    bool answered = false;
    // Calls may fail while the board is still busy with the flood, so a failed one is repeated.
    // The 8 s are checked before a call, not during it, so the last call may end a little later.
    while (!answered && Clock::now() - start < 8s) {
        answered = link.call(Command::Hello).ok();
        if (!answered)
            std::this_thread::sleep_for(50ms);
    }
    link.close();
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(answered) << "no answer 8 s after the flood";

    const std::string state = emu.state();
    const auto at = state.find(" overrun=");
    ASSERT_NE(at, std::string::npos) << state;
    // " overrun=" is 9 characters long, so the number starts at + 9, and stol stops at the first
    // character that is not a digit.
    const long overrun = std::stol(state.substr(at + 9));
    EXPECT_GT(overrun, 600'000) << state;
    const auto entries = log_entries(log);
    const auto overrun_entries =
        std::count_if(entries.begin(), entries.end(), [](const std::string &e) { return e.rfind("overrun ", 0) == 0; });
    EXPECT_GE(overrun_entries, 1);
    // The loss may be spread over several log entries, each with its own count after the 8
    // characters of "overrun ", so it is their sum that must match the state line.
    long logged = 0;
    for (const auto &e : entries)
        if (e.rfind("overrun ", 0) == 0)
            logged += std::stol(e.substr(8));
    EXPECT_EQ(logged, overrun) << "the log counts every lost byte";
    // An empty request is 7 bytes, so about 100,000 were sent and 4096 / 7 = 585 fit the FIFO. The
    // limit of 1000 leaves room for those taken while the flood was still coming in.
    const auto reads = std::count(entries.begin(), entries.end(), "MC_API_USB_MULTI_READ");
    EXPECT_LT(reads, 1000) << "only what the FIFO held was answered";
}

TEST(EmulatorFaults, AStateFileThatCannotBeReplacedLeavesNoTempFileBehind)
{
    qm::test::TempDir tmp;
    const std::string state = tmp.path() + "/defaults";
    ASSERT_EQ(::mkdir(state.c_str(), 0755), 0); // rename over a directory fails
    StderrPipe err;
    EmulatorProcess emu(QM5810_EMULATOR, {"--instant", "--state", state}, err.write_end());
    err.close_write();
    BoardLink link("test", 9600);
    ASSERT_TRUE(link.open(emu.path()));
    const uint8_t args[2] = {1, 1};
    EXPECT_EQ(link.call(Command::Vcc12Default, args).outcome, qm::proto::Outcome::Refused);
    link.close();
    // The line itself is not needed: waiting for it gives the emulator time to finish with the
    // failed store before the directory is listed.
    emu.state();
    std::vector<std::string> left;
    for (const auto &e : std::filesystem::directory_iterator(tmp.path()))
        left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"defaults"});
    EXPECT_NE(err.read_all().find("qm5810-emulator: cannot write " + state), std::string::npos);
}

TEST(EmulatorFaults, ADamagedStateFileIsSaidInOneLine)
{
    qm::test::TempDir tmp;
    const std::string state = tmp.path() + "/defaults";
    {
        // The escape ends at \x01 because w is no hex digit. Every seventh word ends a line,
        // starting with word 0; 23999 % 7 is 3, so the one good level shares the last line with
        // garbage. The block closes the stream, so the file is complete before the emulator
        // starts.
        std::ofstream out(state);
        for (int i = 0; i < 24'000; ++i)
            out << "garbage\x01word" << i << (i % 7 ? " " : "\n");
        out << "vcc12_default=101\n";
    }
    StderrPipe err;
    EmulatorProcess emu(QM5810_EMULATOR, {"--instant", "--state", state}, err.write_end());
    err.close_write();
    // These 22 characters take in the vcc12 levels: the stored 101 is applied in spite of the
    // garbage in front of it.
    EXPECT_EQ(emu.state().substr(0, 22), "usb=00000000 vcc12=101");
    const std::string said = err.read_all();
    EXPECT_EQ(count_lines(said), 1) << said.substr(0, 500);
    EXPECT_NE(said.find(": ignoring 24000 words that are not a stored level (the first: \"garbage\\x01word0\")"),
              std::string::npos)
        << said.substr(0, 500);
}

TEST(EmulatorFaults, AHugeUnknownControlLineIsEchoedCutToALine)
{
    for (const std::size_t size : {std::size_t(3000), std::size_t(16) << 20}) {
        SCOPED_TRACE(size);
        StderrPipe err;
        EmulatorProcess emu(QM5610_EMULATOR, {"--instant"}, err.write_end());
        err.close_write();
        // send makes one blocking write, and 16 MiB is more than a pipe holds, so it runs on its
        // own thread while this one collects standard error.
        std::thread writer([&] { emu.send(std::string(size, 'x') + "\x1b"); });
        std::string said;
        for (const auto end = Clock::now() + 10s; count_lines(said) < 1 && Clock::now() < end;)
            said += err.read_all(200ms);
        // Joined before state() is asked: two threads writing to the same pipe could put "state"
        // in the middle of the huge line.
        writer.join();
        EXPECT_EQ(emu.state().substr(0, 12), "usb=00000000");
        // The state line has proved the huge line taken, so a second complaint about it would turn
        // up in this last read.
        said += err.read_all(100ms);
        EXPECT_EQ(count_lines(said), 1) << said.substr(0, 300);
        EXPECT_LT(said.size(), 200u) << said.substr(0, 300);
        EXPECT_EQ(said.rfind("qm5610-emulator: ", 0), 0u) << said.substr(0, 300);
    }
}

TEST(EmulatorFaults, AStandardErrorNobodyReadsNeverStopsTheBoard)
{
    StderrPipe err; // never read until the end
    EmulatorProcess emu(QM5610_EMULATOR, {"--instant"}, err.write_end());
    err.close_write();
    // Short lines that a pipe to its standard input holds, with far more
    // complaints than a pipe from its standard error holds.
    std::string lines;
    // From "z0" to "z1999" these are 10,890 bytes with their newlines, well under the 64 KiB a
    // Linux pipe holds by default, so send does not block even if the emulator stops reading.
    for (int i = 0; i < 2000; ++i)
        lines += "z" + std::to_string(i) + "\n";
    emu.send(lines);
    EXPECT_EQ(emu.state().substr(0, 12), "usb=00000000") << "the control lines are still taken";
    BoardLink link("test", 115200);
    ASSERT_TRUE(link.open(emu.path()));
    EXPECT_TRUE(link.call(Command::Hello).ok()) << "the board still answers";
    link.close();
    const std::string said = err.read_all();
    EXPECT_GT(count_lines(said), 10);
    // The read above has made room in the pipe. One more control line gives the emulator occasion
    // to report the loss, and state() waits until that line has been taken.
    emu.send("help");
    emu.state();
    EXPECT_NE(err.read_all().find("earlier lines lost: standard error was full"), std::string::npos);
}

TEST(EmulatorFaults, TheCommandLineFollowsTheUsualConventions)
{
    // out must be the start of the first output line, so "" asks nothing of it. err may stand
    // anywhere in the text, but "" asks for complete silence.
    struct Case {
        std::vector<std::string> args;
        int status;
        const char *out; // the start of standard output
        const char *err; // a part of standard error ("" for none)
    };
    const Case cases[] = {
        {{"--version"}, 0, "qm5810-emulator (qm-board-tools) ", ""},
        {{"--help"}, 0, "usage: qm5810-emulator [options]", ""},
        {{"-h"}, 0, "usage: qm5810-emulator [options]", ""},
        {{"--bogus"}, 2, "", "qm5810-emulator: unknown option or value: --bogus\nqm5810-emulator: try "},
        {{"--instant=yes"}, 2, "", "qm5810-emulator: unknown option or value: --instant=yes\n"},
        {{"-x"}, 2, "", "qm5810-emulator: unknown option: -x\n"},
        {{"--log"}, 2, "", "qm5810-emulator: option --log needs a value\n"},
        {{"--fw=" + std::string(50, 'f')}, 2, "", "qm5810-emulator: --fw text is longer than 49 characters\n"},
        {{"extra"}, 2, "", "qm5810-emulator: unexpected argument: extra\n"},
        {{"--no-state", "--fw=joined", "--exit-on-eof"}, 0, "/dev/pts/", ""},
        {{"--no-state", "--fw", "apart", "--exit-on-eof"}, 0, "/dev/pts/", ""},
        {{"--chunk", "0"},
         2,
         "",
         "qm5810-emulator: --chunk takes a whole number of milliseconds from 1 to 255, not '0'\n"},
        {{"--chunk=256"}, 2, "", "from 1 to 255, not '256'\n"},
        {{"--chunk", "5ms"}, 2, "", "from 1 to 255, not '5ms'\n"},
        {{"--no-state", "--chunk", "16", "--exit-on-eof"}, 0, "/dev/pts/", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args[0]);
        StderrPipe err;
        EmulatorProcess emu(QM5810_EMULATOR, c.args, err.write_end());
        err.close_write();
        // The cases with --exit-on-eof start a working board, which would run on; the end of its
        // input makes it leave with status 0. A board that stayed would give -1 from wait_exit,
        // which no case expects.
        emu.close_stdin();
        EXPECT_EQ(emu.wait_exit(), c.status);
        EXPECT_EQ(emu.path().rfind(c.out, 0), 0u) << emu.path();
        const std::string said = err.read_all(100ms);
        if (*c.err)
            EXPECT_NE(said.find(c.err), std::string::npos) << said;
        else
            EXPECT_EQ(said, "");
    }
}
