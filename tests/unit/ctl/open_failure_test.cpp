// Why a device did not open: each case of the table that qmboard's tests read
// too, from what its node showed and, where the case can be made, for real.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <pty.h>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "open_failure.h"

namespace {

// Rows of a text table drive most of these tests. One test turns a row's stat, node, access and
// locked words into a NodeSeen and classifies that; another uses the fixture word to build a real
// path and classifies what is there. Both compare the resulting name with the row's last word, so
// a row's recorded words and its fixture must describe the same situation. Each test reads the
// table afresh, and no state passes between them.
struct Case {
    std::string name;
    std::string stat, node, access, locked, fixture, kind;
};

std::vector<Case> read_cases()
{
    // If the file cannot be opened the loop yields no rows; the tests for needed names and for a
    // non-zero made count then fail.
    std::ifstream file(QM_CASES_DIR "/open_failure.txt");
    std::vector<Case> cases;
    std::string line;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream words(line);
        Case c;
        // Words are split on white space, so a column with nothing to say still needs a
        // placeholder such as "-". A missing word shifts the later ones left and leaves kind
        // empty.
        words >> c.name >> c.stat >> c.node >> c.access >> c.locked >> c.fixture >> c.kind;
        EXPECT_FALSE(c.kind.empty()) << "a short line: " << line;
        cases.push_back(c);
    }
    return cases;
}

int errno_named(const std::string &name)
{
    static const std::map<std::string, int> known{{"0", 0},           {"-", 0},         {"ENOENT", ENOENT},
                                                  {"EACCES", EACCES}, {"EPERM", EPERM}, {"ENOTDIR", ENOTDIR}};
    const auto found = known.find(name);
    EXPECT_NE(found, known.end()) << "an errno the test does not know: " << name;
    // EXPECT_NE does not stop the function, so the end iterator must not be dereferenced here.
    return found == known.end() ? 0 : found->second;
}

ctl::NodeSeen seen_in(const Case &c)
{
    // The order is that of NodeSeen's members. Any word other than "char" or "yes" counts as
    // false, "-" included.
    return {errno_named(c.stat), c.node == "char", errno_named(c.access), c.locked == "yes"};
}

TEST(OpenFailure, TheTableHasEveryCase)
{
    std::vector<std::string> names;
    for (const Case &c : read_cases())
        names.push_back(c.name);
    for (const char *needed :
         {"missing", "not_a_character_device", "no_permission", "locked", "vanished_between_stat_and_access"})
        EXPECT_NE(std::find(names.begin(), names.end(), needed), names.end()) << needed;
}

TEST(OpenFailure, EachCaseFromWhatTheNodeShowed)
{
    for (const Case &c : read_cases())
        EXPECT_EQ(ctl::kind_name(ctl::open_failure_kind(seen_in(c))), c.kind) << c.name;
}

// A pseudo-terminal's slave, a character device no other test holds.
struct Pty {
    // With -1 left by a failed openpty, the closes in the destructor merely fail.
    int master = -1, slave = -1;
    std::string path;
    Pty()
    {
        char name[128] = {};
        EXPECT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
        path = name;
    }
    // Closing the master ends the pseudo-terminal, so a Pty must outlive every probe of its path.
    ~Pty()
    {
        ::close(slave);
        ::close(master);
    }
};

// The kind seen for path by a process for which file modes are in force: as
// root, one that runs as nobody.
std::string kind_with_file_modes(const std::string &path)
{
    if (::geteuid() != 0)
        return std::string(ctl::kind_name(ctl::open_failure_kind(path)));
    // The child's memory is its own after the fork, so the kind's name comes back as text through
    // this pipe.
    int out[2];
    EXPECT_EQ(::pipe(out), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(out[0]);
        // The group goes first: once the user is no longer root, the process may not change its
        // group ids.
        if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0)
            ::_exit(1);
        const std::string_view kind = ctl::kind_name(ctl::open_failure_kind(path));
        ::_exit(::write(out[1], kind.data(), kind.size()) == static_cast<ssize_t>(kind.size()) ? 0 : 1);
    }
    ::close(out[1]);
    std::string kind;
    char buf[64];
    // The read reports end of file only when no write end is open, which is why the parent closes
    // its own before this loop.
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;)
        kind.append(buf, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child could not become nobody";
    return kind;
}

TEST(OpenFailure, EachCaseThatCanBeMadeForReal)
{
    char folder_template[] = "/tmp/qm-open-failure-XXXXXX";
    const std::string folder = ::mkdtemp(folder_template);
    int made = 0;
    for (const Case &c : read_cases()) {
        std::string kind;
        if (c.fixture == "missing") {
            kind = ctl::kind_name(ctl::open_failure_kind(folder + "/ttyUSB9"));
        } else if (c.fixture == "file") {
            const std::string path = folder + "/ttyUSB8";
            // The temporary stream closes at the end of this statement, so the file is complete
            // before the probe.
            std::ofstream(path) << "not a device\n";
            kind = ctl::kind_name(ctl::open_failure_kind(path));
            ::unlink(path.c_str());
        } else if (c.fixture == "locked") {
            Pty pty;
            // An flock lock belongs to the open file description, so it conflicts with a separate
            // open of the same path even within this process.
            const int held = ::open(pty.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
            ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
            kind = ctl::kind_name(ctl::open_failure_kind(pty.path));
            ::close(held);
            EXPECT_EQ(ctl::kind_name(ctl::open_failure_kind(pty.path)), "no_device") << "once the lock is let go";
        } else if (c.fixture == "mode0") {
            Pty pty;
            // Root ignores mode 0, so the probe goes through kind_with_file_modes.
            ASSERT_EQ(::chmod(pty.path.c_str(), 0), 0);
            kind = kind_with_file_modes(pty.path);
        } else {
            EXPECT_EQ(c.fixture, "-") << c.name << ": a fixture the test does not know";
            continue;
        }
        // Only rows with a real fixture get here; the count keeps a table of nothing but "-"
        // fixtures from passing.
        ++made;
        EXPECT_EQ(kind, c.kind) << c.name;
    }
    ::rmdir(folder.c_str());
    EXPECT_GT(made, 0);
}

TEST(OpenFailure, TheMessageSaysWhyForPermissionAndBusy)
{
    const struct {
        ctl::ErrorKind kind;
        const char *message;
    } cases[] = {
        {ctl::ErrorKind::no_device, "cannot open /dev/ttyUSB3 (the library gave -1)"},
        {ctl::ErrorKind::permission, "cannot open /dev/ttyUSB3 (the library gave -1): permission denied"},
        {ctl::ErrorKind::busy, "cannot open /dev/ttyUSB3 (the library gave -1): busy, another program has it open"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ctl::open_failure_message("/dev/ttyUSB3", "-1", c.kind), c.message);
}

} // namespace
