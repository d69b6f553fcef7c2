// The "GPIO" tab: the line buttons and their toggles, the scan, the auto scan,
// the connect refresh and the disconnect reset.
#include "GPIO.h"

#include "QM5810_API.h"
#include "accessible.h"
#include "captions.h"
#include "contained_resize.h"
#include "one_timer.h"

GtkWidget *GPIO[gpio_lines];
int status_GPIO[gpio_lines];
GtkWidget *GPIO_SCAN;
GtkWidget *GPIO_autoScan;
GtkWidget *GPIO_testlabel;
int gpio_scan_cnt = 0;
int GPIO_continue_timer = 0;
int GPIO_update_speed = 300;

// Switched off and on again before its last tick, the auto scan restarts
// rather than scanning twice per period.
static gtk_helpers::OneTimer auto_scan_timer;
static char scan_label_buf[30];

// Line button i is the board's GPIO row in slot i.
static constexpr const qm::qm5810::Row &line_row(int line) { return qm::qm5810::row_at(qm::qm5810::Bank::Gpio, line); }

static int line_level(int mask, int line) { return qm::level_at(mask, line_row(line).bit()); }
static const char *level_caption(int level) { return level ? "HI" : "LO"; }

static void set_captions(const char *caption)
{
    for (GtkWidget *button : GPIO)
        gtk_helpers::set_button_label(button, caption);
}

// The caption shows the line's level (or nothing before Open): the button is
// named after its line, and its description follows the caption.
static void follow_caption(GObject *button, GParamSpec *, gpointer)
{
    const char *caption = gtk_button_get_label(GTK_BUTTON(button));
    gtk_helpers::set_accessible(GTK_WIDGET(button), nullptr, caption != nullptr ? caption : "");
}

static void name_line_button(GtkWidget *button, GtkWidget *label, int line)
{
    char name[16];
    g_snprintf(name, sizeof name, "GPIO%d", line);
    gtk_helpers::set_accessible(button, name);
    gtk_helpers::set_labelled_by(button, label);
    signals::connect_notify(button, "notify::label", follow_caption);
}

static void add_line(GtkWidget *row_box, int line)
{
    char caption[16];
    g_snprintf(caption, sizeof caption, "GPIO%d:", line);
    GtkWidget *label = gtk_label_new(caption);
    gtk_box_pack_start(GTK_BOX(row_box), label, TRUE, TRUE, 0);
    GPIO[line] = gtk_button_new_with_label("");
    name_line_button(GPIO[line], label, line);
    signals::connect_clicked(GPIO[line], GPIO_func[line]);
    gtk_box_pack_start(GTK_BOX(row_box), GPIO[line], FALSE, FALSE, 0);
}

GtkWidget *createGPIOFrame()
{
    GtkWidget *page_box = gtk_button_box_new(GTK_ORIENTATION_HORIZONTAL);
    GtkWidget *lines_box = gtk_button_box_new(GTK_ORIENTATION_VERTICAL);
    GtkWidget *page = gtk_frame_new("");
    gtk_container_add(GTK_CONTAINER(page), page_box);
    gtk_button_box_set_layout(GTK_BUTTON_BOX(page_box), GTK_BUTTONBOX_START);
    // Every scan rewrites the captions and the scan label: only the page is
    // laid out and painted again.
    gtk_helpers::contain_resizes(page_box);

    for (int r = 0; r < gpio_lines / 2; ++r) {
        GtkWidget *row_box = gtk_button_box_new(GTK_ORIENTATION_HORIZONTAL);
        add_line(row_box, r);
        add_line(row_box, r + gpio_lines / 2);
        gtk_box_pack_start(GTK_BOX(lines_box), row_box, TRUE, TRUE, 0);
    }
    gtk_box_pack_start(GTK_BOX(page_box), lines_box, FALSE, FALSE, 0);

    GPIO_SCAN = gtk_button_new_with_mnemonic("_SCAN");
    signals::connect_clicked(GPIO_SCAN, GPIO_SCAN_fun);
    gtk_box_pack_start(GTK_BOX(page_box), GPIO_SCAN, FALSE, FALSE, 0);

    GPIO_autoScan = gtk_check_button_new_with_mnemonic("_Auto Scan");
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(GPIO_autoScan), FALSE);
    signals::connect_toggled(GPIO_autoScan, GPIO_cb);
    gtk_box_pack_start(GTK_BOX(page_box), GPIO_autoScan, FALSE, FALSE, 0);

    GPIO_testlabel = gtk_label_new("scan time:");
    gtk_box_pack_start(GTK_BOX(page_box), GPIO_testlabel, FALSE, FALSE, 0);
    return page;
}

void toggle_gpio_line(int line)
{
    const int read = MC_API_EXT_GPIO_SINGLE_READ(line_row(line).target);
    // Only 1 is high: a low line and a failed read are both driven high.
    const bool high = read == 1;
    status_GPIO[line] = qm::read_failed(read) ? gpio_unread : high ? 1 : 0;
    MC_API_EXT_GPIO_SINGLE_WRITE(line_row(line).target, high ? 0 : 1);
    gtk_helpers::set_button_label(GPIO[line], high ? "LO" : "HI");
}

void GPIO_SCAN_fun(GtkButton *, gpointer)
{
    const int mask = MC_API_EXT_GPIO_MULTI_READ();
    gpio_scan_cnt += 1;
    g_snprintf(scan_label_buf, sizeof scan_label_buf, "scan time:%d", gpio_scan_cnt);
    gtk_helpers::set_label_text(GPIO_testlabel, scan_label_buf);

    // A failed read (-1) has every bit set; showing it as eight high lines
    // would tell the technician levels nobody read.
    if (qm::read_failed(mask)) {
        for (int &status : status_GPIO)
            status = gpio_unread;
        set_captions("ERROR");
        return;
    }
    for (int i = 0; i < gpio_lines; ++i) {
        status_GPIO[i] = line_level(mask, i);
        gtk_helpers::set_button_label(GPIO[i], level_caption(status_GPIO[i]));
    }
}

void GPIO_cb(GtkToggleButton *button, gpointer)
{
    if (!gtk_toggle_button_get_active(button)) {
        GPIO_continue_timer = 0;
        return;
    }
    gpio_scan_cnt = 0;
    auto_scan_timer.start(static_cast<guint>(GPIO_update_speed), GPIO_update, GPIO_continue_timer,
                          gtk_helpers::OneTimer::reads_first);
}

gboolean GPIO_update(gpointer)
{
    GPIO_SCAN_fun(nullptr, nullptr);
    return GPIO_continue_timer;
}

void GPIO_connect_refresh()
{
    const int mask = MC_API_EXT_GPIO_MULTI_READ();
    if (qm::read_failed(mask)) {
        set_captions("ERROR");
        return;
    }
    for (int i = 0; i < gpio_lines; ++i)
        gtk_helpers::set_button_label(GPIO[i], level_caption(line_level(mask, i)));
}

void GPIO_disconnect_reset() { set_captions(""); }
