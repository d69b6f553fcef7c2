// The "GPIO" tab: eight external GPIO line buttons, "SCAN" and "Auto Scan".
#pragma once

#include <gtk/gtk.h>

#include "output_rows.h"
#include "qm5810_contract.h"
#include "signals.h"

inline constexpr int gpio_lines = qm::qm5810::row_count(qm::qm5810::Bank::Gpio);

extern GtkWidget *GPIO[gpio_lines];
// Line i's level as the tab last read it: 1 high, 0 low, or gpio_unread when
// that read failed.
extern int status_GPIO[gpio_lines];
inline constexpr int gpio_unread = -1;
extern GtkWidget *GPIO_SCAN;
extern GtkWidget *GPIO_autoScan;
extern GtkWidget *GPIO_testlabel;
extern int gpio_scan_cnt;
extern int GPIO_continue_timer;
extern int GPIO_update_speed;

// Reads line afresh and drives it to the other level.
void toggle_gpio_line(int line);

template <int Line>
void btn_GPIO(GtkButton *, gpointer)
{
    toggle_gpio_line(Line);
}

inline constexpr auto GPIO_func =
    output_rows::generate<signals::ClickedHandler, gpio_lines>([](auto line) { return &btn_GPIO<line.value>; });

inline constexpr auto &btn_GPIO_0 = GPIO_func[0];
inline constexpr auto &btn_GPIO_1 = GPIO_func[1];
inline constexpr auto &btn_GPIO_2 = GPIO_func[2];
inline constexpr auto &btn_GPIO_3 = GPIO_func[3];
inline constexpr auto &btn_GPIO_4 = GPIO_func[4];
inline constexpr auto &btn_GPIO_5 = GPIO_func[5];
inline constexpr auto &btn_GPIO_6 = GPIO_func[6];
inline constexpr auto &btn_GPIO_7 = GPIO_func[7];

GtkWidget *createGPIOFrame();
void GPIO_SCAN_fun(GtkButton *button, gpointer user_data);
void GPIO_cb(GtkToggleButton *button, gpointer user_data);
gboolean GPIO_update(gpointer data);

void GPIO_connect_refresh();
void GPIO_disconnect_reset();
