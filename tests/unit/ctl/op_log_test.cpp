// The --log record: its header once the board is known (or at the end if it
// never is), the operations in order after it, one JSON line each, appended.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "clock.h"
#include "op_log.h"

namespace {

using ctl::kMillisecond;

// Gives each test an empty directory of its own, so that the lines read back are those its own log
// wrote.
class OpLogFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A writable array, because mkdtemp puts the name it made in place of the X's.
        char pattern[] = "/tmp/qm-oplog.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        path = dir + "/run.log";
    }
    void TearDown() override
    {
        // The file goes first, as a directory can be removed only when it is empty.
        std::remove(path.c_str());
        std::remove(dir.c_str());
    }

    // Reads the file as it is now, so a test calls it after closing its log. A file that cannot be
    // opened gives no lines, which the size checks then catch.
    std::vector<std::string> lines() const
    {
        std::ifstream in(path);
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        return out;
    }

    std::string dir, path;
};

// A quoted UTC time with six decimals, as a pattern: the clock's value changes with every run, so
// only its form can be checked.
const std::string kStamp = R"("\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z")";

// A header line: the schema, then the rest, then the start on both clocks.
// "@ID@" in rest stands for the fresh test id made when none was given.
void expect_header(const std::string &line, std::string rest)
{
    std::smatch m;
    // A failed assertion returns from this function alone and the calling test goes on. The group
    // (.*) takes all that stands between the fixed beginning and the start time.
    ASSERT_TRUE(std::regex_match(line, m,
                                 std::regex(R"(\{"schema":"qm-board-tools/1","record":"header",(.*),"start":)" +
                                            kStamp + R"(,"start_monotonic_s":\d+\.\d{6}\})")))
        << line;
    // The id differs from run to run, so it is checked to be 32 lowercase hex digits and then
    // copied into the expected text. That leaves the rest of the header to an exact comparison.
    std::smatch id;
    if (const auto at = rest.find("@ID@"); at != std::string::npos) {
        ASSERT_TRUE(std::regex_search(line, id, std::regex(R"re("test_id":"([0-9a-f]{32})")re"))) << line;
        rest.replace(at, 4, id[1].str());
    }
    EXPECT_EQ(m[1].str(), rest);
}

TEST_F(OpLogFile, TheHeaderComesFirstAndTheOperationsBeforeItFollowIt)
{
    ctl::OpLog log;
    log.open(path, "qm5810ctl", "1.2.3");
    ASSERT_TRUE(log.active());
    // Durations are given in nanoseconds and written in ms: 1500 * 1000 becomes 1.500.
    log.record("T1", "QM5810_OPEN", "[\"/dev/pts/7\"]", 55, 1500 * 1000);
    log.record("T2", "QM5810_GET_FW_VERSION", "[]", 0, 2 * kMillisecond, std::string("V1.02"));
    // An absent version is written as null, so the header has the same members whether or not the
    // board gave one.
    log.set_board("/dev/pts/7", std::string("V1.02"), std::nullopt);
    log.record("T3", "QM5810_USB_PORT_SET", "[4,1]", 1, 0);
    log.close();
    EXPECT_FALSE(log.active());

    const auto got = lines();
    ASSERT_EQ(got.size(), 4U);
    expect_header(
        got[0],
        R"("program":"qm5810ctl","version":"1.2.3","command_line":[],"library":null,"test_id":"@ID@","device":"/dev/pts/7","firmware":"V1.02","api":null)");
    EXPECT_EQ(
        got[1],
        R"({"record":"operation","time":"T1","operation":"QM5810_OPEN","arguments":["/dev/pts/7"],"result":55,"duration_ms":1.500})");
    EXPECT_EQ(
        got[2],
        R"({"record":"operation","time":"T2","operation":"QM5810_GET_FW_VERSION","arguments":[],"result":0,"text":"V1.02",)"
        R"("duration_ms":2.000})");
    EXPECT_EQ(
        got[3],
        R"({"record":"operation","time":"T3","operation":"QM5810_USB_PORT_SET","arguments":[4,1],"result":1,"duration_ms":0.000})");
}

// Without set_board(), close() is what writes the header, with null for device, firmware and api,
// and then the operation it held back. A failed open thus still leaves a record.
TEST_F(OpLogFile, ARunThatNeverReachesABoardStillWritesItsHeaderAndOperations)
{
    ctl::OpLog log;
    log.open(path, "qm5610ctl", "1.0");
    log.record("T1", "QM5610_OPEN", "[\"/dev/ttyUSB0\"]", -1, kMillisecond);
    log.close();
    const auto got = lines();
    ASSERT_EQ(got.size(), 2U);
    expect_header(
        got[0],
        R"("program":"qm5610ctl","version":"1.0","command_line":[],"library":null,"test_id":"@ID@","device":null,"firmware":null,"api":null)");
    EXPECT_EQ(got[1],
              R"({"record":"operation","time":"T1","operation":"QM5610_OPEN","arguments":["/dev/ttyUSB0"],"result":-1,)"
              R"("duration_ms":1.000})");
}

// Each run writes two lines, so the headers are at 0 and 2 and the operations at 1 and 3. The
// operations are equal because their time and duration are passed in, not read from a clock.
TEST_F(OpLogFile, ASecondRunIsAppendedAfterTheFirst)
{
    for (const char *version : {"1", "2"}) {
        ctl::OpLog log;
        log.open(path, "qm5810ctl", version);
        log.set_board("/dev/pts/7", std::nullopt, std::nullopt);
        log.record("T", "QM5810_CLOSE", "[]", 0, 0);
        log.close();
    }
    const auto got = lines();
    ASSERT_EQ(got.size(), 4U);
    EXPECT_NE(got[0].find(R"("version":"1")"), std::string::npos) << got[0];
    EXPECT_NE(got[2].find(R"("version":"2")"), std::string::npos) << got[2];
    EXPECT_EQ(got[1], got[3]);
}

// The device, firmware and operation text hold newlines, a quote, a brace, an escape byte and a
// byte that is not UTF-8. Two lines in the file show that no newline got through raw; the
// comparisons show how each of the others is written.
TEST_F(OpLogFile, BoardTextsCannotBreakTheirLine)
{
    ctl::OpLog log;
    log.open(path, "qm5810ctl", "1");
    log.set_board("/dev/pts/\n7", std::string("V1\"\n{\xFF"), std::string("\x1b[2J"));
    log.record("T", "QM5810_GET_API_VERSION", ctl::log_arguments("a\"b"), 0, 0, std::string("x\ny"));
    log.close();
    const auto got = lines();
    ASSERT_EQ(got.size(), 2U);
    expect_header(
        got[0],
        R"("program":"qm5810ctl","version":"1","command_line":[],"library":null,"test_id":"@ID@","device":"/dev/pts/\n7",)"
        "\"firmware\":\"V1\\\"\\n{\xEF\xBF\xBD\",\"api\":\"\\u001b[2J\"");
    EXPECT_EQ(
        got[1],
        R"({"record":"operation","time":"T","operation":"QM5810_GET_API_VERSION","arguments":["a\"b"],"result":0,)"
        R"("text":"x\ny","duration_ms":0.000})");
}

// A braced list gives an array of numbers, and a text gives an array with that one string in it,
// quotes included.
TEST(OpLogArguments, NumbersAndTextsAreJsonArrays)
{
    EXPECT_EQ(ctl::log_arguments({}), "[]");
    EXPECT_EQ(ctl::log_arguments({4, 1}), "[4,1]");
    EXPECT_EQ(ctl::log_arguments({-1}), "[-1]");
    EXPECT_EQ(ctl::log_arguments("/dev/ttyUSB0"), R"(["/dev/ttyUSB0"])");
}

// Uses the log that ctl::op_log() returns, which the logging helpers share, first while it is
// closed and then open on this test's file. Either way a helper returns what the call returned.
TEST_F(OpLogFile, TheToolsLogAsTheyCallAndMakeNoArgumentsWithoutALog)
{
    // Counts how often the argument text is built: not at all while no log is open, then once for
    // the one logged call.
    int made = 0;
    const auto arguments = [&] {
        made += 1;
        return std::string("[1]");
    };
    EXPECT_EQ(ctl::logged_with("QM5810_USB_PORT_SET", arguments, [] { return 7; }), 7);
    EXPECT_EQ(made, 0);

    // A version text that fills all of its 50 bytes, with no NUL, still ends.
    const auto fifty = [](char *buf) {
        // Fills the buffer to its last byte and writes no NUL, so the reader has to stop at 50
        // bytes by itself.
        for (int i = 0; i < 50; ++i)
            buf[i] = 'v';
        return 0;
    };
    ctl::op_log().open(path, "qm5810ctl", "1");
    EXPECT_EQ(ctl::logged_with("QM5810_USB_PORT_SET", arguments, [] { return 7; }), 7);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(ctl::logged("QM5810_OPEN", {55}, [] { return 55; }), 55);
    const ctl::VersionText version = ctl::read_version_text("QM5810_GET_FW_VERSION", fifty);
    // Closed before the file is read, since no board was set and the header is written only now.
    // It also keeps this shared log from staying open on a file that TearDown removes.
    ctl::op_log().close();
    EXPECT_EQ(version.result, 0);
    EXPECT_EQ(version.text, std::string(50, 'v'));

    const auto got = lines();
    // The header and three operations: the call made before the log was opened left no line.
    ASSERT_EQ(got.size(), 4U);
    // Time and duration come from real clocks here, so these lines are matched by pattern, with
    // only the name, arguments, result and text fixed.
    const std::string op = R"(\{"record":"operation","time":)" + kStamp + R"(,"operation":)";
    const std::string duration = R"("duration_ms":\d+\.\d{3}\})";
    EXPECT_TRUE(
        std::regex_match(got[1], std::regex(op + R"("QM5810_USB_PORT_SET","arguments":\[1\],"result":7,)" + duration)))
        << got[1];
    EXPECT_TRUE(
        std::regex_match(got[2], std::regex(op + R"("QM5810_OPEN","arguments":\[55\],"result":55,)" + duration)))
        << got[2];
    EXPECT_TRUE(std::regex_match(got[3], std::regex(op + R"("QM5810_GET_FW_VERSION","arguments":\[\],"result":0,)" +
                                                    R"("text":"v{50}",)" + duration)))
        << got[3];
}

} // namespace
