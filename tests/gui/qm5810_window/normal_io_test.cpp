// The "Normal I/O" tab: seven USB port rows driving ports 2 to 8, the status
// levels a connect shows, and the labels a disconnect leaves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "NormalIO.h"
#include "QM5810LinuxGUI.h"
#include "recorder.h"
#include "window_fixture.h"

using gui_test::entry_text;
using gui_test::label_text;
using qm5810_test::children;
using qm5810_test::press;
using Calls = std::vector<std::string>;
using Texts = std::vector<std::string>;

namespace {

// Slot 0 has no widgets, so the rows are read from 1 and the first element returned belongs to
// USB1.
Texts usb_labels()
{
    Texts shown;
    for (int row = 1; row <= 7; ++row)
        shown.push_back(label_text(lab_usb[row]));
    return shown;
}

using NormalIO = qm5810_test::Window;

TEST_F(NormalIO, ShowsSevenRowsUSB1ToUSB7InTheUSBFrame)
{
    build();
    // The notebook is the second child of the window's box, and this tab is its page 0.
    GtkWidget *page = gtk_notebook_get_nth_page(GTK_NOTEBOOK(children(gtk_bin_get_child(GTK_BIN(window))).at(1)), 0);
    EXPECT_STREQ(gtk_frame_get_label(GTK_FRAME(page)), "");
    GtkWidget *page_box = gtk_bin_get_child(GTK_BIN(page));
    EXPECT_EQ(gtk_button_box_get_layout(GTK_BUTTON_BOX(page_box)), GTK_BUTTONBOX_START);
    GtkWidget *usb_frame = children(page_box).at(0);
    EXPECT_STREQ(gtk_frame_get_label(GTK_FRAME(usb_frame)), "USB");
    const auto rows = children(gtk_bin_get_child(GTK_BIN(usb_frame)));
    ASSERT_EQ(rows.size(), 7u);
    for (int row = 1; row <= 7; ++row) {
        // The rows vector counts from 0 and the widget arrays from 1, hence row - 1.
        EXPECT_EQ(gtk_widget_get_parent(lab_usb[row]), rows[row - 1]) << "USB" << row << " in order";
        EXPECT_EQ(label_text(lab_usb[row]), "USB" + std::to_string(row) + ":      ");
        EXPECT_EQ(entry_text(USB_cnt[row]), "0");
        EXPECT_EQ(entry_text(USB_blinkspeed[row]), "1000");
        EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(USB_blink_checkBox[row])));
        EXPECT_EQ(USBTimer_continue_timer[row], 0);
    }
    EXPECT_EQ(usbH[0], nullptr) << "slot 0 has no row";
    // Building the tab neither reads nor writes a level; the device search is already left out by
    // the fixture's calls().
    EXPECT_TRUE(calls().empty());
}

// Row 1 drives port 2 and row 7 drives port 8. The high label is padded with two spaces and the
// low one is not, so the exact text matters in the comparisons.
TEST_F(NormalIO, HighAndLowSwitchPortRowPlusOneAndShowTheLevelWord)
{
    build();
    for (int row = 1; row <= 7; ++row) {
        const std::string port = std::to_string(row + 1);
        forget_calls();
        gtk_button_clicked(GTK_BUTTON(usbH[row]));
        EXPECT_EQ(label_text(lab_usb[row]), "USB" + std::to_string(row) + ":HI  ");
        gtk_button_clicked(GTK_BUTTON(usbL[row]));
        EXPECT_EQ(label_text(lab_usb[row]), "USB" + std::to_string(row) + ":LO");
        EXPECT_EQ(calls(),
                  (Calls{"MC_API_USB_SINGLE_WRITE(" + port + ",1)", "MC_API_USB_SINGLE_WRITE(" + port + ",0)"}));
    }
    EXPECT_EQ(USB_blink_fg[3] + USB_blink_cnt[3], 0) << "a press leaves the blink state alone";
}

// The write's result does not reach the label: even when the library returns -1, the row shows the
// level that was asked for.
TEST_F(NormalIO, HighAndLowShowTheLevelAskedWhateverTheBoardSays)
{
    board_double::set_result("MC_API_USB_SINGLE_WRITE", -1);
    build();
    gtk_button_clicked(GTK_BUTTON(usbH[3]));
    EXPECT_EQ(label_text(lab_usb[3]), "USB3:HI  ");
    gtk_button_clicked(GTK_BUTTON(usbL[7]));
    EXPECT_EQ(label_text(lab_usb[7]), "USB7:LO");
    EXPECT_EQ(calls(), (Calls{"MC_API_USB_SINGLE_WRITE(4,1)", "MC_API_USB_SINGLE_WRITE(8,0)"}));
}

// The handlers are called directly with null arguments, so each must know its row without help
// from the widget or user data. The clear runs after the tick because a tick raises the count; the
// final "0" then comes from the clear.
TEST_F(NormalIO, HandlersBearTheirRowIndex)
{
    build();
    btn_USBHi7(nullptr, nullptr);
    btn_USBLo1(nullptr, nullptr);
    _USBTimer_label_update3(nullptr);
    usb_cnt_clear3(nullptr, nullptr);
    EXPECT_EQ(calls(),
              (Calls{"MC_API_USB_SINGLE_WRITE(8,1)", "MC_API_USB_SINGLE_WRITE(2,0)", "MC_API_USB_SINGLE_WRITE(4,1)"}));
    EXPECT_EQ(usb_labels(),
              (Texts{"USB1:LO", "USB2:      ", "USB3:HI  ", "USB4:      ", "USB5:      ", "USB6:      ", "USB7:HI  "}));
    EXPECT_EQ(entry_text(USB_cnt[3]), "0");
}

struct MaskCase {
    const char *name;
    int mask;
    Texts shown;
};

class ConnectRefresh : public NormalIO, public ::testing::WithParamInterface<MaskCase> {};

// Reading and writing number the rows differently: bit 3 of the mask is row 3, whereas a write for
// row 3 goes to port 4.
TEST_P(ConnectRefresh, ShowsBitRowOfTheStatusMaskOnRowRow)
{
    board_double::set_result("MC_API_USB_MULTI_READ", GetParam().mask);
    build();
    // A speed other than the default 1000 shows that a refresh leaves the technician's entry
    // alone.
    gtk_entry_set_text(GTK_ENTRY(USB_blinkspeed[2]), "500");
    gui_test::answering_dialogs([] { press("Open"); });
    EXPECT_EQ(usb_labels(), GetParam().shown);
    EXPECT_EQ(entry_text(USB_blinkspeed[2]), "500");
    EXPECT_EQ(entry_text(USB_cnt[2]), "0");
}

// Mask 10 is binary 1010, so bits 1 and 3 give HI on USB1 and USB3. Only -1 means a failed read:
// -2 is also negative but has every bit except 0 set, so all seven rows show HI. Bit 0 belongs to
// no row.
INSTANTIATE_TEST_SUITE_P(
    Masks, ConnectRefresh,
    ::testing::Values(
        MaskCase{"bits_1_and_3", 10, {"USB1:HI", "USB2:LO", "USB3:HI", "USB4:LO", "USB5:LO", "USB6:LO", "USB7:LO"}},
        MaskCase{
            "bit_0_shown_nowhere", 1, {"USB1:LO", "USB2:LO", "USB3:LO", "USB4:LO", "USB5:LO", "USB6:LO", "USB7:LO"}},
        MaskCase{"failed_read",
                 -1,
                 {"USB1:ERROR", "USB2:ERROR", "USB3:ERROR", "USB4:ERROR", "USB5:ERROR", "USB6:ERROR", "USB7:ERROR"}},
        MaskCase{
            "negative_is_a_mask", -2, {"USB1:HI", "USB2:HI", "USB3:HI", "USB4:HI", "USB5:HI", "USB6:HI", "USB7:HI"}},
        MaskCase{"bit_7_is_USB7", 0x80, {"USB1:LO", "USB2:LO", "USB3:LO", "USB4:LO", "USB5:LO", "USB6:LO", "USB7:HI"}}),
    [](const auto &param) { return param.param.name; });

TEST_F(NormalIO, FailedStatusReadStillLetsTheOtherTabsRefresh)
{
    board_double::set_result("MC_API_USB_MULTI_READ", -1);
    build();
    press("Open");
    const Calls made = calls();
    // Guards the iterator arithmetic below, which skips the three calls that open the port and
    // read the versions.
    ASSERT_GE(made.size(), 4u);
    EXPECT_EQ(Calls(made.begin() + 3, made.end()),
              (Calls{"MC_API_USB_MULTI_READ()", "MC_API_VCC12_MULTI_READ()", "MC_API_VCC24_MULTI_READ()",
                     "MC_API_EXT_GPIO_MULTI_READ()"}));
}

// Both a pressed level and a refreshed one must vanish, padding included. The result also differs
// from the freshly built label, which has six spaces after the colon.
TEST_F(NormalIO, CloseLeavesEachLabelEndingAtItsColon)
{
    build();
    gtk_button_clicked(GTK_BUTTON(usbH[3]));
    press("Open");
    press("Close");
    EXPECT_EQ(usb_labels(), (Texts{"USB1:", "USB2:", "USB3:", "USB4:", "USB5:", "USB6:", "USB7:"}));
}

} // namespace
