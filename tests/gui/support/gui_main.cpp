// gtest entry point for the GUI tests. The programs build their widgets once per
// process, as globals, so every test runs in a process of its own: with more than
// one test selected, this program starts itself again for each. Listing the tests
// needs no display; with no display, every test is skipped and says why.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// In the environment of a process started to run the one test its filter names.
constexpr const char *one_test_process = "QM_GUI_TEST_ALONE";

// Skips each test as it starts, before its fixture's SetUp: nothing of GTK runs.
class NoDisplay : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo &) override { GTEST_SKIP() << "no display"; }
};

// The full names of the tests the command line selects, as gtest selects them
// (filter, disabled tests, sharding): a listing run with its output put aside.
std::vector<std::string> selected_tests()
{
    GTEST_FLAG_SET(list_tests, true);
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    close(null);
    [[maybe_unused]] const int listed = RUN_ALL_TESTS();
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);

    std::vector<std::string> names;
    const ::testing::UnitTest &all = *::testing::UnitTest::GetInstance();
    for (int i = 0; i < all.total_test_suite_count(); ++i) {
        const ::testing::TestSuite &suite = *all.GetTestSuite(i);
        for (int j = 0; j < suite.total_test_count(); ++j) {
            const ::testing::TestInfo &test = *suite.GetTestInfo(j);
            if (test.should_run())
                names.push_back(std::string(test.test_suite_name()) + "." + test.name());
        }
    }
    return names;
}

// The environment of a one-test process: marked, and not sharded again, since
// the selection is made.
gchar **one_test_environment()
{
    gchar **env = g_get_environ();
    env = g_environ_setenv(env, one_test_process, "1", TRUE);
    env = g_environ_unsetenv(env, "GTEST_TOTAL_SHARDS");
    return g_environ_unsetenv(env, "GTEST_SHARD_INDEX");
}

// This program's arguments, started by its full path, with a filter naming one test.
struct OneTestArgs {
    std::vector<std::string> args;
    std::vector<char *> argv;

    OneTestArgs(const std::vector<std::string> &given, const std::string &test) : args(given)
    {
        if (gchar *path = g_file_read_link("/proc/self/exe", nullptr)) {
            args[0] = path;
            g_free(path);
        }
        args.push_back("--gtest_filter=" + test);
        for (std::string &arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
    }
};

// Starts this program once per test, with the same arguments and a filter
// naming that test, one after another; gives the exit status.
int run_each_alone(const std::vector<std::string> &args, const std::vector<std::string> &tests)
{
    gchar **env = one_test_environment();
    std::vector<std::string> failed;
    for (const std::string &test : tests) {
        OneTestArgs one(args, test);
        gint status = 0;
        GError *error = nullptr;
        if (!g_spawn_sync(nullptr, one.argv.data(), env, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, nullptr, &status,
                          &error)) {
            std::fprintf(stderr, "%s: %s\n", args[0].c_str(), error->message);
            g_clear_error(&error);
            failed.push_back(test);
        } else if (!g_spawn_check_wait_status(status, nullptr)) {
            failed.push_back(test);
        }
    }
    g_strfreev(env);

    std::printf("[==========] %zu tests, each in a process of its own.\n", tests.size());
    std::printf("[  PASSED  ] %zu tests.\n", tests.size() - failed.size());
    if (!failed.empty()) {
        std::printf("[  FAILED  ] %zu tests, listed below:\n", failed.size());
        for (const std::string &test : failed)
            std::printf("[  FAILED  ] %s\n", test.c_str());
    }
    return failed.empty() ? 0 : 1;
}

// Becomes the process that runs the one test selected.
int exec_alone(const std::vector<std::string> &args, const std::string &test)
{
    OneTestArgs one(args, test);
    execve(one.argv[0], one.argv.data(), one_test_environment());
    std::perror(args[0].c_str());
    return 1;
}

} // namespace

int main(int argc, char *argv[])
{
    const std::vector<std::string> args(argv, argv + argc);
    ::testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();
    if (!gtk_init_check(&argc, &argv)) {
        ::testing::UnitTest::GetInstance()->listeners().Append(new NoDisplay);
        return RUN_ALL_TESTS();
    }
    if (g_getenv(one_test_process))
        return RUN_ALL_TESTS();
    const std::vector<std::string> tests = selected_tests();
    return tests.size() == 1 ? exec_alone(args, tests[0]) : run_each_alone(args, tests);
}
