// The "Vcc I/O" tab: the VCC12 and VCC24 row families, the "Vcc Default set"
// frame with its dialogs, the connect refresh and the disconnect reset.
#include "VccIO.h"

#include <cstdint>
#include <cstring>

#include "accessible.h"
#include "signals.h"

// Builds the Vcc page from two row families and a frame that stores default levels on the board.
// In that frame, each choice in a combo is copied by its "changed" handler into a small global
// buffer. The set buttons read those buffers, not the combos, and set_default turns the digits
// into numbers, calls the library and shows the result. Building the page makes the first choice
// in each combo, which fills the buffers before a button can be pressed.
const char *Vcc_Hi_str = "HI ";
const char *Vcc_Lo_str = "LO";
char Vcc_buf[30];
int Vcc_interval_default = 1000;

// The arrays of one family share their index: V12High[i], V12_Label[i] and Vcc12_blink_cnt[i]
// belong to the same row. Widgets start as null and counts as 0.
GtkWidget *V12High[vcc12_slots];
GtkWidget *V12Low[vcc12_slots];
GtkWidget *V12_Label[vcc12_slots];
GtkWidget *Vcc12_cnt[vcc12_slots];
GtkWidget *Vcc12_Cnt_Clr_Btn[vcc12_slots];
GtkWidget *Vcc12_blink_checkBox[vcc12_slots];
GtkWidget *Vcc12_blinkspeed[vcc12_slots];
int Vcc12_blink_fg[vcc12_slots];
int Vcc12_blink_cnt[vcc12_slots];
int Vcc12_continue_timer[vcc12_slots];

GtkWidget *V24High[vcc24_slots];
GtkWidget *V24Low[vcc24_slots];
GtkWidget *V24_Label[vcc24_slots];
GtkWidget *Vcc24_cnt[vcc24_slots];
GtkWidget *Vcc24_Cnt_Clr_Btn[vcc24_slots];
GtkWidget *Vcc24_blink_checkBox[vcc24_slots];
GtkWidget *Vcc24_blinkspeed[vcc24_slots];
int Vcc24_blink_fg[vcc24_slots];
int Vcc24_blink_cnt[vcc24_slots];
int Vcc24_continue_timer[vcc24_slots];

// Port texts must be single digits counting from 1, because set_default reads only the first
// character: "10" would be taken as port 1.
const char *v12_df_list[3] = {"1", "2", "3"};
const char *v24_df_list[2] = {"1", "2"};
// copy_level compares with exactly these two spellings; a level text changed here must be changed
// there as well.
const char *v12_df_level[2] = {"LO", "HI"};
const char *v24_df_level[2] = {"LO", "HI"};
// Holds the chosen port as text, such as "2". The level buffers below hold "0" or "1", not the
// "LO" or "HI" that the combo shows.
char v12Port[5];
char v24Port[5];
char v12level[5];
char v24level[5];
// Just large enough: "V12 port:3 level:HI" is 19 characters and the terminator makes 20. A longer
// text would be cut by g_snprintf.
char tempshow[20];
const char *tempshow2;

namespace {

using SetDefault = int (*)(uint8_t, uint8_t);

// What differs between the V12 and V24 lines. The struct itself is needed only while
// build_default_line runs, but the text in rows is kept by the level combo and must outlive it.
struct DefaultLine {
    // The rows' caption for a screen reader ("VCC12"); the combos are named after it.
    const char *rows;
    const char *caption;
    const char *const *ports;
    int port_count;
    // Has no count of its own: build_default_line adds exactly two levels.
    const char *const *levels;
    signals::ChangedHandler on_port;
    signals::ChangedHandler on_level;
    // Its mnemonic ("set Vcc_12": Alt+1) shows only while Alt is held.
    const char *button;
    signals::ClickedHandler on_set;
};

// The level combo is named after the output the port combo has chosen, "VCC12 1
// default level", since it sets that output's default.
void name_level_combo(GtkComboBox *port_combo, gpointer level_combo)
{
    // The text is a new string that must be freed, or null when no entry is active; g_free accepts
    // both.
    gchar *port = gtk_combo_box_text_get_active_text(GTK_COMBO_BOX_TEXT(port_combo));
    const auto *rows = static_cast<const char *>(g_object_get_data(G_OBJECT(level_combo), "qm-rows"));
    gchar *name = g_strdup_printf("%s %s default level", rows, port != nullptr ? port : "");
    gtk_helpers::name_combo(GTK_WIDGET(level_combo), name);
    g_free(name);
    g_free(port);
}

void add_texts(GtkWidget *combo, const char *const *texts, int count)
{
    for (int i = 0; i < count; ++i)
        gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(combo), texts[i]);
}

// The order of steps matters: handlers are connected and the texts added before an entry is made
// active, so that the first selection already runs the handlers.
GtkWidget *build_default_line(const DefaultLine &line)
{
    GtkWidget *line_box = gtk_button_box_new(GTK_ORIENTATION_HORIZONTAL);
    GtkWidget *port_combo = gtk_combo_box_text_new();
    GtkWidget *level_combo = gtk_combo_box_text_new();
    signals::connect_changed(port_combo, line.on_port);
    signals::connect_changed(level_combo, line.on_level);
    gchar *port_name = g_strdup_printf("%s default output", line.rows);
    gtk_helpers::name_combo(port_combo, port_name);
    g_free(port_name);
    // Stores the bare pointer, without a copy. It has to be set before the port combo's first
    // selection, since name_level_combo reads it then.
    g_object_set_data(G_OBJECT(level_combo), "qm-rows", const_cast<char *>(line.rows));
    signals::connect_changed(port_combo, name_level_combo, level_combo);
    add_texts(port_combo, line.ports, line.port_count);
    add_texts(level_combo, line.levels, 2);

    gtk_box_pack_start(GTK_BOX(line_box), gtk_label_new(line.caption), FALSE, FALSE, 0);
    // Going from no entry to the first one emits "changed": for V12, on_port puts "1" into v12Port
    // and the level combo becomes "VCC12 1 default level".
    gtk_combo_box_set_active(GTK_COMBO_BOX(port_combo), 0);
    gtk_box_pack_start(GTK_BOX(line_box), port_combo, FALSE, FALSE, 0);

    gtk_box_pack_start(GTK_BOX(line_box), gtk_label_new("Level:"), FALSE, FALSE, 0);
    // Likewise fills the level buffer, with "0" for the first entry, "LO".
    gtk_combo_box_set_active(GTK_COMBO_BOX(level_combo), 0);
    gtk_box_pack_start(GTK_BOX(line_box), level_combo, FALSE, FALSE, 0);

    GtkWidget *set_button = gtk_button_new_with_mnemonic(line.button);
    signals::connect_clicked(set_button, line.on_set);
    gtk_box_pack_start(GTK_BOX(line_box), set_button, FALSE, FALSE, 0);
    return line_box;
}

// A captioned frame packed into the page; gives the vertical box it holds.
GtkWidget *add_frame(GtkWidget *page_box, const char *caption)
{
    GtkWidget *frame = gtk_frame_new(caption);
    GtkWidget *box = gtk_button_box_new(GTK_ORIENTATION_VERTICAL);
    gtk_container_add(GTK_CONTAINER(frame), box);
    gtk_box_pack_start(GTK_BOX(page_box), frame, FALSE, FALSE, 0);
    return box;
}

// N is deduced from the buffer, so the copy is bounded by its real size and ends with a
// terminator. With no active entry the earlier port stays.
template <std::size_t N>
void copy_port(GtkComboBox *combo, char (&port)[N])
{
    gchar *text = gtk_combo_box_text_get_active_text(GTK_COMBO_BOX_TEXT(combo));
    if (text)
        g_strlcpy(port, text, N);
    g_free(text);
}

// Stores the digit that set_default expects. With no active entry, or a text that is neither
// level, the earlier level stays.
template <std::size_t N>
void copy_level(GtkComboBox *combo, char (&level)[N])
{
    gchar *text = gtk_combo_box_text_get_active_text(GTK_COMBO_BOX_TEXT(combo));
    if (text && std::strcmp(text, "LO") == 0)
        g_strlcpy(level, "0", N);
    else if (text && std::strcmp(text, "HI") == 0)
        g_strlcpy(level, "1", N);
    g_free(text);
}

// The window the button sits in, or null while it is in none.
GtkWindow *window_of(GtkButton *button)
{
    // For a widget in no window GTK returns the topmost ancestor, or the widget itself, hence the
    // test before the cast.
    GtkWidget *toplevel = gtk_widget_get_toplevel(GTK_WIDGET(button));
    return gtk_widget_is_toplevel(toplevel) ? GTK_WINDOW(toplevel) : nullptr;
}

// Needs both buffers filled. secondary_format must take a %d and then a %s, for the port and the
// level name.
void set_default(GtkButton *button, SetDefault store, const char *port, const char *level_digit,
                 const char *secondary_format)
{
    // The library counts outputs from 0 and the combo from 1: "2" gives '2' - '0' - 1 = 1. The
    // dialog text adds the 1 back.
    const auto index = static_cast<uint8_t>(port[0] - '0' - 1);
    const auto level = static_cast<uint8_t>(level_digit[0] - '0');
    // Stored before the dialog is made, as its main text depends on the result: negative means
    // failure.
    const int result = store(index, level);

    GtkWidget *dialog = gtk_message_dialog_new(window_of(button), GTK_DIALOG_MODAL, GTK_MESSAGE_INFO, GTK_BUTTONS_OK,
                                               "%s", result >= 0 ? "set success" : "set fail");
    tempshow2 = level == 1 ? "HI" : "LO";
    g_snprintf(tempshow, sizeof tempshow, secondary_format, index + 1, tempshow2);
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", tempshow);
    // Blocks in a nested main loop until the dialog is answered. It does not destroy the dialog,
    // so the next line has to.
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
}

} // namespace

void change_v12_port(GtkComboBox *combo, gpointer) { copy_port(combo, v12Port); }
void change_v12_Level(GtkComboBox *combo, gpointer) { copy_level(combo, v12level); }
void change_v24_port(GtkComboBox *combo, gpointer) { copy_port(combo, v24Port); }
void change_v24_Level(GtkComboBox *combo, gpointer) { copy_level(combo, v24level); }

void v12_DF_SET_Func(GtkButton *button, gpointer)
{
    set_default(button, MC_API_VCC12_SET_DEFAULT, v12Port, v12level, "V12 port:%d level:%s");
}

void v24_DF_SET_Func(GtkButton *button, gpointer)
{
    set_default(button, MC_API_VCC24_SET_DEFAULT, v24Port, v24level, "v24 port:%d level:%s");
}

GtkWidget *createVccIOFrame()
{
    GtkWidget *page = gtk_frame_new("");
    GtkWidget *page_box = gtk_button_box_new(GTK_ORIENTATION_VERTICAL);
    gtk_button_box_set_layout(GTK_BUTTON_BOX(page_box), GTK_BUTTONBOX_START);
    gtk_container_add(GTK_CONTAINER(page), page_box);

    Vcc12Family::build_rows(add_frame(page_box, "Vcc 12V"));
    Vcc24Family::build_rows(add_frame(page_box, "Vcc 24V"));

    GtkWidget *default_box = add_frame(page_box, "Vcc Default set");
    // The two lines can be locals because their texts, lists and handlers all outlive this
    // function.
    const DefaultLine v12_line{"VCC12",          "V12:",       v12_df_list,    3, v12_df_level, change_v12_port,
                               change_v12_Level, "set Vcc_12", v12_DF_SET_Func};
    const DefaultLine v24_line{"VCC24",          "V24:",       v24_df_list,    2, v24_df_level, change_v24_port,
                               change_v24_Level, "set Vcc_24", v24_DF_SET_Func};
    gtk_box_pack_start(GTK_BOX(default_box), build_default_line(v12_line), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(default_box), build_default_line(v24_line), FALSE, FALSE, 0);
    return page;
}

// One read covers all rows of a family. The resets below only change what the page shows, so they
// also work with the port closed.
void VccIO_connect_refresh_12V() { Vcc12Family::show_mask(MC_API_VCC12_MULTI_READ()); }
void VccIO_connect_refresh_24V() { Vcc24Family::show_mask(MC_API_VCC24_MULTI_READ()); }
void VccIO_disconnect_reset_12V() { Vcc12Family::show_reset(); }
void VccIO_disconnect_reset_24V() { Vcc24Family::show_reset(); }
