// The "GPIO" page as a technician meets it: line buttons and their captions,
// the calls a toggle and a scan make, the auto scan over real time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GPIO.h"
#include "gui_support.h"
#include "pages.h"
#include "recorder.h"

using gui_test::button_text;
using gui_test::label_text;
using gui_test::pump;
using gui_test::pump_until;
using Texts = std::vector<std::string>;

namespace {

// Clicks the page's buttons and compares the recorded library calls with the captions, the kept
// levels in status_GPIO and the scan count. A toggle goes through a single read and a single
// write, a scan through one mask read, and the auto scan repeats that scan from a timer while the
// main loop is pumped. SetUp empties the call list but puts neither the captions nor the scan
// count back, so tests that expect a first scan to show 1 need a page that no other test has used.
class GpioPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        pages::build();
        board_double::reset();
    }

    // Read from the buttons on every call, in line order, so index n of the result belongs to line
    // n.
    static Texts captions()
    {
        Texts shown;
        for (GtkWidget *button : GPIO)
            shown.push_back(button_text(button));
        return shown;
    }

    // Counts mask reads from a manual scan and from the timer alike, since both make the same
    // call.
    static int scan_calls()
    {
        int n = 0;
        for (const std::string &call : board_double::calls())
            n += call == "MC_API_EXT_GPIO_MULTI_READ()";
        return n;
    }

    // GTK emits "toggled" only when the state changes, so setting the state it already has does
    // nothing.
    static void set_auto_scan(bool on) { gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(GPIO_autoScan), on); }
};

TEST_F(GpioPage, ShowsFourRowsOfTwoLinesThenScanControlsAtStart)
{
    GtkWidget *page_box = gtk_bin_get_child(GTK_BIN(pages::gpio_page));
    EXPECT_EQ(gtk_button_box_get_layout(GTK_BUTTON_BOX(page_box)), GTK_BUTTONBOX_START);
    const std::vector<GtkWidget *> parts = pages::children(page_box);
    ASSERT_EQ(parts.size(), 4u);
    EXPECT_EQ(parts[1], GPIO_SCAN);
    EXPECT_EQ(parts[2], GPIO_autoScan);
    EXPECT_EQ(parts[3], GPIO_testlabel);
    EXPECT_EQ(button_text(GPIO_SCAN), "SCAN");
    EXPECT_EQ(button_text(GPIO_autoScan), "Auto Scan");
    EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(GPIO_autoScan)));
    EXPECT_EQ(label_text(GPIO_testlabel), "scan time:");

    const std::vector<GtkWidget *> rows = pages::children(parts[0]);
    ASSERT_EQ(rows.size(), 4u);
    for (int r = 0; r < 4; ++r) {
        const std::string left = "GPIO" + std::to_string(r) + ":";
        const std::string right = "GPIO" + std::to_string(r + 4) + ":";
        // The line buttons have empty captions until something is read; the page does not guess a
        // level.
        EXPECT_EQ(pages::texts(rows[r]), (Texts{left, "", right, ""}));
        EXPECT_EQ(pages::children(rows[r]).at(1), GPIO[r]);
        EXPECT_EQ(pages::children(rows[r]).at(3), GPIO[r + 4]);
    }
    EXPECT_TRUE(board_double::calls().empty());
}

TEST_F(GpioPage, ToggleReadsTheLineAndDrivesTheOtherLevel)
{
    struct Case {
        int line, read;
        int written;
        const char *caption;
        int status; // the level kept: only 1 is high, and a failed read is no level
    } cases[] = {
        {0, 1, 0, "LO", 1}, {3, 0, 1, "HI", 0}, {5, -1, 1, "HI", gpio_unread}, {7, 2, 1, "HI", 0}, {4, 1, 0, "LO", 1},
    };
    for (const Case &c : cases) {
        board_double::reset();
        board_double::set_result("MC_API_EXT_GPIO_SINGLE_READ." + std::to_string(c.line), c.read);
        board_double::set_result("MC_API_EXT_GPIO_SINGLE_WRITE", -1); // never looked at
        gtk_button_clicked(GTK_BUTTON(GPIO[c.line]));
        const std::string l = std::to_string(c.line);
        // The order matters: the level to write is chosen from the read before it.
        EXPECT_EQ(board_double::calls(),
                  (Texts{"MC_API_EXT_GPIO_SINGLE_READ(" + l + ")",
                         "MC_API_EXT_GPIO_SINGLE_WRITE(" + l + "," + std::to_string(c.written) + ")"}));
        EXPECT_EQ(button_text(GPIO[c.line]), c.caption);
        EXPECT_EQ(status_GPIO[c.line], c.status) << "line " << c.line << " read " << c.read;
    }
}

TEST_F(GpioPage, ToggleAfterScanDecidesOnItsOwnFreshRead)
{
    board_double::set_result("MC_API_EXT_GPIO_MULTI_READ", 1 << 2);
    gtk_button_clicked(GTK_BUTTON(GPIO_SCAN));
    ASSERT_EQ(button_text(GPIO[2]), "HI");
    ASSERT_EQ(button_text(GPIO[6]), "LO");

    board_double::set_result("MC_API_EXT_GPIO_SINGLE_READ.2", 1);
    board_double::set_result("MC_API_EXT_GPIO_SINGLE_READ.6", 1);
    gtk_button_clicked(GTK_BUTTON(GPIO[2]));
    gtk_button_clicked(GTK_BUTTON(GPIO[6]));
    gtk_button_clicked(GTK_BUTTON(GPIO[2])); // the caption now says LO; the line still reads 1
    const Texts calls = board_double::calls();
    // Leaves out the first call, which is the mask read of the scan.
    EXPECT_EQ(Texts(calls.begin() + 1, calls.end()),
              (Texts{"MC_API_EXT_GPIO_SINGLE_READ(2)", "MC_API_EXT_GPIO_SINGLE_WRITE(2,0)",
                     "MC_API_EXT_GPIO_SINGLE_READ(6)", "MC_API_EXT_GPIO_SINGLE_WRITE(6,0)",
                     "MC_API_EXT_GPIO_SINGLE_READ(2)", "MC_API_EXT_GPIO_SINGLE_WRITE(2,0)"}));
    EXPECT_EQ(button_text(GPIO[6]), "LO");
}

TEST_F(GpioPage, ScanShowsEachBitAndCountsOn)
{
    struct Case {
        int mask;
        Texts shown;
        std::vector<int> status;
    } cases[] = {
        {5, {"HI", "LO", "HI", "LO", "LO", "LO", "LO", "LO"}, {1, 0, 1, 0, 0, 0, 0, 0}},
        {0x180, {"LO", "LO", "LO", "LO", "LO", "LO", "LO", "HI"}, {0, 0, 0, 0, 0, 0, 0, 1}},
        {0, {"LO", "LO", "LO", "LO", "LO", "LO", "LO", "LO"}, {0, 0, 0, 0, 0, 0, 0, 0}},
        {-2, {"LO", "HI", "HI", "HI", "HI", "HI", "HI", "HI"}, {0, 1, 1, 1, 1, 1, 1, 1}},
    };
    // Runs on over all the cases, because emptying the call list does not touch the page's own
    // count.
    int count = 0;
    for (const Case &c : cases) {
        board_double::reset();
        board_double::set_result("MC_API_EXT_GPIO_MULTI_READ", c.mask);
        gtk_button_clicked(GTK_BUTTON(GPIO_SCAN));
        ++count;
        EXPECT_EQ(board_double::calls(), Texts{"MC_API_EXT_GPIO_MULTI_READ()"});
        EXPECT_EQ(captions(), c.shown) << "mask " << c.mask;
        EXPECT_EQ(std::vector<int>(status_GPIO, status_GPIO + gpio_lines), c.status) << "mask " << c.mask;
        EXPECT_EQ(label_text(GPIO_testlabel), "scan time:" + std::to_string(count));
    }
}

TEST_F(GpioPage, ScanSetsOnlyTheCaptionsThatChange)
{
    const std::vector<GtkWidget *> buttons(GPIO, GPIO + gpio_lines);
    struct Case {
        int mask;
        std::vector<int> set; // notify::label per line
    } cases[] = {
        {5, {1, 1, 1, 1, 1, 1, 1, 1}}, // from the empty start captions
        {5, {0, 0, 0, 0, 0, 0, 0, 0}},  {4, {1, 0, 0, 0, 0, 0, 0, 0}},
        {-1, {1, 1, 1, 1, 1, 1, 1, 1}}, {-1, {0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        board_double::set_result("MC_API_EXT_GPIO_MULTI_READ", c.mask);
        EXPECT_EQ(gui_test::notifies(buttons, "label", [] { gtk_button_clicked(GTK_BUTTON(GPIO_SCAN)); }), c.set)
            << "mask " << c.mask;
    }
    // The scan count changes at every scan, and the label with it.
    EXPECT_EQ(gui_test::laid_out_again({GPIO_testlabel}, [] { gtk_button_clicked(GTK_BUTTON(GPIO_SCAN)); }),
              std::vector<bool>{true});
}

TEST_F(GpioPage, FailedScanShowsErrorNotEightHighLines)
{
    // As a mask, -1 has all bits set, so it has to be caught before the bits are taken apart.
    board_double::set_result("MC_API_EXT_GPIO_MULTI_READ", -1);
    gtk_button_clicked(GTK_BUTTON(GPIO_SCAN));
    EXPECT_EQ(captions(), Texts(gpio_lines, "ERROR"));
    // A failed scan still counts as a scan.
    EXPECT_EQ(label_text(GPIO_testlabel), "scan time:1");
    EXPECT_EQ(std::vector<int>(status_GPIO, status_GPIO + gpio_lines), std::vector<int>(gpio_lines, gpio_unread));
}

TEST_F(GpioPage, ConnectRefreshShowsTheMaskAndLeavesTheScanAlone)
{
    gtk_button_clicked(GTK_BUTTON(GPIO_SCAN));
    // Kept for the last check: the refresh changes the captions while the levels stored by the
    // scan stay as they were.
    const std::vector<int> scanned(status_GPIO, status_GPIO + gpio_lines);
    struct Case {
        int mask;
        Texts shown;
    } cases[] = {
        {5, {"HI", "LO", "HI", "LO", "LO", "LO", "LO", "LO"}},
        {-1, Texts(gpio_lines, "ERROR")},
        {0x1F0, {"LO", "LO", "LO", "LO", "HI", "HI", "HI", "HI"}},
    };
    for (const Case &c : cases) {
        board_double::reset();
        board_double::set_result("MC_API_EXT_GPIO_MULTI_READ", c.mask);
        GPIO_connect_refresh();
        EXPECT_EQ(board_double::calls(), Texts{"MC_API_EXT_GPIO_MULTI_READ()"});
        EXPECT_EQ(captions(), c.shown) << "mask " << c.mask;
    }
    EXPECT_EQ(label_text(GPIO_testlabel), "scan time:1");
    EXPECT_EQ(gpio_scan_cnt, 1);
    EXPECT_EQ(std::vector<int>(status_GPIO, status_GPIO + gpio_lines), scanned);
}

TEST_F(GpioPage, DisconnectResetEmptiesTheCaptionsOnly)
{
    // Sets all eight captions to "HI", so that emptying them is a visible change.
    board_double::set_result("MC_API_EXT_GPIO_MULTI_READ", 0xFF);
    gtk_button_clicked(GTK_BUTTON(GPIO_SCAN));
    board_double::reset();
    GPIO_disconnect_reset();
    EXPECT_EQ(captions(), Texts(gpio_lines, ""));
    EXPECT_EQ(label_text(GPIO_testlabel), "scan time:1");
    EXPECT_TRUE(board_double::calls().empty());
}

TEST_F(GpioPage, AutoScanFirstScansOnePeriodLater)
{
    const gint64 start = g_get_monotonic_time();
    set_auto_scan(true);
    // Switching on only starts the timer; the first scan waits for its first tick.
    EXPECT_TRUE(board_double::calls().empty());
    EXPECT_EQ(label_text(GPIO_testlabel), "scan time:");

    // A scan by hand while the timer waits takes the count to 1, so the first tick is the one that
    // reaches 2.
    gtk_button_clicked(GTK_BUTTON(GPIO_SCAN));
    EXPECT_EQ(label_text(GPIO_testlabel), "scan time:1");
    ASSERT_TRUE(pump_until([] { return gpio_scan_cnt >= 2; }, 5000));
    const gint64 first_tick_ms = (g_get_monotonic_time() - start) / 1000;
    // The bounds lie around the 300 ms period, with more room above for a busy machine.
    EXPECT_GE(first_tick_ms, 200);
    EXPECT_LE(first_tick_ms, 700);
    EXPECT_EQ(label_text(GPIO_testlabel), "scan time:2");
    ASSERT_TRUE(pump_until([] { return gpio_scan_cnt >= 4; }, 5000));
    // One scan by hand and three ticks.
    EXPECT_EQ(scan_calls(), 4);
}

TEST_F(GpioPage, AutoScanOffLetsExactlyOneMoreScan)
{
    set_auto_scan(true);
    ASSERT_TRUE(pump_until([] { return gpio_scan_cnt >= 2; }, 5000));
    // Switching off does not cancel the timer at once: its next tick still scans, taking the count
    // from 2 to 3, and then it ends.
    set_auto_scan(false);
    ASSERT_TRUE(pump_until([] { return gpio_scan_cnt >= 3; }, 5000));
    // More than three periods, enough for a timer that had not ended to show itself.
    pump(1000);
    EXPECT_EQ(gpio_scan_cnt, 3);
    EXPECT_EQ(label_text(GPIO_testlabel), "scan time:3");

    // SCAN with the auto scan off goes on from where the count stood.
    gtk_button_clicked(GTK_BUTTON(GPIO_SCAN));
    EXPECT_EQ(label_text(GPIO_testlabel), "scan time:4");
}

TEST_F(GpioPage, AutoScanSwitchedOnWhileStoppingKeepsOneTimer)
{
    set_auto_scan(true);
    ASSERT_TRUE(pump_until([] { return gpio_scan_cnt >= 1; }, 5000));
    set_auto_scan(false);
    set_auto_scan(true); // before the stopped timer's last tick
    // Switching on starts the count again from 0, even though the old timer has not ended.
    EXPECT_EQ(gpio_scan_cnt, 0);
    board_double::reset();

    const gint64 start = g_get_monotonic_time();
    pump(1500);
    // Measured rather than taken as 1500, since pumping can overrun and would allow more ticks.
    const gint64 elapsed_ms = (g_get_monotonic_time() - start) / 1000;
    // One timer scans at most once per 300 ms; two would give about twice that.
    EXPECT_GE(scan_calls(), 1);
    // For 1500 ms this allows 1500 / 300 + 1 = 6 scans, while two timers would make about ten.
    EXPECT_LE(scan_calls(), elapsed_ms / 300 + 1);
    EXPECT_EQ(label_text(GPIO_testlabel), "scan time:" + std::to_string(gpio_scan_cnt));

    const int before_off = gpio_scan_cnt;
    set_auto_scan(false);
    pump(1200);
    // Two timers would each add a last scan, so exactly one more confirms that a single one was
    // running.
    EXPECT_EQ(gpio_scan_cnt, before_off + 1);
}

} // namespace
