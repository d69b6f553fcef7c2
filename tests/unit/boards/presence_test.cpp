// The presence room on its own: an absence told once and its return told with
// what happened meanwhile, the device that is no board of ours refused until it
// changes, and the state as the programs read it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "link_state_caller.h"
#include "presence.h"
#include "qm_link_state.h"

using namespace qm::proto;
namespace fs = std::filesystem;

namespace {

// Every test gets a fresh temporary directory with a plain file in it as the device node, and a
// Presence already opened on that file with no USB adapter noted. unplug() and plug() remove and
// remake the file, and the tests themselves make the calls a link would make, such as lost(),
// heard_hello() and back(). So the order of those calls is the scenario under test, and said()
// shows what each step tells the user.
struct PresenceTest : ::testing::Test {
    fs::path root;
    std::string device;
    Presence presence{"libtest", kBoardIdQM5810};

    void SetUp() override
    {
        // mkdtemp writes the final name over the six X's, so this must be a writable array and not
        // a pointer to a literal.
        char tmpl[] = "/tmp/qmpresenceXXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        root = tmpl;
        device = (root / "ttyUSB0").string();
        plug();
        presence.opened(device, std::nullopt);
    }
    void TearDown() override { fs::remove_all(root); }
    // A device node there anew: a new inode, so a device that was not there before.
    void plug()
    {
        // Without the removal, ofstream would truncate the old file and keep its inode. fs::remove
        // does not mind a missing file, so plug() serves after unplug() as well as for swapping
        // one device for another.
        fs::remove(device);
        // The temporary stream closes at the end of the statement, so the file is complete when
        // plug() returns.
        std::ofstream(device).put('x');
    }
    void unplug() { fs::remove(device); }

    // Gives back all that the step wrote to stderr, "" if it was silent. gtest allows one stderr
    // capture at a time, so a step must not call said() itself. Expectations inside a step still
    // report, as gtest prints them to stdout.
    template <typename F>
    std::string said(F step)
    {
        ::testing::internal::CaptureStderr();
        step();
        return ::testing::internal::GetCapturedStderr();
    }
};

// A successful answer whose whole payload is the one id byte.
Answer hello_from(uint8_t id) { return {Outcome::Ok, {id}, {}}; }

} // namespace

TEST_F(PresenceTest, AnAbsenceIsToldOnceAndItsReturnWithWhatHappenedMeanwhile)
{
    presence.heard_hello(hello_from(kBoardIdQM5810));
    ASSERT_EQ(presence.peer(), Peer::Own);
    unplug();
    EXPECT_EQ(said([&] { presence.lost(); }),
              "libtest: " + device + " is gone (unplugged?); calls fail until it is back\n");
    EXPECT_TRUE(presence.watching());
    // The flag says whether the failed call was a switch: one of each gives failed 2 and
    // switches_failed 1 in the report below.
    presence.count_failed(true);
    presence.count_failed(false);
    EXPECT_EQ(said([&] {
                  presence.look_while_away();
                  EXPECT_FALSE(presence.worth_asking());
              }),
              "")
        << "still gone: nothing more is said";
    plug();
    // The look finds the file again and moves the state from Gone to NotAnswering without a call
    // to the board.
    presence.look_while_away();
    EXPECT_EQ(presence.report().state, LinkState::NotAnswering) << "there again, not yet asked";
    // A true result uses up the turn, so asking twice in a row is not the same as asking once.
    EXPECT_TRUE(presence.worth_asking());
    EXPECT_FALSE(presence.worth_asking()) << "the same device is asked at most once in kProbeInterval";
    EXPECT_EQ(said([&] { presence.back_not_answering(false); }), "libtest: " + device + " is back but not answering\n");
    // The absence lasts until back(), so a second loss within it is silent. It still changes the
    // state, which the count of changes below shows.
    EXPECT_EQ(said([&] { presence.lost(); }), "");
    // rfind with position 0 tests for a prefix, as the rest of the duration differs from run to
    // run. The "0." holds only if the steps since the first lost() took less than a second.
    EXPECT_EQ(said([&] { presence.back(); }).rfind("libtest: " + device + " is back after 0.", 0), 0u);
    const LinkReport report = presence.report();
    EXPECT_EQ(report.state, LinkState::Connected);
    EXPECT_EQ(report.failed, 2u) << "kept after the return, until the board goes again";
    EXPECT_EQ(report.switches_failed, 1u) << "the read is no switch that did not reach the board";
    // back_not_answering() adds nothing here, since look_while_away() had already entered that
    // state.
    EXPECT_EQ(report.changes, 4u); // gone, there, gone, back
    EXPECT_EQ(report.path, device);
    EXPECT_FALSE(presence.watching());
}

TEST_F(PresenceTest, TheReturnNamesTheLaterEntriesOfEachState)
{
    presence.heard_hello(hello_from(kBoardIdQM5810));
    // The steps share one capture because the last line sums up what the earlier ones did.
    const std::string text = said([&] {
        presence.fell_silent();
        presence.answered(); // answers again
        presence.fell_silent();
        presence.lost();
        presence.back_not_answering(false);
        // This second loss is the "1 more time" of the summary. Both back_not_answering() calls
        // count as "more times", because fell_silent() had already entered the state of not
        // answering.
        presence.lost();
        presence.back_not_answering(false);
        presence.back();
    });
    const std::string prefix = "libtest: ";
    const std::string silent = prefix + "no answer from the board on " + device + " (is it powered and connected?)\n";
    ASSERT_EQ(text.substr(0, silent.size()), silent);
    // Only the fixed words are looked for, since the durations around them vary.
    EXPECT_NE(text.find("answers again after"), std::string::npos) << text;
    EXPECT_NE(text.find(" is gone (unplugged?)"), std::string::npos) << text;
    EXPECT_NE(text.find("(meanwhile gone 1 more time, back but not answering 2 more times)\n"), std::string::npos)
        << text;
}

TEST_F(PresenceTest, WhatIsNoBoardOfOursIsRefusedUntilTheDeviceChanges)
{
    // DEV stands for the device path, which is known only once SetUp has made the directory. Each
    // row's line must contain it: without it find() gives npos and replace() throws.
    const struct {
        const char *what;
        Answer answer;
        Peer peer;
        std::string line;
    } cases[] = {
        {"the other board", hello_from(kBoardIdQM5610), Peer::Other, "a QM5610 answers on DEV, not a QM5810"},
        {"an id of no board", hello_from(0x99), Peer::NotABoard, "what answers on DEV is not a QM5810 board"},
        {"a refusal of HELLO",
         {Outcome::Refused, {}, Refusal::UnknownCommand},
         Peer::NotABoard,
         "what answers on DEV is not a QM5810 board"},
    };
    for (const auto &c : cases) {
        // A new device for each case, so that the refusal of the one before does not carry over.
        plug();
        presence.opened(device, std::nullopt);
        // Forgets the earlier verdict, so the peer checked below can only come from this case's
        // answer.
        presence.asking();
        EXPECT_EQ(presence.peer(), Peer::Unknown);
        presence.heard_hello(c.answer);
        EXPECT_EQ(presence.peer(), c.peer) << c.what;
        std::string line = c.line;
        line.replace(line.find("DEV"), 3, device);
        EXPECT_EQ(said([&] { presence.refuse(); }), "libtest: " + line + "; not using it\n") << c.what;
        // A refused device is there but of no use, which is reported as NotAnswering and not as
        // Gone.
        EXPECT_EQ(presence.report().state, LinkState::NotAnswering);
        EXPECT_FALSE(presence.worth_asking()) << c.what << ": the same device";
        plug();
        EXPECT_TRUE(presence.worth_asking()) << c.what << ": another device there";
    }
}

TEST_F(PresenceTest, WhatIsRefusedOnTheEvidenceOfBytesAloneIsAskedAgainAtTheProbesPace)
{
    plug();
    presence.opened(device, std::nullopt);
    presence.asking();
    // The verdict is the same NotABoard as for a refused HELLO, but no answer to HELLO was read.
    // Such a refusal therefore holds for one probe interval and not until the device changes.
    EXPECT_EQ(presence.unanswered(Heard::Foreign), Peer::NotABoard);
    said([&] { presence.refuse(); });
    EXPECT_FALSE(presence.worth_asking()) << "not at once";
    // sleep_for waits at least the time given, so the interval has surely passed. The test takes
    // that long to run.
    std::this_thread::sleep_for(kProbeInterval);
    EXPECT_TRUE(presence.worth_asking()) << "the same device, a probe's interval later";
}

TEST_F(PresenceTest, ADeviceThatIsBackWithDamagedAnswersIsAskedAgainAtOnceAFewTimes)
{
    // quick is how many further asks are granted at once: none after plain silence, kQuickAsks
    // after damaged answers.
    const struct {
        bool garbled;
        int quick;
    } cases[] = {{false, 0}, {true, kQuickAsks}};
    for (const auto &c : cases) {
        plug();
        presence.opened(device, std::nullopt);
        presence.heard_hello(hello_from(kBoardIdQM5810));
        said([&] { presence.lost(); });
        // Takes the ordinary ask of the device that is back, so each true counted in the loop is a
        // quick one.
        ASSERT_TRUE(presence.worth_asking());
        int asked = 0;
        // Two rounds more than the allowance show that it runs out. The loop must end within
        // kProbeInterval, or an ordinary ask would be counted too.
        for (int i = 0; i < kQuickAsks + 2; ++i) {
            said([&] { presence.back_not_answering(c.garbled); });
            asked += presence.worth_asking();
        }
        EXPECT_EQ(asked, c.quick) << "garbled " << c.garbled;
        said([&] { presence.back(); });
    }
}

TEST_F(PresenceTest, ADeviceThatComesBackOnAnotherAdapterIsRefusedInOneLineNamingWhatDiffers)
{
    using qm::serial::UsbAdapter;
    const UsbAdapter left{"10c4", "ea60", "CP2102", "0001", 0, "1-4"};
    // Each changed row is a copy of left with one field altered, so a difference reported is due
    // to that field alone.
    const auto with = [&](auto change) {
        UsbAdapter a = left;
        change(a);
        return std::optional<UsbAdapter>(a);
    };
    // An empty text means the same adapter. Vendor, serial and port count, the product text does
    // not. The line names only serial and port, so for another vendor both halves read alike.
    const struct {
        const char *what;
        std::optional<UsbAdapter> left, back;
        std::string differs;
    } cases[] = {
        {"the same adapter", left, left, ""},
        {"the same adapter, its product text read otherwise", left, with([](UsbAdapter &a) { a.name.reset(); }), ""},
        {"no adapter either time (a pseudo-terminal)", std::nullopt, std::nullopt, ""},
        {"the same serial number in another port", left, with([](UsbAdapter &a) { a.port = "1-5"; }),
         "another adapter (serial 0001 on port 1-5, was serial 0001 on port 1-4)"},
        {"another serial number", left, with([](UsbAdapter &a) { a.serial = "0002"; }),
         "another adapter (serial 0002 on port 1-4, was serial 0001 on port 1-4)"},
        {"another chip with the same number", left, with([](UsbAdapter &a) { a.vendor = "0403"; }),
         "another adapter (serial 0001 on port 1-4, was serial 0001 on port 1-4)"},
        {"no serial number now", left, with([](UsbAdapter &a) { a.serial.reset(); }),
         "another adapter (no serial number on port 1-4, was serial 0001 on port 1-4)"},
        {"no adapter now", left, std::nullopt, "another adapter (no USB adapter, was serial 0001 on port 1-4)"},
        {"an adapter where there was none", std::nullopt, left, "another adapter (serial 0001 on port 1-4, was none)"},
    };
    for (const auto &c : cases) {
        plug();
        // The adapter given to opened() is the one that other_adapter() compares with, so each row
        // needs its own open.
        presence.opened(device, c.left);
        EXPECT_EQ(presence.other_adapter(c.back), c.differs) << c.what;
    }
    presence.heard_hello(hello_from(kBoardIdQM5810));
    unplug();
    said([&] { presence.lost(); });
    plug();
    ASSERT_TRUE(presence.worth_asking());
    // Row 3 is the changed port, so the index depends on the order of the table. refuse_return()
    // tells the text it is handed, and it does not matter that the last open was made without an
    // adapter.
    const std::string line = device + " is back, but it is " + cases[3].differs + "; not using it";
    EXPECT_EQ(said([&] { presence.refuse_return(cases[3].differs); }), "libtest: " + line + "\n");
    EXPECT_EQ(presence.report().state, LinkState::NotAnswering);
    EXPECT_EQ(presence.report().refused, cases[3].differs) << "for the window's bar";
    // Refusing the return does not end the absence: the watch goes on for another device.
    EXPECT_TRUE(presence.watching());
    EXPECT_FALSE(presence.worth_asking()) << "the same device is not asked again";
    EXPECT_EQ(said([&] { presence.refuse_return(cases[3].differs); }), "") << "said once an absence";
    unplug();
    // The look that finds the device gone also clears the reason for the refusal, which belonged
    // to that device.
    presence.look_while_away();
    EXPECT_EQ(presence.report().refused, "") << "gone again: nothing is refused";
    plug();
    EXPECT_TRUE(presence.worth_asking()) << "another device there";
    EXPECT_EQ(said([&] { presence.back(); }).rfind("libtest: " + device + " is back after ", 0), 0u);
}

TEST_F(PresenceTest, TheFirmwareTextReadFirstAfterTheOpenIsTheOneABoardThatComesBackMustGive)
{
    presence.heard_hello(hello_from(kBoardIdQM5810));
    EXPECT_FALSE(presence.firmware());
    presence.heard_firmware("board-A");
    // The first text stays until the next opened(); a later reading does not replace it.
    presence.heard_firmware("board-A, read again");
    EXPECT_EQ(presence.firmware(), "board-A");
    unplug();
    said([&] { presence.lost(); });
    plug();
    ASSERT_TRUE(presence.worth_asking());
    // While the device that is back is checked, what it answers is not yet the board's.
    EXPECT_EQ(said([&] {
                  presence.heard_hello(hello_from(kBoardIdQM5810));
                  presence.answered();
                  presence.heard_firmware("board-B");
              }),
              "");
    // None of the three calls ends the absence, only back() does. Until then the noted "board-A"
    // is kept to compare with the "board-B" just read.
    EXPECT_NE(presence.report().state, LinkState::Connected);
    EXPECT_EQ(presence.firmware(), "board-A");
    plug();
    presence.opened(device, std::nullopt);
    EXPECT_FALSE(presence.firmware()) << "opened again: noted anew";
}

TEST_F(PresenceTest, NoAnswerIsToldByWhatCameInstead)
{
    const struct {
        Heard heard;
        Peer peer;
    } cases[] = {{Heard::Nothing, Peer::Silent}, {Heard::Damaged, Peer::Garbled}, {Heard::Foreign, Peer::NotABoard}};
    for (const auto &c : cases) {
        // Resets the peer to Unknown, so no case passes on the verdict of the one before.
        presence.asking();
        EXPECT_EQ(presence.unanswered(c.heard), c.peer);
        EXPECT_EQ(presence.peer(), c.peer);
    }
}

TEST_F(PresenceTest, ALinkWithoutABoardIdIsNotWatchedAfterAHangUp)
{
    Presence plain("libtest", std::nullopt);
    // With no board id to check, the peer counts as Own from the open on, without any HELLO.
    plain.opened(device, std::nullopt);
    EXPECT_EQ(plain.peer(), Peer::Own);
    EXPECT_EQ(said([&] { plain.lost(); }),
              "libtest: " + device + " is gone (unplugged?); every call fails until the port is opened again\n");
    // With no watch, only a new open brings the link back, as the line above tells the user.
    EXPECT_FALSE(plain.watching());
    EXPECT_EQ(plain.report().state, LinkState::Gone);
    plain.closed();
    EXPECT_EQ(plain.report().state, LinkState::Closed);
}

TEST_F(PresenceTest, AFailedOpenOfTheDeviceAwayKeepsWatchingForIt)
{
    presence.heard_hello(hello_from(kBoardIdQM5810));
    // The file is still in place: lost() goes by the call and does not look at the path.
    said([&] { presence.lost(); });
    EXPECT_TRUE(presence.watching_for(device));
    EXPECT_FALSE(presence.watching_for((root / "other").string()));
    // A failed open of the watched path, with the flag set, leaves the watch and the Gone state
    // alone. The one below, for another path and with the flag clear, ends both and takes over the
    // new path.
    presence.open_failed(device, true);
    EXPECT_TRUE(presence.watching());
    EXPECT_EQ(presence.report().state, LinkState::Gone);
    presence.open_failed((root / "other").string(), false);
    EXPECT_FALSE(presence.watching());
    EXPECT_EQ(presence.report().state, LinkState::Closed);
    EXPECT_EQ(presence.path(), (root / "other").string());
}

// The operation as our libraries export it.
int link_state_of_a_gone_board(qm_link_state *out)
{
    // The numbers all differ, so two swapped fields would show. The 400 characters are more than
    // the path field holds, which forces the text to be cut.
    return fill_link_state({LinkState::Gone, 1234, 5, 6, 789, std::string(400, 'p')}, out);
}

TEST(LinkStateRecord, OnlyARecordOfTheKnownLayoutIsFilledAndNeverPastTheCallersSize)
{
    // A null record has a result of its own and is not read for its size.
    EXPECT_EQ(fill_link_state({}, nullptr), QM_LINK_STATE_NO_RECORD);
    constexpr std::size_t kOurs = sizeof(qm_link_state);
    constexpr unsigned char kUntouched = 0x55;
    const struct {
        const char *what;
        std::size_t size; // what the caller has, and says it has
        uint32_t version;
        int result;
    } cases[] = {
        {"our layout", kOurs, QM_LINK_STATE_VERSION, QM_LINK_STATE_FILLED},
        {"a larger record", 4096, QM_LINK_STATE_VERSION, QM_LINK_STATE_FILLED},
        {"a smaller record", kOurs - 8, QM_LINK_STATE_VERSION, QM_LINK_STATE_UNKNOWN_LAYOUT},
        {"a foreign version", kOurs, QM_LINK_STATE_VERSION + 1, QM_LINK_STATE_UNKNOWN_LAYOUT},
        {"a record never prepared", kOurs, 0, QM_LINK_STATE_UNKNOWN_LAYOUT},
    };
    for (const auto &c : cases) {
        // Filled with a known pattern and 64 bytes longer than the size claimed, so a write past
        // the caller's record lands in the buffer and is seen.
        std::vector<unsigned char> buffer(c.size + 64, kUntouched);
        const uint32_t size = static_cast<uint32_t>(c.size);
        // The caller states its size in bytes 0 to 3 and its version in bytes 4 to 7. Both are
        // read before anything is filled.
        std::memcpy(buffer.data(), &size, sizeof size);
        std::memcpy(buffer.data() + 4, &c.version, sizeof c.version);
        // Taken after the size and version are in, so the comparison covers those two as well.
        const std::vector<unsigned char> before = buffer;
        auto *record = reinterpret_cast<qm_link_state *>(buffer.data());
        ASSERT_EQ(link_state_of_a_gone_board(record), c.result) << c.what;
        if (c.result != QM_LINK_STATE_FILLED) {
            EXPECT_EQ(buffer, before) << c.what << ": nothing written";
            continue;
        }
        // For the 4096-byte record the size comes back as kOurs, which tells the caller how much
        // of it is valid.
        EXPECT_EQ(record->size, kOurs) << c.what << ": what was filled";
        EXPECT_EQ(record->version, QM_LINK_STATE_VERSION);
        EXPECT_EQ(record->state, QM_LINK_GONE);
        EXPECT_EQ(record->since, 1234);
        EXPECT_EQ(record->failed, 5u);
        EXPECT_EQ(record->changes, 6u);
        EXPECT_EQ(record->away_ms, 789);
        // strnlen gives the full field size if no terminator is found. One less means the text
        // fills the field and the last byte ends it.
        EXPECT_EQ(strnlen(record->path, sizeof record->path), sizeof record->path - 1) << "ends inside its field";
        // With our own size this checks the 64 spare bytes; with 4096 also the part of the
        // caller's record beyond our layout.
        EXPECT_TRUE(std::all_of(buffer.begin() + kOurs, buffer.end(), [](unsigned char b) { return b == kUntouched; }))
            << c.what << ": nothing past our layout";
    }
}

TEST(LinkStateRecord, ACallerInCPreparesItsRecordAsTheHeaderSays)
{
    qm_link_state record;
    // With this pattern left in place the version would be 0x55555555 and the record refused, so a
    // filled result shows that the C side prepared it.
    std::memset(&record, 0x55, sizeof record);
    ASSERT_EQ(ask_from_c(link_state_of_a_gone_board, &record), QM_LINK_STATE_FILLED);
    EXPECT_EQ(record.state, QM_LINK_GONE);
    EXPECT_EQ(record.changes, 6u);
}
