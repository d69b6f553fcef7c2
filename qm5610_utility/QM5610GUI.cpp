// qm5610_utility's window and connection: start-up, the "Connect" group with the
// device combo and the version labels, "Open", and the sensor poll.
#include "QM5610GUI.h"

#include <cstdio>
#include <cstring>

#include "QM5610_API.h"
#include "UsbChannelRows.h"
#include "accessible.h"
#include "board_text.h"
#include "captions.h"
#include "link_bar.h"
#include "one_timer.h"
#include "qm5610_contract.h"
#include "signals.h"

GtkWidget *window;
GtkWidget *comboPort;
static GtkWidget *device_label;
const char *const path[5] = {"/dev/tty0", "/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS3"};
char port_str_ch[30];
char *port_str;
int serial_fd_115200;
char firmware_buf[50];
char api_buf[50];
// Room for either 14-character prefix, all 50 bytes that the library may leave
// (terminated or not) and the terminator, so no version text is ever cut.
char ver_buf[70];
GtkWidget *firmware_ver;
GtkWidget *api_ver;
const char *fmver_str = "FW Version :\t                  ";
const char *apiver_str = "API Version :\t                  ";
int GPIO_update_speed = 1000;
int gpio_scan_cnt;
int GPIO_continue_timer;

static_assert(sizeof ver_buf >= sizeof " FW Version : " - 1 + sizeof firmware_buf + 1);
static_assert(sizeof ver_buf >= sizeof "API Version : " - 1 + sizeof api_buf + 1);

// One poll at a time: a further successful Open restarts it instead of adding
// a second timer.
static gtk_helpers::OneTimer sensor_poll;

GtkWidget *createVersionLabels()
{
    GtkWidget *box = gtk_button_box_new(GTK_ORIENTATION_VERTICAL);
    GtkWidget *frame = gtk_frame_new("");
    gtk_widget_set_size_request(frame, 250, 80);
    gtk_container_add(GTK_CONTAINER(frame), box);
    gtk_button_box_set_layout(GTK_BUTTON_BOX(box), GTK_BUTTONBOX_START);

    firmware_ver = gtk_label_new(fmver_str);
    gtk_box_pack_start(GTK_BOX(box), firmware_ver, FALSE, FALSE, 0);
    api_ver = gtk_label_new(apiver_str);
    gtk_box_pack_start(GTK_BOX(box), api_ver, FALSE, FALSE, 0);
    return frame;
}

GtkWidget *createConnectButtonGroup()
{
    GtkWidget *box = gtk_button_box_new(GTK_ORIENTATION_HORIZONTAL);
    GtkWidget *frame = gtk_frame_new("Connect");
    gtk_container_add(GTK_CONTAINER(frame), box);
    gtk_widget_set_size_request(frame, 300, 80);

    device_label = gtk_label_new_with_mnemonic("_Device:");
    GtkWidget *device = device_label;
    gtk_button_box_set_layout(GTK_BUTTON_BOX(box), GTK_BUTTONBOX_SPREAD);
    gtk_box_pack_start(GTK_BOX(box), device, FALSE, FALSE, 0);

    comboPort = gtk_combo_box_text_new();
    for (const char *p : path)
        gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(comboPort), p);
    gtk_combo_box_set_active(GTK_COMBO_BOX(comboPort), 1);
    g_strlcpy(port_str_ch, path[1], sizeof port_str_ch);
    port_str = port_str_ch;
    signals::connect_changed(comboPort, on_changed);
    gtk_label_set_mnemonic_widget(GTK_LABEL(device), comboPort);
    gtk_helpers::name_combo(comboPort, "Device");
    gtk_box_pack_start(GTK_BOX(box), comboPort, FALSE, FALSE, 0);

    GtkWidget *open = gtk_button_new_with_mnemonic("_Open");
    signals::connect_clicked(open, openfunc);
    gtk_box_pack_start(GTK_BOX(box), open, FALSE, FALSE, 0);

    gtk_box_pack_start(GTK_BOX(box), createVersionLabels(), FALSE, FALSE, 0);
    return frame;
}

void on_changed(GtkComboBox *combo, gpointer)
{
    gchar *text = gtk_combo_box_text_get_active_text(GTK_COMBO_BOX_TEXT(combo));
    if (!text)
        return;
    g_strlcpy(port_str_ch, text, sizeof port_str_ch);
    port_str = port_str_ch;
    g_free(text);
}

// The device the library opened: with our library, QM5610_DEVICE may stand in
// for the chosen entry, and the label then names the one really talked to.
// With a library that cannot tell (the maker's), the label stays as it is.
static void show_opened_device()
{
    static const qm::LinkStateOperation read_state =
        link_bar::find_operation(reinterpret_cast<void (*)()>(MC_API_INITPORT), qm::qm5610::op::link_state);
    qm_link_state state;
    qm_link_state_prepare(&state);
    if (read_state == nullptr || read_state(&state) != QM_LINK_STATE_FILLED)
        return;
    const gssize length = static_cast<gssize>(strnlen(state.path, sizeof state.path));
    if (length == 0 || std::strncmp(state.path, port_str, sizeof state.path) == 0) {
        if (g_strcmp0(gtk_label_get_label(GTK_LABEL(device_label)), "_Device:") != 0)
            gtk_label_set_text_with_mnemonic(GTK_LABEL(device_label), "_Device:");
        return;
    }
    gchar *opened = g_utf8_make_valid(state.path, length);
    // A '_' in the path is shown, not taken for a mnemonic.
    gchar **parts = g_strsplit(opened, "_", -1);
    gchar *shown = g_strjoinv("__", parts);
    gchar *text = g_strdup_printf("_Device: %s (QM5610__DEVICE)", shown);
    gtk_label_set_text_with_mnemonic(GTK_LABEL(device_label), text);
    g_free(text);
    g_free(shown);
    g_strfreev(parts);
    g_free(opened);
}

void openfunc(GtkButton *, gpointer)
{
    link_bar::open_pressed();
    serial_fd_115200 = MC_API_INITPORT(port_str);

    std::memset(firmware_buf, 0, sizeof firmware_buf);
    UART_FW_Version(firmware_buf);
    // The library's text ends at its first zero byte or at the buffer's end.
    g_snprintf(ver_buf, sizeof ver_buf, " FW Version : %.*s", static_cast<int>(sizeof firmware_buf), firmware_buf);
    gtk_helpers::set_board_text(firmware_ver, ver_buf);

    std::memset(api_buf, 0, sizeof api_buf);
    UART_API_Version(api_buf);
    g_snprintf(ver_buf, sizeof ver_buf, "API Version : %.*s", static_cast<int>(sizeof api_buf), api_buf);
    gtk_helpers::set_board_text(api_ver, ver_buf);

    // Each line is flushed at once, so a pipe or a log sees it as it happens.
    if (!qm::qm5610::port_opened(serial_fd_115200)) {
        std::printf("device not found!\n");
        std::fflush(stdout);
        return;
    }
    show_opened_device();
    std::printf("find the device!\n");
    std::fflush(stdout);
    std::printf("serial_fd_115200 = %d\n", serial_fd_115200);
    std::fflush(stdout);

    gpio_scan_cnt = 0;
    // The count rises by one a second, and the first reading after any Open
    // comes one period later with cnt:1.
    sensor_poll.start(static_cast<guint>(GPIO_update_speed), GPIO_update, GPIO_continue_timer,
                      gtk_helpers::OneTimer::reads_first);
}

gboolean GPIO_update(gpointer)
{
    const int reading = Check_Near_Sensor(); // unsigned 8-bit: 0 to 255
    gpio_scan_cnt += 1;
    if (SensorLabel) {
        char sensor_text[40];
        g_snprintf(sensor_text, sizeof sensor_text, "Sensor:%d,  cnt:%d", reading, gpio_scan_cnt);
        gtk_helpers::set_label_text(SensorLabel, sensor_text);
    }
    return GPIO_continue_timer;
}

GtkWidget *build_main_window()
{
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "QM5610 Utility 20180831");
    gtk_window_set_default_size(GTK_WINDOW(window), 500, 400);

    GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_pack_start(GTK_BOX(box), createConnectButtonGroup(), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), createNormalIOFrame(), FALSE, FALSE, 0);
    // Our libQM5610 tells the board's state; the maker's does not, and then
    // there is no bar.
    link_bar::pack_end_of(box, reinterpret_cast<void (*)()>(MC_API_INITPORT), qm::qm5610::op::link_state);
    gtk_container_add(GTK_CONTAINER(window), box);

    signals::connect_destroy_quits(window);
    return window;
}

int qm5610_main(int argc, char *argv[])
{
    gtk_init(&argc, &argv);
    build_main_window();
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
