// The window, the "Connect" group, "Open" and the sensor poll, as a technician
// meets them, with the recording libQM5610 behind them.
#include <algorithm>
#include <string>
#include <vector>

#include "UsbChannelRows.h"
#include "gui_support.h"
#include "qm5610_contract.h"
#include "qm5610_fixture.h"

using gui_test::label_text;
using gui_test::pump;
using gui_test::pump_until;

namespace {

// Presses "Open" in the real window and checks what reaches the library, what is printed and what
// the version and sensor labels then show. The double's INITPORT result decides the path: above 0
// the sensor poll starts, at 0 or below only the versions are read. The polling tests run the GTK
// main loop for real seconds and read the labels, while the call list shows how often the sensor
// was asked. This list is the full sequence one Open makes with the start-up port, whether or not
// the board answers.
const std::vector<std::string> open_calls = {"MC_API_INITPORT(/dev/ttyS0)", "UART_FW_Version()", "UART_API_Version()"};

gint64 now_ms() { return g_get_monotonic_time() / 1000; }

// Keeps the list in one variable, as begin() and end() have to come from the same vector.
int count_of(const std::string &call)
{
    const auto calls = board_double::calls();
    return static_cast<int>(std::count(calls.begin(), calls.end(), call));
}

// Presses "Open" as the technician does and gives what it printed.
std::string press_open()
{
    // Walks from the window's box to its first child, the "Connect" frame, then to the third
    // widget in that frame's button box. Moving a widget in either box makes this press something
    // else; the tree test below pins the order.
    GtkWidget *open = children(gtk_bin_get_child(GTK_BIN(children(gtk_bin_get_child(GTK_BIN(window)))[0])))[2];
    // Capturing has to start before the click, and GetCapturedStdout() ends it, so a second press
    // can capture again.
    testing::internal::CaptureStdout();
    gtk_button_clicked(GTK_BUTTON(open));
    return testing::internal::GetCapturedStdout();
}

} // namespace

TEST_F(Qm5610Window, StartsWithItsTitleTreeAndTexts)
{
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(window)), "QM5610 Utility 20180831");
    int width = 0, height = 0;
    gtk_window_get_default_size(GTK_WINDOW(window), &width, &height);
    EXPECT_EQ(width, 500);
    EXPECT_EQ(height, 400);

    const auto top = children(gtk_bin_get_child(GTK_BIN(window)));
    // The sizes are asserted rather than expected, since the lines after them index into these
    // vectors.
    ASSERT_EQ(top.size(), 2u);
    GtkWidget *connect = top[0];
    EXPECT_EQ(frame_caption(connect), "Connect");
    gtk_widget_get_size_request(connect, &width, &height);
    EXPECT_EQ(width, 300);
    EXPECT_EQ(height, 80);

    GtkWidget *connect_box = gtk_bin_get_child(GTK_BIN(connect));
    EXPECT_EQ(gtk_button_box_get_layout(GTK_BUTTON_BOX(connect_box)), GTK_BUTTONBOX_SPREAD);
    const auto group = children(connect_box);
    ASSERT_EQ(group.size(), 4u);
    EXPECT_EQ(label_text(group[0]), "Device:");
    EXPECT_EQ(group[1], comboPort);
    EXPECT_EQ(gui_test::button_text(group[2]), "Open");

    GtkWidget *versions = group[3];
    EXPECT_EQ(frame_caption(versions), "");
    gtk_widget_get_size_request(versions, &width, &height);
    EXPECT_EQ(width, 250);
    EXPECT_EQ(height, 80);
    GtkWidget *versions_box = gtk_bin_get_child(GTK_BIN(versions));
    EXPECT_EQ(gtk_button_box_get_layout(GTK_BUTTON_BOX(versions_box)), GTK_BUTTONBOX_START);
    // Compares widget pointers, so both the identity and the order of the two labels are fixed.
    EXPECT_EQ(children(versions_box), (std::vector<GtkWidget *>{firmware_ver, api_ver}));
    EXPECT_EQ(label_text(firmware_ver), "FW Version :\t" + std::string(18, ' '));
    EXPECT_EQ(label_text(api_ver), "API Version :\t" + std::string(18, ' '));

    EXPECT_EQ(gui_test::combo_entries(comboPort),
              (std::vector<std::string>{"/dev/tty0", "/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS3"}));
    // The ports libQM5610 lets QM5610_DEVICE stand in for are these.
    EXPECT_TRUE(std::equal(std::begin(path), std::end(path), qm::qm5610::kOfferedPorts.begin(),
                           qm::qm5610::kOfferedPorts.end()));
    // Entry 1 is /dev/ttyS0, the port that open_calls expects when a test leaves the combo alone.
    EXPECT_EQ(gtk_combo_box_get_active(GTK_COMBO_BOX(comboPort)), 1);
    EXPECT_FALSE(gtk_combo_box_get_has_entry(GTK_COMBO_BOX(comboPort)));

    // Below the "Connect" frame: the panel, whose "USB" frame ends with the sensor label.
    GtkWidget *usb_frame = children(gtk_bin_get_child(GTK_BIN(top[1])))[0];
    EXPECT_EQ(frame_caption(usb_frame), "USB");
    const auto usb = children(gtk_bin_get_child(GTK_BIN(usb_frame)));
    ASSERT_EQ(usb.size(), 9u);
    EXPECT_EQ(usb.back(), SensorLabel);
    EXPECT_EQ(label_text(SensorLabel), "Sensor:");

    EXPECT_TRUE(board_double::calls().empty()) << "nothing reaches the board before Open";
}

TEST_F(Qm5610Window, OpenHandsTheChosenPathToTheLibrary)
{
    board_double::set_result("MC_API_INITPORT", 0);
    const char *chosen[] = {"/dev/tty0", "/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS3"};
    for (int entry = 0; entry < 5; ++entry) {
        SCOPED_TRACE(chosen[entry]);
        gtk_combo_box_set_active(GTK_COMBO_BOX(comboPort), entry);
        // Emptied after the combo has changed, so front() is the first call of this press and not
        // one left by the entry before.
        board_double::reset();
        board_double::set_result("MC_API_INITPORT", 0);
        press_open();
        ASSERT_FALSE(board_double::calls().empty());
        EXPECT_EQ(board_double::calls().front(), std::string("MC_API_INITPORT(") + chosen[entry] + ")");
    }
}

TEST_F(Qm5610Window, OpenWithTheBoardPrintsItsDescriptorAndPolls)
{
    // The result doubles as the descriptor, so this 3 comes back in the printed line.
    board_double::set_result("MC_API_INITPORT", 3);
    EXPECT_EQ(press_open(), "find the device!\nserial_fd_115200 = 3\n");
    EXPECT_EQ(board_double::calls(), open_calls);
    // The texts are compared exactly: the firmware label starts with a space, the API label does
    // not.
    EXPECT_EQ(label_text(firmware_ver), " FW Version : QM5610 FW 3.4");
    EXPECT_EQ(label_text(api_ver), "API Version : QM5610 API 1.7");
    EXPECT_TRUE(pump_until([] { return count_of("Check_Near_Sensor()") == 1; }, 5000));
}

TEST_F(Qm5610Window, OpenWithoutTheBoardShowsVersionsAndStartsNoPoll)
{
    // Both 0 and -1 count as no device, yet the versions are still read and shown in each case.
    for (int result : {0, -1}) {
        SCOPED_TRACE(result);
        board_double::reset();
        board_double::set_result("MC_API_INITPORT", result);
        board_double::set_text("UART_FW_Version", "fw?");
        board_double::set_text("UART_API_Version", "");
        EXPECT_EQ(press_open(), "device not found!\n");
        EXPECT_EQ(board_double::calls(), open_calls);
        EXPECT_EQ(label_text(firmware_ver), " FW Version : fw?");
        EXPECT_EQ(label_text(api_ver), "API Version : ");
    }
    // Longer than the one-second poll period, so a timer started by either failed Open would have
    // read the sensor by now.
    pump(1300);
    EXPECT_EQ(count_of("Check_Near_Sensor()"), 0);
    EXPECT_EQ(label_text(SensorLabel), "Sensor:");
}

// One text that both version calls return, with the text both labels have to show after their own
// prefix.
struct VersionCase {
    const char *what;
    std::string fw_text;  // what the library leaves in the firmware buffer
    std::string expected; // the firmware label's text
};

// Found by googletest through the argument's type; a failing case is then named by its description
// instead of a dump of the struct's bytes.
void PrintTo(const VersionCase &c, std::ostream *os) { *os << c.what; }

class VersionText : public Qm5610Window, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(VersionText, IsShownWholeAsPlainValidText)
{
    // With result 0 the versions are read but no poll starts, so the test needs no main loop.
    board_double::set_result("MC_API_INITPORT", 0);
    // A previous reading leaves the neighbouring buffer full, so that a read past
    // the firmware buffer's end would show.
    board_double::set_text("UART_API_Version", std::string(49, 'A'));
    press_open();
    // The second press overwrites the long text of the first one. With the "empty" case, for
    // example, both labels must end right after their prefix, with no 'A' left over.
    board_double::set_text("UART_FW_Version", GetParam().fw_text);
    board_double::set_text("UART_API_Version", GetParam().fw_text);
    press_open();

    EXPECT_EQ(label_text(firmware_ver), " FW Version : " + GetParam().expected);
    EXPECT_EQ(label_text(api_ver), "API Version : " + GetParam().expected);
    // Markup has to stay off for "<b>1.0</b> & co" to appear literally.
    EXPECT_FALSE(gtk_label_get_use_markup(GTK_LABEL(firmware_ver)));
}

// The lengths step up to a text of 50 bytes that leaves no room for a terminator. In the last case
// each of the two invalid bytes becomes the replacement character U+FFFD, three bytes in UTF-8, so
// "v2" is followed by six bytes.
INSTANTIATE_TEST_SUITE_P(Qm5610Window, VersionText,
                         ::testing::Values(VersionCase{"empty", "", ""},
                                           VersionCase{"35 characters", std::string(35, '7'), std::string(35, '7')},
                                           VersionCase{"49 characters", std::string(49, 'v'), std::string(49, 'v')},
                                           VersionCase{"50 bytes, unterminated", std::string(50, 'x'),
                                                       std::string(50, 'x')},
                                           VersionCase{"markup characters", "<b>1.0</b> & co", "<b>1.0</b> & co"},
                                           VersionCase{"invalid UTF-8", "v2\xff\xfe", "v2\xef\xbf\xbd\xef\xbf\xbd"}),
                         [](const auto &test) {
                             std::string name = test.param.what;
                             // Test names may hold only letters, digits and underscores: "50
                             // bytes, unterminated" becomes "50_bytes__unterminated". The
                             // descriptions have to stay distinct after this replacement.
                             std::replace_if(
                                 name.begin(), name.end(), [](char c) { return !g_ascii_isalnum(c); }, '_');
                             return name;
                         });

// The INITPORT results of the Opens pressed in turn; each successful Open but
// the last is left polling for one tick first.
struct PollCase {
    const char *what;
    // Must hold at least one result, as the test reads back(). With {4, -1, 4} the first Open
    // polls for one tick, the second fails, and the third is the one measured.
    std::vector<int> opens;
};

void PrintTo(const PollCase &c, std::ostream *os) { *os << c.what; }

class SensorPoll : public Qm5610Window, public ::testing::WithParamInterface<PollCase> {};

TEST_P(SensorPoll, OneTimerReadsOnceASecondAfterTheLastOpen)
{
    const auto &opens = GetParam().opens;
    // Written as k + 1 < size() because size() - 1 would wrap round for an empty vector.
    for (std::size_t k = 0; k + 1 < opens.size(); ++k) {
        board_double::set_result("MC_API_INITPORT", opens[k]);
        press_open();
        if (opens[k] > 0) {
            // Lets the earlier timer tick once, so that it is really running when the next Open
            // comes. The count must then start over, since the first text expected below is
            // "cnt:1" again.
            ASSERT_TRUE(pump_until([] { return label_text(SensorLabel).ends_with("cnt:1"); }, 5000));
        }
    }
    // Drops the readings of the earlier Opens, so the total at the end covers the last Open only.
    board_double::reset();
    board_double::set_result("MC_API_INITPORT", opens.back());
    board_double::set_result("Check_Near_Sensor", 200);
    press_open();
    gint64 last = now_ms();

    // Each reading is taken afresh; the gaps show a single timer (two would tick
    // twice a second) restarted by the last Open.
    const struct {
        int reading;
        const char *text;
    } ticks[] = {{200, "Sensor:200,  cnt:1"}, {7, "Sensor:7,  cnt:2"}, {255, "Sensor:255,  cnt:3"}};
    for (const auto &tick : ticks) {
        SCOPED_TRACE(tick.text);
        // Set right after the previous tick was seen, well before the next is due, so the tick
        // must pick up this value.
        board_double::set_result("Check_Near_Sensor", tick.reading);
        // The text holds both the reading and the count, so a skipped or doubled tick never
        // matches and the wait runs out.
        ASSERT_TRUE(pump_until([&] { return label_text(SensorLabel) == tick.text; }, 5000))
            << "label reads " << label_text(SensorLabel);
        const gint64 at = now_ms();
        EXPECT_GE(at - last, 700);
        EXPECT_LE(at - last, 2000);
        last = at;
    }
    // Three ticks, three reads: the label is not refreshed from more than one read per tick.
    EXPECT_EQ(count_of("Check_Near_Sensor()"), 3);
}

INSTANTIATE_TEST_SUITE_P(Qm5610Window, SensorPoll,
                         ::testing::Values(PollCase{"OneOpen", {4}}, PollCase{"FailedThenSuccessfulOpen", {0, 4}},
                                           PollCase{"SecondOpenWhilePolling", {4, 4}},
                                           PollCase{"FailedOpenWhilePolling", {4, -1, 4}}),
                         [](const auto &test) { return std::string(test.param.what); });

TEST_F(Qm5610Window, ClosingTheWindowEndsTheMainLoop)
{
    // Static because the callback below captures nothing, as it must to convert to a plain GLib
    // function pointer.
    static bool quit_by_window;
    quit_by_window = true;
    // Without this guard a window that fails to end the main loop would leave gtk_main() running
    // for good.
    const guint guard = g_timeout_add(
        5000,
        [](gpointer) -> gboolean {
            quit_by_window = false;
            gtk_main_quit();
            return G_SOURCE_REMOVE;
        },
        nullptr);
    // The close request is carried out from the main loop, so nothing has closed yet when this
    // returns.
    gtk_window_close(GTK_WINDOW(window));
    gtk_main();
    EXPECT_TRUE(quit_by_window);
    // A guard that fired has already removed itself, and removing its id again would draw a GLib
    // warning.
    if (quit_by_window)
        g_source_remove(guard);
}
