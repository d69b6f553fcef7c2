// qm5810_testap's window and connection as a technician meets them: the widget
// tree, the device combo, Open and Close with their library calls, labels,
// dialogs and standard-output lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "NormalIO.h"
#include "QM5810LinuxGUI.h"
#include "recorder.h"
#include "window_fixture.h"

using gui_test::combo_entries;
using gui_test::entry_text;
using gui_test::frame_caption;
using gui_test::label_text;
using gui_test::pump_until;
using qm5810_test::children;
using qm5810_test::press;
using Calls = std::vector<std::string>;
using Texts = std::vector<std::string>;

namespace {

// Tests compare the whole list, so a missing, extra or reordered library call fails them. The
// search made while the window is built is absent because the fixture's calls() starts counting
// after the build.
const Calls successful_open = {
    "MC_API_INITPORT_5810(/dev/ttyUSB0)",
    "MC_FIRMWARE_VERSION()",
    "MC_API_VERSION()",
    "MC_API_USB_MULTI_READ()",
    "MC_API_VCC12_MULTI_READ()",
    "MC_API_VCC24_MULTI_READ()",
    "MC_API_EXT_GPIO_MULTI_READ()",
};

// GTK hands back a newly allocated string, or null when no entry is active, so the text is copied
// before it is freed. The "(none)" keeps a combo without an active entry apart from one whose
// active entry is empty.
std::string active_text()
{
    gchar *text = gtk_combo_box_text_get_active_text(GTK_COMBO_BOX_TEXT(comboPort));
    std::string out = text ? text : "(none)";
    g_free(text);
    return out;
}

// Pairs both labels so that one comparison checks them together; the stream operator makes gtest
// print readable text when they differ.
struct Versions {
    std::string firmware, api;
    bool operator==(const Versions &) const = default;
};
std::ostream &operator<<(std::ostream &os, const Versions &v) { return os << v.firmware << " | " << v.api; }
Versions shown_versions() { return {label_text(firmware_ver), label_text(api_ver)}; }

using MainWindow = qm5810_test::Window;

TEST_F(MainWindow, IsBuiltAsTheTechnicianKnowsIt)
{
    build();
    EXPECT_EQ(std::string(gtk_window_get_title(GTK_WINDOW(window))), "QM5810 testAP 20190708");
    int width = 0, height = 0;
    gtk_window_get_default_size(GTK_WINDOW(window), &width, &height);
    EXPECT_EQ(width, 700);
    EXPECT_EQ(height, 500);

    // The window's single child holds the Connect frame first and the notebook second. The size is
    // asserted, not just expected, because the indexing below would run past the end of a shorter
    // list.
    const auto top = children(gtk_bin_get_child(GTK_BIN(window)));
    ASSERT_EQ(top.size(), 2u);
    GtkWidget *connect = top[0];
    EXPECT_EQ(frame_caption(connect), "Connect");
    gtk_widget_get_size_request(connect, &width, &height);
    EXPECT_EQ(width, 300);
    EXPECT_EQ(height, 80);
    // Both flags start as TRUE so that the first check passes only if the query really clears
    // them. They are then FALSE for the second query, which has to set them. Together the checks
    // say that the notebook takes the spare space and the Connect frame takes none.
    gboolean expand = TRUE, fill = TRUE;
    gtk_box_query_child_packing(GTK_BOX(gtk_widget_get_parent(connect)), connect, &expand, &fill, nullptr, nullptr);
    EXPECT_FALSE(expand || fill);
    gtk_box_query_child_packing(GTK_BOX(gtk_widget_get_parent(connect)), top[1], &expand, &fill, nullptr, nullptr);
    EXPECT_TRUE(expand && fill);

    GtkWidget *group = gtk_bin_get_child(GTK_BIN(connect));
    EXPECT_EQ(gtk_button_box_get_layout(GTK_BUTTON_BOX(group)), GTK_BUTTONBOX_SPREAD);
    const auto parts = children(group);
    ASSERT_EQ(parts.size(), 5u);
    EXPECT_EQ(label_text(parts[0]), "Device:");
    EXPECT_EQ(parts[1], comboPort);
    EXPECT_EQ(gui_test::button_text(parts[2]), "Open");
    EXPECT_EQ(gui_test::button_text(parts[3]), "Close");

    GtkWidget *version_frame = parts[4];
    EXPECT_EQ(frame_caption(version_frame), "");
    gtk_widget_get_size_request(version_frame, &width, &height);
    EXPECT_EQ(width, 350);
    EXPECT_EQ(height, 90);
    GtkWidget *version_box = gtk_bin_get_child(GTK_BIN(version_frame));
    EXPECT_EQ(gtk_button_box_get_layout(GTK_BUTTON_BOX(version_box)), GTK_BUTTONBOX_START);
    // The labels sit one container deeper than the button box. Comparing widget pointers proves
    // that the globals which Open and Close rewrite are the labels on screen, firmware above or
    // before API.
    const auto labels = children(children(version_box).at(0));
    EXPECT_EQ(labels, (std::vector<GtkWidget *>{firmware_ver, api_ver}));
    // Before any Open the text ends at the colon. A filled label has a space after the colon, so
    // the two states differ even when the version text is empty.
    EXPECT_EQ(shown_versions(), (Versions{"FW Version :", "API Version :"}));

    GtkNotebook *notebook = GTK_NOTEBOOK(top[1]);
    ASSERT_EQ(gtk_notebook_get_n_pages(notebook), 3);
    std::vector<std::string> tabs;
    for (int i = 0; i < 3; ++i) {
        // Each tab label is a container with a border of 1, and the caption is its first child, so
        // the text has to be fetched through children().
        GtkWidget *tab = gtk_notebook_get_tab_label(notebook, gtk_notebook_get_nth_page(notebook, i));
        EXPECT_EQ(gtk_container_get_border_width(GTK_CONTAINER(tab)), 1u);
        tabs.push_back(label_text(children(tab).at(0)));
    }
    EXPECT_EQ(tabs, (std::vector<std::string>{"Normal I/O", "Vcc I/O", "GPIO"}));
}

TEST_F(MainWindow, OffersThePathTheLibraryFoundAndSearchesOnce)
{
    board_double::set_text("search_USB_Device", "/dev/ttyUSB3");
    build();
    // This reads the recorder directly because the fixture's calls() leaves out everything
    // recorded during build(), which is when the search runs.
    EXPECT_EQ(board_double::calls(), (Calls{"search_USB_Device()"}));
    EXPECT_EQ(combo_entries(comboPort), Texts{"/dev/ttyUSB3"});
    EXPECT_EQ(active_text(), "/dev/ttyUSB3");
    EXPECT_EQ(std::string(port_str), "/dev/ttyUSB3");
    // With C strings EXPECT_EQ compares addresses, not text: port_str has to point at port_str_ch
    // itself, not at another buffer holding the same path.
    EXPECT_EQ(port_str, port_str_ch);
}

TEST_F(MainWindow, SuccessfulOpenReadsVersionsPrintsAndRefreshesInOrder)
{
    build();
    // Capture starts after build(), so the two expected lines come from the press alone. The 55
    // printed is the result of the port initialisation, which is also kept in serial_fd_9600.
    testing::internal::CaptureStdout();
    const auto dialogs = pressing("Open");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "find the device!\nserial_fd_9600 = 55\n");
    EXPECT_TRUE(dialogs.empty());
    EXPECT_EQ(calls(), successful_open);
    EXPECT_EQ(shown_versions(), (Versions{"FW Version : QM5810 FW 1.02", "API Version : QM5810 API 2.10"}));
    EXPECT_EQ(serial_fd_9600, 55);
}

// An Open on a port that is already open neither skips steps nor closes the port first: the record
// is the seven calls twice, fourteen in all, with no MC_API_CLOSEPORT_5810 between them.
TEST_F(MainWindow, TwoOpensRunTheWholeSequenceTwice)
{
    build();
    testing::internal::CaptureStdout();
    press("Open");
    press("Open");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "find the device!\nserial_fd_9600 = 55\nfind the device!\nserial_fd_9600 = 55\n");
    Calls twice = successful_open;
    twice.insert(twice.end(), successful_open.begin(), successful_open.end());
    EXPECT_EQ(calls(), twice);
}

// One way for Open to fail: op is the library call scripted to return result, primary is the
// dialog's main text, and calls is everything the failing press may send to the library.
struct FailedOpen {
    const char *name;
    const char *op;
    int result;
    const char *primary;
    Calls calls;
};

class FailingOpen : public MainWindow, public ::testing::WithParamInterface<FailedOpen> {};

TEST_P(FailingOpen, ShowsAModalErrorDialogAndChangesNothing)
{
    const FailedOpen &c = GetParam();
    build();
    // A successful Open comes first so that the labels hold real versions and levels. Comparing
    // against freshly built labels could not show that a failed Open leaves earlier results in
    // place.
    press("Open");
    const Versions before = shown_versions();
    const std::string usb3_before = label_text(lab_usb[3]);
    // Drops the first Open's calls, so the comparison below sees the failing press alone.
    forget_calls();
    board_double::set_result(c.op, c.result);

    testing::internal::CaptureStdout();
    const auto dialogs = pressing("Open");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].type, GTK_MESSAGE_ERROR);
    EXPECT_EQ(dialogs[0].primary, c.primary);
    EXPECT_EQ(dialogs[0].secondary, "path:/dev/ttyUSB0");
    EXPECT_TRUE(dialogs[0].modal);
    EXPECT_EQ(dialogs[0].parent, GTK_WINDOW(window));
    EXPECT_EQ(calls(), c.calls) << "no status read, and the port is not closed";
    EXPECT_EQ(shown_versions(), before);
    EXPECT_EQ(label_text(lab_usb[3]), usb3_before);
    // The initialisation result is stored even when it is refused, so the descriptor becomes 0 or
    // 56 in those cases. When only the firmware read fails, initialisation has already returned 55
    // and that value stays.
    EXPECT_EQ(serial_fd_9600, c.op == std::string("MC_API_INITPORT_5810") ? c.result : 55);

    // GTK gives the caller ownership of the list but not of the windows in it, so only the list is
    // freed.
    GList *toplevels = gtk_window_list_toplevels();
    for (GList *l = toplevels; l; l = l->next)
        EXPECT_FALSE(GTK_IS_MESSAGE_DIALOG(l->data)) << "the dialog is destroyed once answered";
    g_list_free(toplevels);

    // Puts back the value each call needs to succeed, 55 for the initialisation and 0 for the
    // firmware read, then changes the firmware text so that the new label can't be a leftover from
    // the first Open.
    board_double::set_result(c.op, c.op == std::string("MC_API_INITPORT_5810") ? 55 : 0);
    board_double::set_text("MC_FIRMWARE_VERSION", "FW 2.00");
    press("Open");
    EXPECT_EQ(label_text(firmware_ver), "FW Version : FW 2.00") << "a later Open replaces the versions";
}

// The value 56 shows that success means exactly 55, not any positive number. An initialisation
// failure stops after one call; a firmware failure stops after two, before the API version is
// asked for.
INSTANTIATE_TEST_SUITE_P(
    Results, FailingOpen,
    ::testing::Values(
        FailedOpen{
            "port_not_opened", "MC_API_INITPORT_5810", 0, "Port not found!", {"MC_API_INITPORT_5810(/dev/ttyUSB0)"}},
        FailedOpen{
            "not_exactly_55", "MC_API_INITPORT_5810", 56, "Port not found!", {"MC_API_INITPORT_5810(/dev/ttyUSB0)"}},
        FailedOpen{"firmware_unread",
                   "MC_FIRMWARE_VERSION",
                   -1,
                   "Port connect error!",
                   {"MC_API_INITPORT_5810(/dev/ttyUSB0)", "MC_FIRMWARE_VERSION()"}}),
    [](const auto &param) { return param.param.name; });

// The given text is what the library supplies; shown is what must follow the "FW Version : "
// prefix in the label.
struct FirmwareCase {
    const char *name;
    std::string given;
    std::string shown;
};

class FirmwareText : public MainWindow, public ::testing::WithParamInterface<FirmwareCase> {};

TEST_P(FirmwareText, IsShownCutToItsFirst22CharactersAsPlainValidText)
{
    board_double::set_text("MC_FIRMWARE_VERSION", GetParam().given);
    build();
    press("Open");
    const std::string shown = label_text(firmware_ver);
    EXPECT_EQ(shown, "FW Version : " + GetParam().shown);
    EXPECT_TRUE(g_utf8_validate(shown.c_str(), -1, nullptr));
}

// The cut counts bytes and comes before invalid bytes are replaced. In the last case 21 letters
// and a two-byte character make 23 bytes; the cut at 22 leaves a lone \xc3, which becomes the
// three-byte replacement character, so the shown text is 24 bytes long. In
// "invalid_bytes_replaced" \xff and \xfe each get a replacement of their own.
INSTANTIATE_TEST_SUITE_P(Texts, FirmwareText,
                         ::testing::Values(FirmwareCase{"short", "FW 1.0", "FW 1.0"},
                                           FirmwareCase{"of_22", "0123456789abcdefghijkl", "0123456789abcdefghijkl"},
                                           FirmwareCase{"of_23", "0123456789abcdefghijklm", "0123456789abcdefghijkl"},
                                           FirmwareCase{"unterminated_50", std::string(50, 'x'), std::string(22, 'x')},
                                           FirmwareCase{"markup_shown_as_is", "<b>bold</b> &amp;", "<b>bold</b> &amp;"},
                                           FirmwareCase{"invalid_bytes_replaced", "FW \xff\xfe 1",
                                                        "FW \xef\xbf\xbd\xef\xbf\xbd 1"},
                                           FirmwareCase{"character_cut_at_22", std::string(21, 'a') + "\xc3\xa9",
                                                        std::string(21, 'a') + "\xef\xbf\xbd"}),
                         [](const auto &param) { return param.param.name; });

// The firmware text's limit of 22 does not apply here: all 50 characters appear in the label.
TEST_F(MainWindow, ApiTextIsReadNoFurtherThanItsBuffer)
{
    board_double::set_text("MC_API_VERSION", std::string(50, 'v'));
    build();
    press("Open");
    EXPECT_EQ(label_text(api_ver), "API Version : " + std::string(50, 'v'));
}

// An empty version is not treated as a failure: all seven calls are still made, and the label
// keeps the space after its colon, unlike the label of a closed port.
TEST_F(MainWindow, EmptyApiTextStillGoesOn)
{
    board_double::set_text("MC_API_VERSION", "");
    build();
    press("Open");
    EXPECT_EQ(label_text(api_ver), "API Version : ");
    EXPECT_EQ(calls(), successful_open);
}

// When null_path is set, found is ignored and the search is scripted to give a null pointer
// instead of text.
struct PathCase {
    const char *name;
    bool null_path;
    std::string found;
    std::string offered; // the combo's one entry, and the path Open hands over
    bool told_on_stderr;
};

class DevicePath : public MainWindow, public ::testing::WithParamInterface<PathCase> {};

TEST_P(DevicePath, IsOfferedWhenItFitsElseRefusedVisibly)
{
    const PathCase &c = GetParam();
    if (c.null_path)
        board_double::set_result("search_USB_Device.null", 1);
    else
        board_double::set_text("search_USB_Device", c.found);
    // The search runs inside build(), so standard error has to be captured around it. Only whether
    // something was written is checked, not the wording.
    testing::internal::CaptureStderr();
    build();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(!err.empty(), c.told_on_stderr) << err;
    // A refused path still leaves one entry in the combo, an empty one, and the path buffer is
    // empty to match.
    EXPECT_EQ(combo_entries(comboPort), Texts{c.offered});
    EXPECT_EQ(std::string(port_str_ch), c.offered);

    // Making the initialisation fail shows the path in two places at once: as the argument of the
    // only library call and in the dialog's secondary text.
    board_double::set_result("MC_API_INITPORT_5810", -1);
    const auto dialogs = pressing("Open");
    EXPECT_EQ(calls(), (Calls{"MC_API_INITPORT_5810(" + c.offered + ")"}));
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].secondary, "path:" + c.offered);
}

// The longest accepted path has 29 characters; one of 30 is refused whole rather than shortened,
// since a cut path could name another device. An empty search result ends in the same empty entry
// as a refusal but writes nothing to standard error.
INSTANTIATE_TEST_SUITE_P(Paths, DevicePath,
                         ::testing::Values(PathCase{"empty", false, "", "", false},
                                           PathCase{"of_29_fits_exactly", false, "/dev/serial/by-id/usb-QM-ab12",
                                                    "/dev/serial/by-id/usb-QM-ab12", false},
                                           PathCase{"of_30_refused", false, "/dev/serial/by-id/usb-QM-ab123", "", true},
                                           PathCase{"of_200_refused", false, "/dev/" + std::string(195, 'x'), "", true},
                                           PathCase{"null_refused", true, "", "", true},
                                           PathCase{"invalid_utf8_refused", false, "/dev/tty\xff", "", true}),
                         [](const auto &param) { return param.param.name; });

TEST_F(MainWindow, ComboWithNoActiveEntryKeepsThePath)
{
    build();
    // Index -1 clears the selection, so there is no active text to take a path from. The earlier
    // path has to survive that, and choosing entry 0 again must leave port_str pointing at its
    // usual buffer.
    gtk_combo_box_set_active(GTK_COMBO_BOX(comboPort), -1);
    EXPECT_EQ(std::string(port_str), "/dev/ttyUSB0");
    gtk_combo_box_set_active(GTK_COMBO_BOX(comboPort), 0);
    EXPECT_EQ(std::string(port_str), "/dev/ttyUSB0");
    EXPECT_EQ(port_str, port_str_ch);
    press("Open");
    EXPECT_EQ(calls().at(0), "MC_API_INITPORT_5810(/dev/ttyUSB0)");
}

// Close does not depend on an earlier Open: the library call is made regardless, and the USB label
// loses the padding it was built with.
TEST_F(MainWindow, CloseBeforeAnyOpenStillClosesAndResets)
{
    build();
    press("Close");
    EXPECT_EQ(calls(), (Calls{"MC_API_CLOSEPORT_5810()"}));
    EXPECT_EQ(shown_versions(), (Versions{"FW Version :", "API Version :"}));
    EXPECT_EQ(label_text(lab_usb[1]), "USB1:");
}

TEST_F(MainWindow, CloseAfterOpenResetsTheVersionsAndCallsNothingElse)
{
    build();
    press("Open");
    // Without this the Open's seven calls would appear in the list that must hold only the close.
    forget_calls();
    testing::internal::CaptureStdout();
    press("Close");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(calls(), (Calls{"MC_API_CLOSEPORT_5810()"}));
    EXPECT_EQ(shown_versions(), (Versions{"FW Version :", "API Version :"}));
}

// A blinking USB row goes on through Close, and through an error dialog's own
// main loop; a later Open's refresh shows the board's level until the next tick.
TEST_F(MainWindow, BlinkingRowSurvivesCloseAndDialogs)
{
    build();
    // The speed is entered before the box is ticked, so blinking starts at 300 rather than the
    // default 1000.
    gtk_entry_set_text(GTK_ENTRY(USB_blinkspeed[3]), "300");
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(USB_blink_checkBox[3]), TRUE);
    ASSERT_TRUE(pump_until([] { return entry_text(USB_cnt[3]) == "1"; }, 5000));
    press("Close");
    EXPECT_EQ(label_text(lab_usb[3]), "USB3:");
    forget_calls();
    ASSERT_TRUE(pump_until([] { return entry_text(USB_cnt[3]) == "2"; }, 5000));
    // The ticks alternate, high on the first and low on the second, so the second writes 0. Row 3
    // drives port 4. This being the only call also shows that the timer outlived Close without
    // reopening the port.
    EXPECT_EQ(calls(), (Calls{"MC_API_USB_SINGLE_WRITE(4,0)"}));
    EXPECT_EQ(label_text(lab_usb[3]), "USB3:LO");

    // Bit 3 of the mask is row 3, so the refresh shows "HI" where the last tick had left "LO". The
    // refresh writes the word bare, while a tick pads it with two spaces; that tells which of them
    // wrote the label last.
    board_double::set_result("MC_API_USB_MULTI_READ", 1 << 3);
    press("Open");
    EXPECT_EQ(label_text(lab_usb[3]), "USB3:HI");
    ASSERT_TRUE(pump_until([] { return entry_text(USB_cnt[3]) == "3"; }, 5000));
    EXPECT_EQ(label_text(lab_usb[3]), "USB3:HI  ");

    board_double::set_result("MC_API_INITPORT_5810", 0);
    // The dialog is kept up for 1000 against a blink speed of 300, which leaves time for at least
    // one tick beyond the third while the dialog's own loop runs.
    const auto dialogs = pressing("Open", 1000);
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_GE(std::stoi(entry_text(USB_cnt[3])), 4) << "ticks go on while the dialog is shown";
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(USB_blink_checkBox[3]), FALSE);
}

} // namespace
