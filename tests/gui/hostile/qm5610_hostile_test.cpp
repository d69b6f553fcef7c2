// qm5610_utility fed hostile input in-process, over the recording libQM5610:
// version texts and sensor readings. Nothing may crash or overrun, and what
// reaches a label is plain valid UTF-8.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QM5610GUI.h"
#include "UsbChannelRows.h"
#include "gui_support.h"
#include "hostile.h"
#include "recorder.h"

using gui_test::pump_until;
using hostile::replacement;
using hostile::shows_plainly;

namespace {

struct VersionCase {
    const char *what;
    std::string left;  // what the library leaves in the 50-byte buffer, with no terminator
    std::string shown; // the text shown behind the label's prefix
};

TEST(HostileInput, VersionTexts)
{
    const std::vector<VersionCase> cases = {
        {"format directives", "%s%n%x%p%%", "%s%n%x%p%%"},
        {"markup and directives, 49 bytes", "<b>%s</b>" + std::string(40, '&'), "<b>%s</b>" + std::string(40, '&')},
        {"invalid UTF-8 among directives", "%s\xff%n\xc3", "%s" + replacement + "%n" + replacement},
    };
    build_main_window();
    gtk_widget_show_all(window);
    board_double::set_result("MC_API_INITPORT", 0);
    for (const VersionCase &c : cases) {
        SCOPED_TRACE(c.what);
        board_double::set_text("UART_FW_Version", c.left);
        board_double::set_text("UART_API_Version", c.left);
        testing::internal::CaptureStdout();
        gui_test::press(window, "Open");
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "device not found!\n");
        shows_plainly(firmware_ver, " FW Version : " + c.shown);
        shows_plainly(api_ver, "API Version : " + c.shown);
    }
}

// The reading is one unsigned byte and is shown as such, never negative.
TEST(HostileInput, SensorReadings)
{
    build_main_window();
    gtk_widget_show_all(window);
    board_double::set_result("MC_API_INITPORT", 3);
    board_double::set_result("Check_Near_Sensor", 0);
    testing::internal::CaptureStdout();
    gui_test::press(window, "Open");
    testing::internal::GetCapturedStdout();
    int count = 0;
    for (int reading : {0, 200, 255}) {
        SCOPED_TRACE(reading);
        board_double::set_result("Check_Near_Sensor", reading);
        const std::string expected = "Sensor:" + std::to_string(reading) + ",  cnt:" + std::to_string(++count);
        ASSERT_TRUE(pump_until([&] { return gtk_label_get_text(GTK_LABEL(SensorLabel)) == expected; }, 5000))
            << gtk_label_get_text(GTK_LABEL(SensorLabel));
        shows_plainly(SensorLabel, expected);
    }
}

} // namespace
