// The emulator child process and small file helpers for the board tests.
#include "emulator_process.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Starts emulator programs as children and talks to them over two pipes, one to their standard
// input and one from their standard output. The constructor spawns the program and keeps its first
// output line as the path; after that send writes control lines, read_line takes output in order,
// and state joins the two into a question and its answer. A pid_ or to_child_ of -1 means reaped
// or closed, and the destructor goes by them to choose how to end the child. HeldTerminal instead
// forks a child that sits on a terminal until a pipe closes, and the rest handles temporary
// directories and log files.
extern char **environ;

namespace qm::test {

EmulatorProcess::EmulatorProcess(const std::string &program, const std::vector<std::string> &args, int stderr_fd)
{
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
        return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    if (stderr_fd >= 0)
        posix_spawn_file_actions_adddup2(&actions, stderr_fd, 2);
    std::vector<char *> argv{const_cast<char *>(program.c_str())};
    for (const auto &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    // posix_spawn returns an error number and may leave the pid undefined when it fails, so it is
    // set back to -1 for the checks elsewhere.
    if (::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0)
        pid_ = -1;
    // The child's ends are closed here as well: with a copy of out[1] left open, read_line would
    // wait out its timeout instead of seeing the end of a program that has exited.
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    to_child_ = in[1];
    from_child_ = out[0];
    if (pid_ > 0)
        path_ = read_line();
}

EmulatorProcess::~EmulatorProcess()
{
    if (pid_ > 0) {
        if (to_child_ >= 0)
            send("quit");
        else
            ::kill(pid_, SIGTERM);
        // With pid_ set, -1 means still running after 3 s; it is then killed and reaped, so no
        // child outlives the object.
        if (wait_exit(std::chrono::seconds(3)) == -1) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    close_stdin();
    if (from_child_ >= 0)
        ::close(from_child_);
}

void EmulatorProcess::send(const std::string &line)
{
    if (to_child_ < 0)
        return;
    const std::string text = line + "\n";
    [[maybe_unused]] const ssize_t n = ::write(to_child_, text.data(), text.size());
}

// One read may bring more than a line: of "a\nb" it returns "a" and leaves "b" in pending_ for the
// next call. An unfinished line stays there too when the time runs out.
std::string EmulatorProcess::read_line(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (const auto eol = pending_.find('\n'); eol != std::string::npos) {
            std::string line = pending_.substr(0, eol);
            pending_.erase(0, eol + 1);
            return line;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{from_child_, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            return {};
        char buf[512];
        const ssize_t n = ::read(from_child_, buf, sizeof buf);
        if (n <= 0)
            return {};
        pending_.append(buf, static_cast<std::size_t>(n));
    }
}

// Takes the next unread line as the answer, so output that came before it, such as the new path
// after "back", must be read first.
std::string EmulatorProcess::state()
{
    send("state");
    const std::string line = read_line();
    return line.rfind("state ", 0) == 0 ? line.substr(6) : "(no state line: " + line + ")";
}

void EmulatorProcess::close_stdin()
{
    if (to_child_ >= 0)
        ::close(to_child_);
    to_child_ = -1;
}

// Once the child is reaped pid_ becomes -1, so the destructor cannot signal a reused pid, and a
// further call gives -1. An end by signal gives 128 plus its number: 137 for SIGKILL.
int EmulatorProcess::wait_exit(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (pid_ > 0) {
        int status = 0;
        const pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            pid_ = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (std::chrono::steady_clock::now() > deadline)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return -1;
}

HeldTerminal::HeldTerminal()
{
    int slave = -1;
    char name[128] = {};
    if (::openpty(&master_, &slave, name, nullptr, nullptr) != 0)
        return;
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    int gate[2];
    if (::pipe2(gate, O_CLOEXEC) != 0)
        return;
    // The child closes its own write end, or its read would never end. setsid comes before
    // TIOCSCTTY because only a session leader without a terminal can take one. _exit skips the
    // exit handlers and buffers copied from the test.
    holder_ = ::fork();
    if (holder_ == 0) {
        ::close(gate[1]);
        ::setsid();
        ::ioctl(slave, TIOCSCTTY, 0);
        char c;
        [[maybe_unused]] const ssize_t n = ::read(gate[0], &c, 1); // until the test lets go
        ::_exit(0);
    }
    ::close(gate[0]);
    ::close(slave);
    release_ = gate[1];
    path_ = name;
    // Held once the child's session has it as its terminal.
    for (int i = 0; i < 400; ++i) {
        std::ifstream stat("/proc/" + std::to_string(holder_) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), {});
        // The command name in parentheses may itself hold spaces or brackets, so parsing starts
        // after the last one. There follow the state, parent, group, session and terminal number;
        // the last, fields[3], is 0 until the child has its terminal.
        const auto close = text.rfind(')');
        long fields[5] = {};
        char state = 0;
        if (close != std::string::npos &&
            std::sscanf(text.c_str() + close + 1, " %c %ld %ld %ld %ld", &state, &fields[0], &fields[1], &fields[2],
                        &fields[3]) == 5 &&
            fields[3] != 0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

HeldTerminal::~HeldTerminal()
{
    // Closed before the waitpid, which would otherwise wait forever for a holder that is still
    // reading.
    if (release_ >= 0)
        ::close(release_);
    if (holder_ > 0)
        ::waitpid(holder_, nullptr, 0);
    if (master_ >= 0)
        ::close(master_);
}

bool HeldTerminal::untouched() const
{
    pollfd p{master_, POLLIN, 0};
    return ::poll(&p, 1, 50) == 0;
}

TempDir::TempDir()
{
    char tmpl[] = "/tmp/qmXXXXXX";
    if (::mkdtemp(tmpl))
        path_ = tmpl;
}

TempDir::~TempDir()
{
    std::error_code ec;
    // The path is empty when mkdtemp failed, and then nothing is removed. The error code keeps a
    // failed removal from throwing out of the destructor.
    if (!path_.empty())
        std::filesystem::remove_all(path_, ec);
}

std::vector<std::string> read_lines(const std::string &file)
{
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::vector<std::string> log_entries(const std::string &file)
{
    std::vector<std::string> entries;
    for (const auto &line : read_lines(file)) {
        // Cuts at the first space: "1.000000 overrun 40" becomes "overrun 40". A line without a
        // space is kept whole.
        const auto space = line.find(' ');
        entries.push_back(space == std::string::npos ? line : line.substr(space + 1));
    }
    return entries;
}

} // namespace qm::test
