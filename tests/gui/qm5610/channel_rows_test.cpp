// The eight USB channel rows: their start-up texts, High and Low on each
// channel's own function, and a blinking row switching its channel.
#include <string>
#include <vector>

#include "UsbChannelRows.h"
#include "gui_support.h"
#include "qm5610_fixture.h"

using gui_test::entry_text;
using gui_test::label_text;
using gui_test::pump_until;

namespace {

// Drives the USB channel rows through their own GTK widgets and compares the recorded library
// calls, labels and counters after each action. The fixture shows the window and empties the call
// list before a test body starts. The blink test works in real time: it turns the main loop until
// an expected call is in the list, then measures the gap on the monotonic clock, in milliseconds.
gint64 now_ms() { return g_get_monotonic_time() / 1000; }

bool called(const std::string &call)
{
    for (const auto &c : board_double::calls())
        if (c == call)
            return true;
    return false;
}

} // namespace

TEST_F(Qm5610Window, RowsStartAsUsb1ToUsb8)
{
    for (int row = 0; row < usb_channel_slots; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(label_text(lab_usb[row]), "USB" + std::to_string(row + 1) + ":      ");
        EXPECT_EQ(entry_text(USB_cnt[row]), "0");
        EXPECT_EQ(entry_text(USB_blinkspeed[row]), "1000");
        EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(USB_blink_checkBox[row])));
    }
}

// Before any Open, as the rows never wait for a connection.
TEST_F(Qm5610Window, HighAndLowSwitchTheRowsOwnChannel)
{
    for (int row = 0; row < usb_channel_slots; ++row) {
        const std::string n = std::to_string(row + 1);
        SCOPED_TRACE("USB" + n);

        // Emptied before each press, so the exact comparison shows that one press makes one call
        // and touches no other channel.
        board_double::reset();
        gtk_button_clicked(GTK_BUTTON(usbH[row]));
        EXPECT_EQ(board_double::calls(), std::vector<std::string>{"USB_CH" + n + "_ON()"});
        EXPECT_EQ(label_text(lab_usb[row]), "USB" + n + ":HI  ");

        board_double::reset();
        gtk_button_clicked(GTK_BUTTON(usbL[row]));
        EXPECT_EQ(board_double::calls(), std::vector<std::string>{"USB_CH" + n + "_OFF()"});
        EXPECT_EQ(label_text(lab_usb[row]), "USB" + n + ":LO");
        // Switching by hand leaves the counter at 0; blinking raises it.
        EXPECT_EQ(entry_text(USB_cnt[row]), "0");
    }
}

TEST_F(Qm5610Window, BlinkingTheFifthRowSwitchesChannel5OnThenOff)
{
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(USB_blink_checkBox[4]), TRUE);
    gint64 last = now_ms();

    const struct {
        const char *call;
        const char *label;
        const char *count;
    } ticks[] = {{"USB_CH5_ON()", "USB5:HI  ", "1"}, {"USB_CH5_OFF()", "USB5:LO", "2"}};
    for (const auto &tick : ticks) {
        SCOPED_TRACE(tick.call);
        // Searches the whole list, which is not emptied between ticks, so it works only because
        // the two ticks wait for different calls.
        ASSERT_TRUE(pump_until([&] { return called(tick.call); }, 5000));
        const gint64 at = now_ms();
        // The first gap runs from ticking the box, so this also shows that nothing is switched at
        // once.
        EXPECT_GE(at - last, 700);
        EXPECT_LE(at - last, 2000);
        last = at;
        EXPECT_EQ(label_text(lab_usb[4]), tick.label);
        EXPECT_EQ(entry_text(USB_cnt[4]), tick.count);
    }
    EXPECT_EQ(board_double::calls(), (std::vector<std::string>{"USB_CH5_ON()", "USB_CH5_OFF()"}));
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(USB_blink_checkBox[4]), FALSE);
}
