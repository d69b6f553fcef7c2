// qm5810_testap fed hostile input in-process, over the recording libQM5810:
// period entries, device paths from search_USB_Device and version texts. Nothing
// may crash or overrun, and what reaches a label or dialog is plain valid UTF-8.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "NormalIO.h"
#include "QM5810LinuxGUI.h"
#include "VccIO.h"
#include "gui_support.h"
#include "hostile.h"
#include "recorder.h"

using gui_test::entry_text;
using gui_test::pump_until;
using hostile::replacement;
using hostile::shows_plainly;

namespace {

struct Row {
    GtkWidget *label, *counter, *blink, *period;
};

// Every blinking row of the program: USB1..USB7, VCC12 1..3, VCC24 1..2.
std::vector<Row> all_rows()
{
    std::vector<Row> rows;
    for (int i = 1; i <= 7; ++i)
        rows.push_back({lab_usb[i], USB_cnt[i], USB_blink_checkBox[i], USB_blinkspeed[i]});
    for (int i = 0; i < 3; ++i)
        rows.push_back({V12_Label[i], Vcc12_cnt[i], Vcc12_blink_checkBox[i], Vcc12_blinkspeed[i]});
    for (int i = 0; i < 2; ++i)
        rows.push_back({V24_Label[i], Vcc24_cnt[i], Vcc24_blink_checkBox[i], Vcc24_blinkspeed[i]});
    return rows;
}

struct PeriodCase {
    const char *what;
    std::string typed;
    bool falls_back; // converts to 299 or less: the default of 1000 ms is used and shown
};

// One case per row, all blinking at once: the rows that fall back tick after a
// second; the others keep their text and a period of hours, so never tick here.
TEST(HostileInput, PeriodEntries)
{
    const std::vector<PeriodCase> cases = {
        {"empty", "", true},
        {"9 bytes", "123456789", false},
        {"10 bytes, the int maximum", "2147483647", false},
        {"10 bytes, past the int range, wrapping negative", "2147483648", true},
        {"11 bytes, wrapping to 1215752191", "99999999999", false},
        {"1000 bytes, wrapping to -1", std::string(1000, '9'), true},
        {"bytes above 127 in front",
         "\xc3\xa9"
         "300",
         true},
        {"bytes above 127 behind: 28775", "300\xc3\xa9", false},
        {"invalid UTF-8",
         "\xff"
         "300",
         true},
        {"format directives", "%s%n", true},
        {"markup", "<b>300</b>", true},
        {"format directives converting to 30837", "300%n", false},
    };
    build_main_window();
    const std::vector<Row> rows = all_rows();
    ASSERT_EQ(rows.size(), cases.size());
    std::vector<std::string> labels_before;
    for (std::size_t k = 0; k < cases.size(); ++k) {
        labels_before.push_back(gtk_label_get_text(GTK_LABEL(rows[k].label)));
        gtk_entry_set_text(GTK_ENTRY(rows[k].period), cases[k].typed.c_str());
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(rows[k].blink), TRUE);
    }
    for (std::size_t k = 0; k < cases.size(); ++k) {
        SCOPED_TRACE(cases[k].what);
        EXPECT_EQ(entry_text(rows[k].period), cases[k].falls_back ? "1000" : cases[k].typed);
        EXPECT_EQ(entry_text(rows[k].counter), "0");
    }
    ASSERT_TRUE(pump_until(
        [&] {
            for (std::size_t k = 0; k < cases.size(); ++k)
                if (cases[k].falls_back && entry_text(rows[k].counter) == "0")
                    return false;
            return true;
        },
        6000))
        << "every row that fell back to 1000 ms has ticked";
    for (std::size_t k = 0; k < cases.size(); ++k) {
        SCOPED_TRACE(cases[k].what);
        const std::string label = gtk_label_get_text(GTK_LABEL(rows[k].label));
        if (cases[k].falls_back) {
            shows_plainly(rows[k].label, label.substr(0, label.find(':') + 1) + (k < 7 ? "HI  " : "HI "));
        } else {
            shows_plainly(rows[k].label, labels_before[k]);
            EXPECT_EQ(entry_text(rows[k].counter), "0") << "a period of hours has not ticked";
        }
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(rows[k].blink), FALSE);
    }
}

struct PathCase {
    const char *name;
    std::string found;   // what search_USB_Device gives
    std::string offered; // the combo's entry and the path handed to the library
};

void PrintTo(const PathCase &c, std::ostream *os) { *os << c.name; }

class DevicePaths : public ::testing::TestWithParam<PathCase> {};

// Each path is offered as it is, or refused whole (never cut); a failed Open
// shows it in the dialog as plain text.
TEST_P(DevicePaths, AreOfferedAsPlainTextOrRefused)
{
    const PathCase &c = GetParam();
    board_double::set_text("search_USB_Device", c.found);
    testing::internal::CaptureStderr();
    build_main_window();
    const std::string said = testing::internal::GetCapturedStderr();
    if (c.offered.empty()) {
        EXPECT_GE(c.found.size(), 30u);
        EXPECT_NE(said.find(c.found), std::string::npos) << "stderr names the refused path: " << said;
    } else {
        EXPECT_LE(c.found.size(), 29u);
    }
    EXPECT_EQ(std::string(port_str_ch), c.offered);
    gchar *active = gtk_combo_box_text_get_active_text(GTK_COMBO_BOX_TEXT(comboPort));
    EXPECT_EQ(std::string(active ? active : "(none)"), c.offered);
    g_free(active);

    board_double::set_result("MC_API_INITPORT_5810", -1);
    const auto dialogs = gui_test::answering_dialogs([] { gui_test::press(window, "Open"); });
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].texts, (std::vector<std::string>{"Port not found!", "path:" + c.offered}));
    EXPECT_FALSE(dialogs[0].markup);
    const auto calls = board_double::calls();
    EXPECT_EQ(calls.back(), "MC_API_INITPORT_5810(" + c.offered + ")");
}

INSTANTIATE_TEST_SUITE_P(HostileInput, DevicePaths,
                         ::testing::Values(PathCase{"of_300_refused", "/dev/" + std::string(295, 'u'), ""},
                                           PathCase{"format_directives", "/dev/%s%n%x%p", "/dev/%s%n%x%p"},
                                           PathCase{"markup", "/dev/<b>tty</b>&amp;", "/dev/<b>tty</b>&amp;"},
                                           PathCase{"of_29_with_both", "/dev/<b>%s%n</b>%d_1234567890",
                                                    "/dev/<b>%s%n</b>%d_1234567890"},
                                           PathCase{"of_30_with_both_refused", "/dev/<b>%s%n</b>%d_12345678901", ""}),
                         [](const auto &param) { return param.param.name; });

struct VersionCase {
    const char *what;
    std::string left;     // what the library leaves in the 50-byte buffer, with no terminator
    std::string firmware; // the firmware text shown: its first 22 bytes
    std::string api;      // the API text shown, whole
};

TEST(HostileInput, VersionTexts)
{
    const std::string bad = "FW \xff\xfe\xc3(";
    const std::vector<VersionCase> cases = {
        {"49 bytes", std::string(49, 'v'), std::string(22, 'v'), std::string(49, 'v')},
        {"format directives", "%s%n%x%p%%", "%s%n%x%p%%", "%s%n%x%p%%"},
        {"markup", "<b>1.0</b> &amp; <i>x", "<b>1.0</b> &amp; <i>x", "<b>1.0</b> &amp; <i>x"},
        {"invalid UTF-8", bad, "FW " + replacement + replacement + replacement + "(",
         "FW " + replacement + replacement + replacement + "("},
        {"49 bytes of everything", "<%s>" + std::string(41, 'x') + "\xff%n<", "<%s>" + std::string(18, 'x'),
         "<%s>" + std::string(41, 'x') + replacement + "%n<"},
    };
    build_main_window();
    for (const VersionCase &c : cases) {
        SCOPED_TRACE(c.what);
        board_double::set_text("MC_FIRMWARE_VERSION", c.left);
        board_double::set_text("MC_API_VERSION", c.left);
        gui_test::press(window, "Open");
        shows_plainly(firmware_ver, "FW Version : " + c.firmware);
        shows_plainly(api_ver, "API Version : " + c.api);
    }
}

} // namespace
