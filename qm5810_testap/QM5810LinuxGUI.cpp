// qm5810_testap's window and connection: start-up, the "Connect" group with the
// device combo and version labels, the notebook of tabs, and Open and Close.
#include "QM5810LinuxGUI.h"

#include <cstdio>
#include <cstring>

#include "GPIO.h"
#include "NormalIO.h"
#include "QM5810_API.h"
#include "VccIO.h"
#include "accessible.h"
#include "board_text.h"
#include "captions.h"
#include "link_bar.h"
#include "signals.h"

GtkWidget *window;
GtkWidget *comboPort;
char port_str_ch[qm::qm5810::kMaxDevicePath + 1];
char *port_str;
static const int combox_default = 0;
int serial_fd_9600;
char firmware_buf[50];
char api_buf[50];
char ver_buf[70];
GtkWidget *firmware_ver;
GtkWidget *api_ver;

static const char *title_str = "QM5810 testAP 20190708";
static const char *fmver_str = "FW Version :";
static const char *apiver_str = "API Version :";

// The path the library found, or "" when it cannot be used as it is: no path,
// one too long for port_str_ch (cutting it could name another device), or one
// the combo cannot show. The technician then sees an empty entry, a line on
// standard error, and "path:" with nothing after it if Open fails.
static const char *usable_device_path(const char *found)
{
    if (found == nullptr) {
        std::fprintf(stderr, "qm5810_testap: search_USB_Device found no device path\n");
        return "";
    }
    const std::size_t length = std::strlen(found);
    if (length >= sizeof port_str_ch) {
        std::fprintf(stderr, "qm5810_testap: device path of %zu characters refused (at most %zu): %s\n", length,
                     sizeof port_str_ch - 1, found);
        return "";
    }
    if (!g_utf8_validate(found, -1, nullptr)) {
        std::fprintf(stderr, "qm5810_testap: device path refused, it is not valid UTF-8: %s\n", found);
        return "";
    }
    return found;
}

static void show_connect_error(const char *text)
{
    GtkWidget *dialog =
        gtk_message_dialog_new(GTK_WINDOW(window), GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s", text);
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "path:%s", port_str);
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
}

void on_changed(GtkComboBox *combo, gpointer)
{
    gchar *text = gtk_combo_box_text_get_active_text(GTK_COMBO_BOX_TEXT(combo));
    // With no active entry there is nothing to copy; the path stays as it was.
    if (text != nullptr)
        g_strlcpy(port_str_ch, text, sizeof port_str_ch);
    port_str = port_str_ch;
    g_free(text);
}

void openfunc(GtkButton *, gpointer)
{
    link_bar::open_pressed();
    serial_fd_9600 = MC_API_INITPORT_5810(port_str);
    if (serial_fd_9600 != qm::qm5810::kPortOpened) {
        show_connect_error("Port not found!");
        return;
    }

    std::memset(firmware_buf, 0, sizeof firmware_buf);
    if (MC_FIRMWARE_VERSION(firmware_buf) < 0) {
        show_connect_error("Port connect error!");
        return;
    }
    std::memset(firmware_buf + 22, 0, 5);
    g_snprintf(ver_buf, sizeof ver_buf, "FW Version : %s", firmware_buf);
    gtk_helpers::set_board_text(firmware_ver, ver_buf);

    std::memset(api_buf, 0, sizeof api_buf);
    MC_API_VERSION(api_buf);
    // A library that fills all 50 bytes leaves no terminator: read no further.
    g_snprintf(ver_buf, sizeof ver_buf, "API Version : %.*s", static_cast<int>(sizeof api_buf), api_buf);
    gtk_helpers::set_board_text(api_ver, ver_buf);

    std::printf("find the device!\n");
    std::fflush(stdout);
    std::printf("serial_fd_9600 = %d\n", serial_fd_9600);
    std::fflush(stdout);

    NormalIO_connect_refresh();
    VccIO_connect_refresh_12V();
    VccIO_connect_refresh_24V();
    GPIO_connect_refresh();
}

void closefunc(GtkButton *, gpointer)
{
    MC_API_CLOSEPORT_5810();
    gtk_helpers::set_label_text(firmware_ver, fmver_str);
    gtk_helpers::set_label_text(api_ver, apiver_str);
    NormalIO_disconnect_reset();
    GPIO_disconnect_reset();
    VccIO_disconnect_reset_12V();
    VccIO_disconnect_reset_24V();
}

GtkWidget *createVersionLabels()
{
    GtkWidget *box = gtk_button_box_new(GTK_ORIENTATION_HORIZONTAL);
    GtkWidget *frame = gtk_frame_new("");
    gtk_container_add(GTK_CONTAINER(frame), box);
    gtk_widget_set_size_request(frame, 350, 90);
    gtk_button_box_set_layout(GTK_BUTTON_BOX(box), GTK_BUTTONBOX_START);

    GtkWidget *labels = gtk_button_box_new(GTK_ORIENTATION_VERTICAL);
    firmware_ver = gtk_label_new(fmver_str);
    gtk_box_pack_start(GTK_BOX(labels), firmware_ver, FALSE, FALSE, 0);
    api_ver = gtk_label_new(apiver_str);
    gtk_box_pack_start(GTK_BOX(labels), api_ver, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), labels, FALSE, FALSE, 0);
    return frame;
}

GtkWidget *createConnectButtonGroup()
{
    GtkWidget *box = gtk_button_box_new(GTK_ORIENTATION_HORIZONTAL);
    GtkWidget *frame = gtk_frame_new("Connect");
    gtk_container_add(GTK_CONTAINER(frame), box);
    gtk_widget_set_size_request(frame, 300, 80);

    GtkWidget *device = gtk_label_new_with_mnemonic("_Device:");
    gtk_button_box_set_layout(GTK_BUTTON_BOX(box), GTK_BUTTONBOX_SPREAD);
    gtk_box_pack_start(GTK_BOX(box), device, FALSE, FALSE, 0);

    comboPort = gtk_combo_box_text_new();
    g_strlcpy(port_str_ch, usable_device_path(search_USB_Device()), sizeof port_str_ch);
    gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(comboPort), port_str_ch);
    gtk_combo_box_set_active(GTK_COMBO_BOX(comboPort), combox_default);
    port_str = port_str_ch;
    signals::connect_changed(comboPort, on_changed);
    gtk_label_set_mnemonic_widget(GTK_LABEL(device), comboPort);
    gtk_helpers::name_combo(comboPort, "Device");
    gtk_box_pack_start(GTK_BOX(box), comboPort, FALSE, FALSE, 0);

    GtkWidget *open = gtk_button_new_with_mnemonic("_Open");
    signals::connect_clicked(open, openfunc);
    gtk_box_pack_start(GTK_BOX(box), open, FALSE, FALSE, 0);
    GtkWidget *close = gtk_button_new_with_mnemonic("_Close");
    signals::connect_clicked(close, closefunc);
    gtk_box_pack_start(GTK_BOX(box), close, FALSE, FALSE, 0);

    gtk_box_pack_start(GTK_BOX(box), createVersionLabels(), FALSE, FALSE, 0);
    return frame;
}

GtkWidget *createTabLabel(const char *text)
{
    GtkWidget *box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_container_set_border_width(GTK_CONTAINER(box), 1);
    GtkWidget *label = gtk_label_new_with_mnemonic(text);
    gtk_box_pack_start(GTK_BOX(box), label, FALSE, FALSE, 0);
    gtk_widget_show(label);
    return box;
}

GtkWidget *createTabPanel()
{
    struct Tab {
        const char *text;
        GtkWidget *(*build_page)();
    };
    static constexpr Tab tabs[] = {
        {"_Normal I/O", createNormalIOFrame},
        {"_Vcc I/O", createVccIOFrame},
        {"_GPIO", createGPIOFrame},
    };
    GtkWidget *notebook = gtk_notebook_new();
    gtk_helpers::set_accessible(notebook, "Tabs");
    for (const Tab &tab : tabs) {
        GtkWidget *label = createTabLabel(tab.text);
        GtkWidget *page = tab.build_page();
        gtk_notebook_append_page(GTK_NOTEBOOK(notebook), page, label);
    }
    return notebook;
}

// Closing the window ends the main loop and leaves the widgets alive until the
// program ends: torn down while an accessibility client watches, GTK's notebook
// page accessibles ask for tab labels that are already gone (a Gtk-CRITICAL).
static gboolean quit_on_close(GtkWidget *, GdkEvent *, gpointer)
{
    gtk_main_quit();
    return TRUE;
}

GtkWidget *build_main_window()
{
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), title_str);
    gtk_window_set_default_size(GTK_WINDOW(window), 700, 500);

    GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_pack_start(GTK_BOX(box), createConnectButtonGroup(), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), createTabPanel(), TRUE, TRUE, 0);
    // Our libQM5810 tells the board's state; the maker's does not, and then
    // there is no bar.
    link_bar::pack_end_of(box, reinterpret_cast<void (*)()>(MC_API_INITPORT_5810), qm::qm5810::op::link_state);
    gtk_container_add(GTK_CONTAINER(window), box);

    signals::connect_destroy_quits(window);
    signals::connect_delete_event(window, quit_on_close);
    gtk_widget_show_all(window);
    return window;
}

int qm5810_main(int argc, char *argv[])
{
    gtk_init(&argc, &argv);
    build_main_window();
    gtk_main();
    return 0;
}
