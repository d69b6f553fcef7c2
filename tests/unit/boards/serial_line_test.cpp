// The serial line over a pseudo-terminal: settings, exclusive use, refusals,
// bounded reads and a vanished device.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "serial_line.h"

using namespace std::chrono_literals;
using qm::serial::Clock;
using qm::serial::Io;
using qm::serial::SerialLine;

namespace {

// Exercises the serial line class against real kernel terminals, with a pseudo-terminal's slave as
// the device and its master as the far end. Tests on the fixture open the slave by path and then
// look from the other side: settings through a second slave descriptor, bytes through the master.
// Refusals that depend on a session, a mount namespace or another user are tried in child
// processes that report by exit status. The last tests check text escaping and the search for a
// terminal's holder, the latter in a made-up process tree.
class Pty : public ::testing::Test {
protected:
    void SetUp() override
    {
        char name[128];
        ASSERT_EQ(::openpty(&master_, &keeper_, name, nullptr, nullptr), 0);
        path_ = name;
    }
    void TearDown() override
    {
        // A test that closes the master itself sets it to -1, so that a descriptor number that may
        // have been reused is not closed a second time.
        if (master_ >= 0)
            ::close(master_);
        ::close(keeper_);
    }
    int master_ = -1;
    int keeper_ = -1; // held open as the emulator does, so our close hangs nothing up
    std::string path_;
};

} // namespace

TEST_F(Pty, OpensRaw8N1AtTheRateWithoutHupclAndAboveTheStandardStreams)
{
    // The second pass opens the same path again, so the first line must have let go of the device
    // when it went out of scope.
    for (unsigned baud : {9600u, 115200u}) {
        SerialLine line;
        std::string why;
        ASSERT_TRUE(line.open(path_, baud, why)) << why;
        // Numbers 0 to 2 belong to the standard streams; a device opened there would receive
        // whatever the program prints.
        EXPECT_GE(line.fd(), 3);
        termios t{};
        // Settings belong to the terminal and not to a descriptor, so the keeper sees what open()
        // set.
        ASSERT_EQ(::tcgetattr(keeper_, &t), 0);
        // The mask includes bits that must be off: a parity bit, a second stop bit, hardware flow
        // control or HUPCL left on makes the comparison fail.
        EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | CSTOPB | CRTSCTS | HUPCL | CLOCAL | CREAD),
                  tcflag_t(CS8 | CLOCAL | CREAD));
        // With ICANON input would wait for a line end, and with ISIG a byte such as 0x03 would
        // become a signal.
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
        // IXON would swallow 0x11 and 0x13 as flow control, and ICRNL would turn 0x0d into 0x0a;
        // binary data survives neither.
        EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL), 0u);
        EXPECT_EQ(t.c_oflag & OPOST, 0u);
        EXPECT_EQ(::cfgetospeed(&t), baud == 9600 ? speed_t(B9600) : speed_t(B115200));
        const int flags = ::fcntl(line.fd(), F_GETFL);
        EXPECT_TRUE(flags & O_NONBLOCK);
        EXPECT_TRUE(::fcntl(line.fd(), F_GETFD) & FD_CLOEXEC);
    }
}

TEST_F(Pty, StaleInputIsFlushedOnOpen)
{
    ASSERT_EQ(::write(master_, "old", 3), 3);
    // Gives the bytes time to reach the slave's input queue; if they came after the flush in
    // open(), they would be read as fresh.
    usleep(20'000);
    SerialLine line;
    std::string why;
    ASSERT_TRUE(line.open(path_, 9600, why));
    uint8_t buf[8];
    // A value no read into 8 bytes can give, so the check below proves that a timeout sets the
    // count to 0.
    std::size_t got = 99;
    EXPECT_EQ(line.read_some(buf, Clock::now() + 30ms, got), Io::Timeout);
    EXPECT_EQ(got, 0u);
}

TEST_F(Pty, ASecondOpenIsRefusedAsBusyAlsoAgainstAnyOtherLock)
{
    // Both lines live in one process, so the refusal cannot rest on process-owned record locks,
    // which do not conflict within a process.
    SerialLine first, second;
    std::string why;
    ASSERT_TRUE(first.open(path_, 9600, why));
    EXPECT_FALSE(second.open(path_, 9600, why));
    EXPECT_EQ(why, path_ + " is busy: another program has it open");
    first.close();
    // The refused attempt must leave the object usable: the same one opens once the first holder
    // has closed.
    EXPECT_TRUE(second.open(path_, 9600, why)) << why;
}

TEST_F(Pty, ReadsAndWritesAndWaitsNoLongerThanTheDeadline)
{
    SerialLine line;
    std::string why;
    ASSERT_TRUE(line.open(path_, 115200, why));
    // The zero in the middle would cut the data short if it were ever handled as a C string.
    const uint8_t out[] = {1, 2, 0, 3};
    ASSERT_EQ(line.write_all(out, Clock::now() + 100ms), Io::Ok);
    uint8_t seen[8];
    ASSERT_EQ(::read(master_, seen, sizeof seen), 4);
    ASSERT_EQ(::write(master_, "\x05\x06", 2), 2);
    uint8_t in[8];
    std::size_t got = 0;
    // Two bytes are waiting and the buffer holds eight: the read returns with what is there
    // instead of waiting for a full buffer.
    ASSERT_EQ(line.read_some(in, Clock::now() + 1s, got), Io::Ok);
    EXPECT_EQ(got, 2u);
    const auto start = Clock::now();
    EXPECT_EQ(line.read_some(in, start + 50ms, got), Io::Timeout);
    EXPECT_GE(Clock::now() - start, 50ms);
    // The lower bound above is exact, while this one is wide so that a loaded machine does not
    // fail the test.
    EXPECT_LT(Clock::now() - start, 2s);
}

TEST_F(Pty, AWriteLargerThanTheBuffersIsFinishedAcrossPartialWrites)
{
    SerialLine line;
    std::string why;
    ASSERT_TRUE(line.open(path_, 115200, why));
    // Far more than a pseudo-terminal buffers, so the non-blocking descriptor takes it in pieces
    // and write_all has to go on from where each piece ended.
    std::vector<uint8_t> out(200'000);
    // Neighbouring bytes differ, so lost or repeated pieces show: index 36 gives 252, index 37
    // gives 259, stored as 3.
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<uint8_t>(i * 7);
    std::vector<uint8_t> seen;
    // Has to run alongside the write, which would otherwise fill the buffers and stop at its
    // deadline.
    std::thread drain([&] {
        uint8_t buf[4096];
        while (seen.size() < out.size()) {
            pollfd p{master_, POLLIN, 0};
            // Five seconds without a byte end the thread, so the join below returns even when the
            // write falls short.
            if (::poll(&p, 1, 5000) <= 0)
                return;
            const ssize_t n = ::read(master_, buf, sizeof buf);
            if (n <= 0)
                return;
            seen.insert(seen.end(), buf, buf + n);
        }
    });
    EXPECT_EQ(line.write_all(out, Clock::now() + 10s), Io::Ok);
    // Only after the join may this thread look at the received bytes, which have no lock.
    drain.join();
    EXPECT_EQ(seen, out);
}

TEST_F(Pty, AHungUpLineIsGoneForReadsAndWrites)
{
    SerialLine line;
    std::string why;
    ASSERT_TRUE(line.open(path_, 9600, why));
    ::close(master_);
    master_ = -1;
    uint8_t buf[4];
    std::size_t got = 0;
    const auto start = Clock::now();
    // The keeper holds only the slave side, so closing the master is a real hang-up. It must be
    // reported at once, not as a timeout after five seconds, which the elapsed time below
    // confirms.
    EXPECT_EQ(line.read_some(buf, start + 5s, got), Io::Gone);
    EXPECT_EQ(line.write_all(buf, start + 5s), Io::Gone);
    EXPECT_LT(Clock::now() - start, 1s);
}

TEST(SerialLineRefusals, SayWhatWentWrongInOneLine)
{
    char dir[] = "/tmp/qm-refusals-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const std::string fifo = std::string(dir) + "/fifo", file = std::string(dir) + "/file";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ::close(::open(file.c_str(), O_CREAT | O_WRONLY, 0600));
    // A reader on the FIFO, so that an open for writing would not fail by itself.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    struct Case {
        std::string path;
        std::string reason;
    };
    const Case cases[] = {
        {"/dev/no-such-serial-device", "cannot open /dev/no-such-serial-device: no such device"},
        {"/dev/null", "/dev/null is not a serial device"},
        {"/dev/ptmx", "/dev/ptmx is not a serial device"},
        {"/dev/tty", "/dev/tty is a console, not a serial line; not using it"},
        {fifo, fifo + " is not a serial device"},
        {dir, std::string(dir) + " is not a serial device"},
        {file, file + " is not a serial device"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        SerialLine line;
        std::string why;
        EXPECT_FALSE(line.open(c.path, 9600, why));
        EXPECT_EQ(why, c.reason);
        EXPECT_FALSE(line.is_open());
        struct stat looked {};
        // The check by path must give the same sentence as open(), so that both tell the user one
        // reason.
        EXPECT_EQ(qm::serial::refusal(c.path, looked), c.reason);
    }
    char byte = 0;
    // Zero means that no writer has the FIFO open and -1 that nothing is waiting; either way no
    // byte arrived.
    EXPECT_LT(::read(reader, &byte, 1), 1) << "bytes reached the FIFO";
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0);
    ::close(reader);
    std::filesystem::remove_all(dir);
    SerialLine line;
    std::string why;
    EXPECT_FALSE(line.open("/dev/null", 12345, why));
}

TEST(SerialLineRefusals, TerminalsAreToldByTheirDeviceNumbers)
{
    // The major number alone does not decide: 4:64 is a serial port while 4:1 is a virtual
    // console. 136 and 143 are the two ends of the range for pseudo-terminal slaves.
    const struct {
        unsigned major, minor;
        bool terminal;
    } cases[] = {
        {136, 3, true}, {143, 0, true}, {188, 0, true}, {166, 2, true}, {204, 64, true}, {4, 64, true},
        {4, 1, false},  {5, 0, false},  {5, 1, false},  {5, 2, false},  {1, 3, false},   {10, 200, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.major) + ":" + std::to_string(c.minor));
        // A tree with no sysfs: only the numbers tell.
        EXPECT_EQ(qm::serial::is_terminal(makedev(c.major, c.minor), "/nonexistent"), c.terminal);
    }
}

namespace {

// A pseudo-terminal pair for tests without the fixture. An empty path means that openpty failed,
// which callers check first. It owns both descriptors, so it is passed by reference: a copy would
// close them twice.
struct Terminal {
    Terminal()
    {
        char name[128] = {};
        if (::openpty(&master, &slave, name, nullptr, nullptr) == 0)
            path = name;
    }
    ~Terminal()
    {
        ::close(master);
        ::close(slave);
    }
    int master = -1, slave = -1;
    std::string path;
};

// 0 every refusal held; 77 this machine gives no private mount namespace;
// anything else names the step that failed.
using Refusals = int (*)(const Terminal &target, const Terminal &innocent, const std::string &dir);

// Gives 0 for the expected refusal, 10 if the line opened and 11 for another reason. Only the
// beginning of the text is compared, so a caller may leave out an ending it cannot know.
int refused_as(const std::string &path, const std::string &reason)
{
    SerialLine line;
    std::string why;
    if (line.open(path, 9600, why)) {
        // A line that opened by mistake is written to, so the parent also sees the bytes arrive at
        // the target's master.
        const uint8_t frame[] = {0x55, 0x01, 0x00};
        line.write_all(frame, Clock::now() + 50ms);
        return 10;
    }
    return why.starts_with(path + reason) ? 0 : 11;
}

// Makes the target the controlling terminal of a session of this process's own.
bool own_session(const Terminal &target) { return ::setsid() > 0 && ::ioctl(target.slave, TIOCSCTTY, 0) == 0; }

int listed_in_consoles(const Terminal &target, const Terminal &innocent, const std::string &dir)
{
    // Making the mounts private keeps the bind mount below inside this child; with shared
    // propagation it would cover /proc/consoles outside it too.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return 77;
    struct stat st {};
    ::stat(target.path.c_str(), &st);
    const std::string fake = dir + "/consoles";
    FILE *f = std::fopen(fake.c_str(), "w");
    // The offset of 5 drops "/dev/", so "/dev/pts/7" is listed as "pts/7". The tty0 entry comes
    // first, so a search that stops at the first line misses the target.
    std::fprintf(f, "tty0                 -WU (E  p  )    4:1\n%s -W- (EC p a)    %u:%u\n", target.path.c_str() + 5,
                 major(st.st_rdev), minor(st.st_rdev));
    std::fclose(f);
    if (::mount(fake.c_str(), "/proc/consoles", nullptr, MS_BIND, nullptr) != 0)
        return 77;
    if (const int r = refused_as(target.path, " is a console, not a serial line; not using it"))
        return r;
    SerialLine line;
    std::string why;
    // A pseudo-terminal that is not listed must still open, or the refusal above would say nothing
    // about the list.
    return line.open(innocent.path, 9600, why) ? 0 : 12;
}

// A link that points now at the innocent line, now at /dev/tty: whatever the
// link was when looked at, only the device opened counts.
int tty_behind_swapped_link(const Terminal &target, const Terminal &innocent, const std::string &dir)
{
    // /dev/tty stands for the caller's controlling terminal, so the child first needs one.
    // setsid() succeeds because a freshly forked child does not lead a process group.
    if (!own_session(target))
        return 13;
    if (const int r = refused_as("/dev/tty", " is a console, not a serial line; not using it"))
        return r;
    const std::string link = dir + "/line", other = dir + "/other";
    if (::symlink(innocent.path.c_str(), link.c_str()) != 0 || ::symlink("/dev/tty", other.c_str()) != 0)
        return 16;
    struct stat wanted {};
    ::stat(innocent.path.c_str(), &wanted);
    std::atomic<bool> stop{false};
    // RENAME_EXCHANGE swaps both names in one step, so the link exists at every moment and an open
    // never fails merely because it is missing.
    std::thread swapper([&] {
        while (!stop)
            ::renameat2(AT_FDCWD, link.c_str(), AT_FDCWD, other.c_str(), RENAME_EXCHANGE);
    });
    int result = 0;
    // Where the swap falls cannot be steered, so many runs are made; the first wrong outcome ends
    // them.
    for (int run = 0; run < 400 && result == 0; ++run) {
        SerialLine line;
        std::string why;
        if (!line.open(link, 9600, why)) {
            // Swapped between the look and the open, it is refused for that.
            result = why == link + " is a console, not a serial line; not using it" ||
                             why == link + " changed while it was being opened; not using it"
                         ? 0
                         : 14;
            continue;
        }
        struct stat st {};
        const uint8_t byte = 0x55;
        // Asks the open descriptor, not the path, because the link may already point elsewhere
        // again.
        if (::fstat(line.fd(), &st) != 0 || st.st_rdev != wanted.st_rdev)
            result = 15;
        line.write_all({&byte, 1}, Clock::now() + 50ms);
        uint8_t drained[64];
        // The parent made this master non-blocking before the fork, so the loop ends when nothing
        // is left. Draining keeps the runs from filling the terminal's buffer.
        while (::read(innocent.master, drained, sizeof drained) > 0) {
        }
    }
    stop = true;
    // The thread uses locals by reference, and destroying it unjoined would terminate the process,
    // so it is joined before the return.
    swapper.join();
    return result;
}

int session_terminal(const Terminal &target, const Terminal &, const std::string &)
{
    if (!own_session(target))
        return 13;
    // The child leads the session on the target, so its own pid is expected. The text stops at the
    // parenthesis because the process name follows.
    return refused_as(target.path, " is the terminal of a running session (pid " + std::to_string(::getpid()) + " (");
}

} // namespace

// Each is tried in a child process of its own (a session, a mount namespace),
// and the target's master must see no byte and its settings as they were.
TEST(SerialLineRefusals, DevicesThatAreNotOursReceiveNothing)
{
    const struct {
        const char *name;
        Refusals run;
    } cases[] = {
        {"a pseudo-terminal that /proc/consoles lists", listed_in_consoles},
        {"/dev/tty, also behind a link swapped while opening", tty_behind_swapped_link},
        {"a running session's terminal", session_terminal},
    };
    // Cases that cannot run here are gathered and reported at the end, so that one of them does
    // not keep the others from running.
    std::string skipped;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new pair for each case, so no session or setting carries over from the one before.
        Terminal target, innocent;
        ASSERT_FALSE(target.path.empty() || innocent.path.empty());
        ::fcntl(innocent.master, F_SETFL, O_NONBLOCK);
        char dir[] = "/tmp/qm-console-XXXXXX";
        ASSERT_NE(::mkdtemp(dir), nullptr);
        termios before{};
        ASSERT_EQ(::tcgetattr(target.slave, &before), 0);
        // The child leaves through _Exit, which runs no destructors or exit handlers and does not
        // flush stdio buffers inherited from the parent a second time.
        const pid_t child = ::fork();
        if (child == 0)
            std::_Exit(c.run(target, innocent, dir));
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        std::filesystem::remove_all(dir);
        // A child killed by a signal has no exit status to judge, so that fails the test before
        // the status is read.
        ASSERT_TRUE(WIFEXITED(status));
        if (WEXITSTATUS(status) == 77) {
            skipped += std::string(skipped.empty() ? "" : "; ") + c.name + ": no private mount namespace here";
            continue;
        }
        EXPECT_EQ(WEXITSTATUS(status), 0);
        pollfd p{target.master, POLLIN, 0};
        // Zero means that 50 ms passed without input. The parent still holds the slave open, so
        // the child's exit causes no hang-up event here.
        EXPECT_EQ(::poll(&p, 1, 50), 0) << "bytes reached it";
        termios after{};
        ASSERT_EQ(::tcgetattr(target.slave, &after), 0);
        // Bytes are not the only trace an open leaves: changed settings would also disturb whoever
        // uses the terminal.
        EXPECT_EQ(after.c_iflag, before.c_iflag);
        EXPECT_EQ(after.c_oflag, before.c_oflag);
        EXPECT_EQ(after.c_lflag, before.c_lflag);
        EXPECT_EQ(after.c_cflag, before.c_cflag);
    }
    if (!skipped.empty())
        GTEST_SKIP() << skipped;
}

// Run as an ordinary user (root drops to nobody in a child) against nodes of a
// pseudo-terminal's device: one that its group (dialout) may open, where
// joining the group is the way in, and one that no group may open, where a
// udev rule is.
TEST(SerialLineRefusals, PermissionDeniedSaysHowToGetAccess)
{
    const group *dialout = ::getgrnam("dialout");
    if (!dialout)
        GTEST_SKIP() << "no dialout group here";
    struct Case {
        mode_t mode;
        const char *advice;
    };
    // The advice is matched as a regular expression, hence the escaped parentheses around the
    // group name.
    const Case cases[] = {
        {0660, "permission denied; to get access, join the device's group: sudo usermod -aG dialout"},
        {0600, "permission denied; the device's group \\(dialout\\) cannot give access: print a udev rule for "
               "this bench's adapters with qm5810ctl devices --udev-rule"},
    };
    // In this style the child starts the test program anew and runs this test up to its own
    // EXPECT_EXIT, so it makes a terminal and a node of its own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const Terminal terminal;
    ASSERT_FALSE(terminal.path.empty());
    for (const Case &c : cases) {
        char dir[] = "/tmp/qm-noaccess-XXXXXX";
        ASSERT_NE(::mkdtemp(dir), nullptr);
        const std::string node = std::string(dir) + "/tty";
        const char *name = node.c_str();
        struct stat pty {};
        ASSERT_EQ(::fstat(terminal.slave, &pty), 0);
        // mknod applies the umask, so chmod sets the exact mode afterwards. The directory from
        // mkdtemp is closed to others; without 0755 the open would fail there and not at the node.
        if (::mknod(name, S_IFCHR | c.mode, pty.st_rdev) != 0 || ::chown(name, ::geteuid(), dialout->gr_gid) != 0 ||
            ::chmod(name, c.mode) != 0 || ::chmod(dir, 0755) != 0) {
            std::filesystem::remove_all(dir);
            GTEST_SKIP() << "cannot make a device node for dialout (needs root)";
        }
        // Groups and gid are dropped before the uid, because after setuid the process may no
        // longer change them. Exit 3 means that the drop failed, 4 that the node opened; 0 leaves
        // the message on standard error to be matched.
        EXPECT_EXIT(
            {
                if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
                    std::_Exit(3);
                SerialLine line;
                std::string why;
                if (line.open(name, 9600, why))
                    std::_Exit(4);
                std::fprintf(stderr, "%s\n", why.c_str());
                std::_Exit(0);
            },
            ::testing::ExitedWithCode(0), c.advice);
        std::filesystem::remove_all(dir);
    }
}

TEST(SerialLineTexts, TextFromOutsideIsEscapedOntoOneLine)
{
    // The explicit length of 10 keeps the NUL and what follows it, where a plain literal would end
    // at "nul". A backslash is doubled, so a real one cannot be mistaken for an escape.
    const struct {
        std::string in, out;
    } cases[] = {
        {"/dev/ttyUSB0", "/dev/ttyUSB0"},
        {"a\nb\rc\td", "a\\nb\\rc\\td"},
        {std::string("nul\0x\x1b[2J\x7f", 10), "nul\\x00x\\x1b[2J\\x7f"},
        {"back\\slash", "back\\\\slash"},
        {"caf\xc3\xa9 \xff", "caf\xc3\xa9 \xff"}, // bytes above 127 are left to the terminal
    };
    for (const auto &c : cases)
        EXPECT_EQ(qm::serial::escaped(c.in), c.out) << c.in;
}

TEST(SerialLineTexts, TheHolderOfATerminalIsFoundByItsDeviceNumber)
{
    char tmpl[] = "/tmp/qmprocXXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const std::string root = tmpl;
    auto process = [&](const std::string &pid, const std::string &stat) {
        ::mkdir((root + "/" + pid).c_str(), 0755);
        FILE *f = std::fopen((root + "/" + pid + "/stat").c_str(), "w");
        std::fputs(stat.c_str(), f);
        std::fclose(f);
    };
    // /dev/pts/5 is 136:5, tty_nr 34821; the name may hold spaces and parentheses.
    process("17", "17 (getty) S 1 17 17 1025 17 4194560 0 0");
    // The name itself contains a closing parenthesis, so the fields after it can only be counted
    // from the last one.
    process("42", "42 (my (odd) sh) S 1 42 42 34821 42 4194560 0 0");
    // Carries the same terminal number as 42, but its directory name is not a pid, so it must not
    // be reported.
    process("self", "0 (not a pid) S 1 1 1 34821 1 0");
    EXPECT_EQ(qm::serial::controlling_process(makedev(136, 5), root), "pid 42 (my (odd) sh)");
    // 4:1 is 4 * 256 + 1 = 1025, the terminal number given to process 17.
    EXPECT_EQ(qm::serial::controlling_process(makedev(4, 1), root), "pid 17 (getty)");
    EXPECT_EQ(qm::serial::controlling_process(makedev(136, 6), root), "");
    // A process tree that does not exist gives the same empty answer as a terminal nobody holds.
    EXPECT_EQ(qm::serial::controlling_process(makedev(136, 5), root + "/none"), "");
    std::filesystem::remove_all(root);
}
