// The "Vcc I/O" page as a technician meets it: its rows and default-setting
// frame on screen, the calls its buttons make, the dialogs it shows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GPIO.h"
#include "QM5810LinuxGUI.h"
#include "VccIO.h"
#include "gui_support.h"
#include "pages.h"
#include "recorder.h"

using gui_test::answering_dialogs;
using gui_test::entry_text;
using gui_test::label_text;
using gui_test::pump_until;
using Texts = std::vector<std::string>;

namespace {

// Works the page's High, Low, set and blink widgets, calls its connect and disconnect functions
// directly, and compares the library calls with the row labels. The rows are found through the
// page's global widget arrays, while the default lines are looked up by position in their frame.
// Output numbers differ by call: a row's write counts from 1, a stored default from 0. Setting a
// default opens a dialog with a loop of its own, so those clicks run inside answering_dialogs.
// SetUp empties the call list but leaves the widgets as they are.
class VccPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        pages::build();
        board_double::reset();
    }

    static GtkWidget *default_line(int line)
    {
        GtkWidget *frame = pages::frame(pages::vcc_page, "Vcc Default set");
        return pages::children(gtk_bin_get_child(GTK_BIN(frame))).at(line);
    }
    // The port combo (which 0) or level combo (which 1) of a default line.
    static GtkWidget *combo(int line, int which) { return pages::children(default_line(line)).at(1 + 2 * which); }
    // A line holds, in order, a label, the port combo, a label, the level combo and the button,
    // hence 1 and 3 for the combos and 4 here.
    static GtkWidget *set_button(int line) { return pages::children(default_line(line)).at(4); }
};

// The texts of one row in packing order, as pages::texts() gives them; only the label, counter and
// period vary between rows.
Texts row_texts(const char *label, int counter, const char *period)
{
    return {"High", "Low", label, std::to_string(counter), "clear counter", "Blink", "Blink speed(ms):", period};
}

TEST_F(VccPage, ShowsFramesRowsAndDefaultLinesAtStart)
{
    GtkWidget *page_box = gtk_bin_get_child(GTK_BIN(pages::vcc_page));
    EXPECT_EQ(gtk_button_box_get_layout(GTK_BUTTON_BOX(page_box)), GTK_BUTTONBOX_START);
    Texts captions;
    for (GtkWidget *f : pages::children(page_box))
        captions.push_back(gtk_frame_get_label(GTK_FRAME(f)));
    EXPECT_EQ(captions, (Texts{"Vcc 12V", "Vcc 24V", "Vcc Default set"}));

    const std::vector<GtkWidget *> v12_rows =
        pages::children(gtk_bin_get_child(GTK_BIN(pages::frame(page_box, "Vcc 12V"))));
    const std::vector<GtkWidget *> v24_rows =
        pages::children(gtk_bin_get_child(GTK_BIN(pages::frame(page_box, "Vcc 24V"))));
    // Asserted because the rows are indexed below: three 12 V outputs and two 24 V ones.
    ASSERT_EQ(v12_rows.size(), 3u);
    ASSERT_EQ(v24_rows.size(), 2u);
    EXPECT_EQ(pages::texts(v12_rows[0]), row_texts("VCC12 1 :      ", 0, "1000"));
    EXPECT_EQ(pages::texts(v12_rows[2]), row_texts("VCC12 3 :      ", 0, "1000"));
    EXPECT_EQ(pages::texts(v24_rows[1]), row_texts("VCC24 2 :      ", 0, "1000"));
    for (int i = 0; i < vcc12_slots; ++i) {
        // Ties the arrays to the screen: entry i has to be the widget in row i, or the other tests
        // would press one row and read another.
        EXPECT_EQ(pages::children(v12_rows[i]).at(2), V12_Label[i]);
        EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(Vcc12_blink_checkBox[i])));
    }
    for (int i = 0; i < vcc24_slots; ++i)
        EXPECT_EQ(pages::children(v24_rows[i]).at(0), V24High[i]);

    EXPECT_EQ(pages::texts(default_line(0)), (Texts{"V12:", "1", "Level:", "LO", "set Vcc12"}));
    EXPECT_EQ(pages::texts(default_line(1)), (Texts{"V24:", "1", "Level:", "LO", "set Vcc24"}));
    EXPECT_EQ(pages::combo_entries(combo(0, 0)), (Texts{"1", "2", "3"}));
    EXPECT_EQ(pages::combo_entries(combo(1, 0)), (Texts{"1", "2"}));
    EXPECT_EQ(pages::combo_entries(combo(1, 1)), (Texts{"LO", "HI"}));
    // The start values match the combos' first entries: the port is kept as the number shown, the
    // level as "0" for "LO".
    EXPECT_STREQ(v12Port, "1");
    EXPECT_STREQ(v12level, "0");
    EXPECT_STREQ(v24Port, "1");
    EXPECT_STREQ(v24level, "0");
}

TEST_F(VccPage, HighAndLowSwitchTheRowsOutputAndShowTheLevelWord)
{
    // Index 1 of a button array is output 2 in the call, as outputs are numbered from 1 there. The
    // pointers are read after SetUp has built the page; before that they would not point to its
    // widgets.
    struct Case {
        GtkWidget *button;
        GtkWidget *label;
        const char *call;
        const char *shown;
    } cases[] = {
        {V12High[1], V12_Label[1], "MC_API_VCC12_SINGLE_WRITE(2,1)", "VCC12 2 :HI "},
        {V12Low[2], V12_Label[2], "MC_API_VCC12_SINGLE_WRITE(3,0)", "VCC12 3 :LO"},
        {V12High[0], V12_Label[0], "MC_API_VCC12_SINGLE_WRITE(1,1)", "VCC12 1 :HI "},
        {V24High[0], V24_Label[0], "MC_API_VCC24_SINGLE_WRITE(1,1)", "VCC24 1 :HI "},
        {V24Low[1], V24_Label[1], "MC_API_VCC24_SINGLE_WRITE(2,0)", "VCC24 2 :LO"},
    };
    for (const Case &c : cases) {
        board_double::reset();
        board_double::set_result("MC_API_VCC12_SINGLE_WRITE", -1); // never looked at
        gtk_button_clicked(GTK_BUTTON(c.button));
        EXPECT_EQ(board_double::calls(), Texts{c.call});
        // "HI " ends in a space and "LO" does not. The label follows the button pressed, even
        // where the 12 V write reports -1.
        EXPECT_EQ(label_text(c.label), c.shown);
    }
}

TEST_F(VccPage, ConnectRefreshReadsTwelveThenTwentyFourVoltMasks)
{
    // Bit n is output n + 1, and bits beyond the rows are ignored. For 24 V, 6 has bits 1 and 2
    // set, giving low and high, and 0b1101 has bits 0, 2 and 3 set, giving high and low. Only -1
    // is a failed read; -2 is an ordinary mask with bit 0 clear. The last case shows that a
    // failure on one voltage leaves the other readable.
    struct Case {
        int mask12, mask24;
        Texts shown12, shown24;
    } cases[] = {
        {5, 6, {"VCC12 1 :HI", "VCC12 2 :LO", "VCC12 3 :HI"}, {"VCC24 1 :LO", "VCC24 2 :HI"}},
        {-1, -1, {"VCC12 1 :ERROR", "VCC12 2 :ERROR", "VCC12 3 :ERROR"}, {"VCC24 1 :ERROR", "VCC24 2 :ERROR"}},
        {-2, -2, {"VCC12 1 :LO", "VCC12 2 :HI", "VCC12 3 :HI"}, {"VCC24 1 :LO", "VCC24 2 :HI"}},
        {0, 0b1101, {"VCC12 1 :LO", "VCC12 2 :LO", "VCC12 3 :LO"}, {"VCC24 1 :HI", "VCC24 2 :LO"}},
        {-1, 3, {"VCC12 1 :ERROR", "VCC12 2 :ERROR", "VCC12 3 :ERROR"}, {"VCC24 1 :HI", "VCC24 2 :HI"}},
    };
    for (const Case &c : cases) {
        board_double::reset();
        board_double::set_result("MC_API_VCC12_MULTI_READ", c.mask12);
        board_double::set_result("MC_API_VCC24_MULTI_READ", c.mask24);
        VccIO_connect_refresh_12V();
        VccIO_connect_refresh_24V();
        EXPECT_EQ(board_double::calls(), (Texts{"MC_API_VCC12_MULTI_READ()", "MC_API_VCC24_MULTI_READ()"}));
        EXPECT_EQ((Texts{label_text(V12_Label[0]), label_text(V12_Label[1]), label_text(V12_Label[2])}), c.shown12)
            << "mask " << c.mask12;
        EXPECT_EQ((Texts{label_text(V24_Label[0]), label_text(V24_Label[1])}), c.shown24) << "mask " << c.mask24;
    }
}

TEST_F(VccPage, RefreshWritesTheLevelWithoutTheTrailingSpaceOfHigh)
{
    gtk_button_clicked(GTK_BUTTON(V12High[1]));
    EXPECT_EQ(label_text(V12_Label[1]), "VCC12 2 :HI ");
    // Mask 2 sets bit 1, so output 2 is high again and only the trailing space can differ.
    board_double::set_result("MC_API_VCC12_MULTI_READ", 2);
    VccIO_connect_refresh_12V();
    EXPECT_EQ(label_text(V12_Label[1]), "VCC12 2 :HI");
}

TEST_F(VccPage, DisconnectResetLeavesRowNumbersOnlyAndCallsNothing)
{
    // Gives one row of each voltage a level, so the reset has something to wipe; the other rows
    // must lose their start-up padding as well.
    gtk_button_clicked(GTK_BUTTON(V12High[0]));
    gtk_button_clicked(GTK_BUTTON(V24Low[1]));
    board_double::reset();
    VccIO_disconnect_reset_12V();
    VccIO_disconnect_reset_24V();
    EXPECT_EQ((Texts{label_text(V12_Label[0]), label_text(V12_Label[1]), label_text(V12_Label[2]),
                     label_text(V24_Label[0]), label_text(V24_Label[1])}),
              (Texts{"VCC12 1 :", "VCC12 2 :", "VCC12 3 :", "VCC24 1 :", "VCC24 2 :"}));
    EXPECT_TRUE(board_double::calls().empty());
}

TEST_F(VccPage, SetWithoutAnyChoiceStoresOutputOneLow)
{
    const auto seen = answering_dialogs([] { gtk_button_clicked(GTK_BUTTON(set_button(0))); });
    // Port "1" is passed as 0: this call takes the position in the combo, unlike the row writes,
    // which would take 1 for the same output.
    EXPECT_EQ(board_double::calls(), Texts{"MC_API_VCC12_SET_DEFAULT(0,0)"});
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].type, GTK_MESSAGE_INFO);
    EXPECT_EQ(seen[0].primary, "set success");
    EXPECT_EQ(seen[0].secondary, "V12 port:1 level:LO");
    EXPECT_TRUE(seen[0].modal);
    // The dialog belongs to the main window, which build() stored in the program's global.
    EXPECT_EQ(seen[0].parent, GTK_WINDOW(window));
}

TEST_F(VccPage, SetStoresTheChosenDefaultAndReportsTheResult)
{
    // Run in order: each choice stays in its combo for the next press.
    struct Case {
        // Port and level are combo positions, so port 2 is shown as "3" in the dialog. Any result
        // from 0 up is a success, 7 included, and a negative one such as -42 is a failure.
        int line, port, level, result;
        const char *call, *primary, *secondary;
    } cases[] = {
        {0, 2, 1, 0, "MC_API_VCC12_SET_DEFAULT(2,1)", "set success", "V12 port:3 level:HI"},
        {0, 2, 0, -1, "MC_API_VCC12_SET_DEFAULT(2,0)", "set fail", "V12 port:3 level:LO"},
        {0, 1, 1, 7, "MC_API_VCC12_SET_DEFAULT(1,1)", "set success", "V12 port:2 level:HI"},
        {1, 1, 1, 0, "MC_API_VCC24_SET_DEFAULT(1,1)", "set success", "v24 port:2 level:HI"},
        {1, 0, 0, -42, "MC_API_VCC24_SET_DEFAULT(0,0)", "set fail", "v24 port:1 level:LO"},
    };
    for (const Case &c : cases) {
        board_double::reset();
        gtk_combo_box_set_active(GTK_COMBO_BOX(combo(c.line, 0)), c.port);
        gtk_combo_box_set_active(GTK_COMBO_BOX(combo(c.line, 1)), c.level);
        board_double::set_result(c.line == 0 ? "MC_API_VCC12_SET_DEFAULT" : "MC_API_VCC24_SET_DEFAULT", c.result);
        // Taken before the press to show that storing a default leaves the live output labels
        // alone.
        const Texts labels_before{label_text(V12_Label[0]), label_text(V24_Label[0])};

        const auto seen = answering_dialogs([&] { gtk_button_clicked(GTK_BUTTON(set_button(c.line))); });

        EXPECT_EQ(board_double::calls(), Texts{c.call});
        ASSERT_EQ(seen.size(), 1u) << c.call;
        // A failure is also shown as an information dialog; only the text tells the two apart.
        EXPECT_EQ(seen[0].type, GTK_MESSAGE_INFO) << c.call;
        EXPECT_EQ(seen[0].primary, c.primary) << c.call;
        EXPECT_EQ(seen[0].secondary, c.secondary) << c.call;
        EXPECT_EQ(seen[0].parent, GTK_WINDOW(window));
        EXPECT_EQ((Texts{label_text(V12_Label[0]), label_text(V24_Label[0])}), labels_before);
    }
    // The values left by the last case of each voltage: 12 V position 1 is kept as "2" with level
    // "1", 24 V position 0 as "1" with level "0". The failed result of the last 24 V case does not
    // undo the choice.
    EXPECT_STREQ(v12Port, "2");
    EXPECT_STREQ(v12level, "1");
    EXPECT_STREQ(v24Port, "1");
    EXPECT_STREQ(v24level, "0");
}

TEST_F(VccPage, BlinkSwitchesTheOutputWithTheVccTexts)
{
    // 300 ms is accepted as typed, while 299 is replaced, as the next test shows.
    gtk_entry_set_text(GTK_ENTRY(Vcc24_blinkspeed[1]), "300");
    const gint64 start = g_get_monotonic_time();
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(Vcc24_blink_checkBox[1]), TRUE);
    ASSERT_TRUE(pump_until([] { return Vcc24_blink_cnt[1] >= 1; }, 5000));
    // Microseconds, so at least 200 ms: the first switch comes after a period, not on ticking the
    // box.
    EXPECT_GE(g_get_monotonic_time() - start, 200 * 1000);
    EXPECT_EQ(label_text(V24_Label[1]), "VCC24 2 :HI ");
    ASSERT_TRUE(pump_until([] { return Vcc24_blink_cnt[1] >= 2; }, 5000));
    // Switching off after the second tick leaves one more to come, as with the auto scan. The
    // output therefore goes high, low, high, and the counter ends at 3.
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(Vcc24_blink_checkBox[1]), FALSE);
    // The timer counts as running until that last tick is over, so the calls are complete only
    // after this wait.
    ASSERT_TRUE(pump_until([] { return !Vcc24Family::timer_running(1); }, 5000));

    const Texts calls = board_double::calls();
    EXPECT_EQ(calls, (Texts{"MC_API_VCC24_SINGLE_WRITE(2,1)", "MC_API_VCC24_SINGLE_WRITE(2,0)",
                            "MC_API_VCC24_SINGLE_WRITE(2,1)"}));
    EXPECT_EQ(entry_text(Vcc24_cnt[1]), "3");
    EXPECT_EQ(label_text(V24_Label[1]), "VCC24 2 :HI ");
    EXPECT_EQ(entry_text(Vcc24_blinkspeed[1]), "300");
}

TEST_F(VccPage, ShortPeriodFallsBackToTheSharedDefault)
{
    // One entry is just under the limit and the other holds no number; both take the same
    // fallback.
    gtk_entry_set_text(GTK_ENTRY(Vcc12_blinkspeed[0]), "299");
    gtk_entry_set_text(GTK_ENTRY(Vcc24_blinkspeed[0]), "");
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(Vcc12_blink_checkBox[0]), TRUE);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(Vcc24_blink_checkBox[0]), TRUE);
    // The entry itself is rewritten as soon as the box is ticked. No main loop runs in this test,
    // so no tick can have made a call.
    EXPECT_EQ(entry_text(Vcc12_blinkspeed[0]), "1000");
    EXPECT_EQ(entry_text(Vcc24_blinkspeed[0]), "1000");
    EXPECT_TRUE(board_double::calls().empty());
}

TEST_F(VccPage, TimersKeepFiringWhileTheDefaultDialogIsOpen)
{
    gtk_entry_set_text(GTK_ENTRY(Vcc12_blinkspeed[2]), "300");
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(Vcc12_blink_checkBox[2]), TRUE);
    // Starts a second timer of a different kind, so the check covers the blinking and the scan
    // together.
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(GPIO_autoScan), TRUE);

    // The main loop runs only inside the dialog's own loop here.
    const auto seen = answering_dialogs([] { gtk_button_clicked(GTK_BUTTON(set_button(0))); }, 1500);
    ASSERT_EQ(seen.size(), 1u);
    // At 300 ms a tick, 1500 ms has room for about five; asking for two allows for a slow machine.
    EXPECT_GE(Vcc12_blink_cnt[2], 2);
    // The counter on screen has to keep up with the variable, which shows that the page was
    // updated as well as the output while the dialog was open.
    EXPECT_EQ(entry_text(Vcc12_cnt[2]), std::to_string(Vcc12_blink_cnt[2]));
    EXPECT_GE(gpio_scan_cnt, 2);
    EXPECT_EQ(label_text(GPIO_testlabel), "scan time:" + std::to_string(gpio_scan_cnt));
}

} // namespace
