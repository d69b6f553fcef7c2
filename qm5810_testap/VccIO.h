// The "Vcc I/O" tab: the VCC12 and VCC24 output rows and the "Vcc Default set" frame.
#pragma once

#include <gtk/gtk.h>

#include <array>

#include "QM5810_API.h"
#include "output_rows.h"
#include "qm5810_contract.h"

// Both counts come from the board's contract at compile time and size every array of their bank
// below, so the file that defines the arrays must use the same constants.
inline constexpr int vcc12_slots = qm::qm5810::row_count(qm::qm5810::Bank::Vcc12);
inline constexpr int vcc24_slots = qm::qm5810::row_count(qm::qm5810::Bank::Vcc24);

extern const char *Vcc_Hi_str;
extern const char *Vcc_Lo_str;
// One buffer serves the rows of both banks through VccRowTexts::status_buf, so a text in it lasts
// only until the next one is written. A status text with a one-digit number takes nine characters
// before the level word ("VCC12 1 :"), which leaves 20 for the word and one for the terminator.
extern char Vcc_buf[30];
extern int Vcc_interval_default;

// These arrays run in parallel: the same index in each of them, down to the timers, belongs to the
// same row.
extern GtkWidget *V12High[vcc12_slots];
extern GtkWidget *V12Low[vcc12_slots];
extern GtkWidget *V12_Label[vcc12_slots];
extern GtkWidget *Vcc12_cnt[vcc12_slots];
extern GtkWidget *Vcc12_Cnt_Clr_Btn[vcc12_slots];
extern GtkWidget *Vcc12_blink_checkBox[vcc12_slots];
extern GtkWidget *Vcc12_blinkspeed[vcc12_slots];
extern int Vcc12_blink_fg[vcc12_slots];
extern int Vcc12_blink_cnt[vcc12_slots];
extern int Vcc12_continue_timer[vcc12_slots];

extern GtkWidget *V24High[vcc24_slots];
extern GtkWidget *V24Low[vcc24_slots];
extern GtkWidget *V24_Label[vcc24_slots];
extern GtkWidget *Vcc24_cnt[vcc24_slots];
extern GtkWidget *Vcc24_Cnt_Clr_Btn[vcc24_slots];
extern GtkWidget *Vcc24_blink_checkBox[vcc24_slots];
extern GtkWidget *Vcc24_blinkspeed[vcc24_slots];
extern int Vcc24_blink_fg[vcc24_slots];
extern int Vcc24_blink_cnt[vcc24_slots];
extern int Vcc24_continue_timer[vcc24_slots];

// Default-setting state of the "Vcc Default set" frame.
extern const char *v12_df_list[3];
// The bounds of these lists are written out, while the widget arrays take theirs from vcc12_slots
// and vcc24_slots. A new row count in the contract would not change them.
extern const char *v24_df_list[2];
extern const char *v12_df_level[2];
extern const char *v24_df_level[2];
// Each of these four buffers holds at most four characters and the terminator.
extern char v12Port[5];
extern char v24Port[5];
extern char v12level[5];
extern char v24level[5];
extern char tempshow[20];
extern const char *tempshow2;

// What the 12 V and 24 V rows share: level words, text buffer, default period.
struct VccRowTexts {
    // A reference to the pointer itself, not a copy of it: when Vcc_Hi_str is pointed at another
    // word, the rows of both banks see the new one. Being bound to an object with static storage,
    // it can be constexpr although the word is known only at run time.
    static constexpr const char *const &hi_word = Vcc_Hi_str;
    static constexpr const char *const &lo_word = Vcc_Lo_str;
    static constexpr auto &status_buf = Vcc_buf;
    // This is bound to the variable, so the period is read as it stands at the moment of use, not
    // as it stood at start-up.
    static constexpr int &default_period = Vcc_interval_default;
};

// The 12 V rows, their numbers, outputs and status bits as the board's
// contract gives them.
struct Vcc12Rows : VccRowTexts {
    static constexpr int slots = vcc12_slots;
    static constexpr auto &built_rows = qm::qm5810::kSlots<qm::qm5810::Bank::Vcc12>;
    // Takes the row index, counted from 0, and gives the contract's entry. Number, target and
    // status bit are all taken from that one entry, so the caption, the write and the status read
    // of a row cannot drift apart.
    static constexpr const qm::qm5810::Row &vcc_row(int row)
    {
        return qm::qm5810::row_at(qm::qm5810::Bank::Vcc12, row);
    }
    static constexpr int row_number(int row) { return vcc_row(row).number; }
    static constexpr int status_bit(int row) { return vcc_row(row).bit(); }

    // The texts come in one set for each bank, and each takes the row number as an int for %d. The
    // status text also takes a string, after the number; the order of the arguments must follow
    // that.
    static constexpr const char *creation_text = "VCC12 %d :      ";
    static constexpr const char *status_text = "VCC12 %d :%s";
    static constexpr const char *reset_text = "VCC12 %d :";
    static constexpr const char *row_caption = "VCC12 %d";

    // The write goes to the entry's target, not to the row index or the number on the label.
    // Nothing is returned, so a caller learns the level that results from a status read.
    static void high(int row) { MC_API_VCC12_SINGLE_WRITE(vcc_row(row).target, 1); }
    static void low(int row) { MC_API_VCC12_SINGLE_WRITE(vcc_row(row).target, 0); }

    // The references are to whole arrays: auto & keeps the bound in the type, where a plain auto
    // would leave only a pointer to the first element.
    static constexpr auto &high_button = V12High;
    static constexpr auto &low_button = V12Low;
    static constexpr auto &status_label = V12_Label;
    static constexpr auto &counter = Vcc12_cnt;
    static constexpr auto &clear_button = Vcc12_Cnt_Clr_Btn;
    static constexpr auto &blink_box = Vcc12_blink_checkBox;
    static constexpr auto &period_entry = Vcc12_blinkspeed;

    static constexpr auto &blink_fg = Vcc12_blink_fg;
    static constexpr auto &blink_cnt = Vcc12_blink_cnt;
    static constexpr auto &continue_timer = Vcc12_continue_timer;
};

// The 24 V rows, their numbers, outputs and status bits as the board's
// contract gives them.
struct Vcc24Rows : VccRowTexts {
    // RowFamily is instantiated with this struct as well as with Vcc12Rows, so a member that the
    // template uses must have the same name in both.
    static constexpr int slots = vcc24_slots;
    static constexpr auto &built_rows = qm::qm5810::kSlots<qm::qm5810::Bank::Vcc24>;
    static constexpr const qm::qm5810::Row &vcc_row(int row)
    {
        return qm::qm5810::row_at(qm::qm5810::Bank::Vcc24, row);
    }
    static constexpr int row_number(int row) { return vcc_row(row).number; }
    static constexpr int status_bit(int row) { return vcc_row(row).bit(); }

    static constexpr const char *creation_text = "VCC24 %d :      ";
    static constexpr const char *status_text = "VCC24 %d :%s";
    static constexpr const char *reset_text = "VCC24 %d :";
    static constexpr const char *row_caption = "VCC24 %d";

    // As with the 12 V rows, 1 switches to high and 0 to low, and the contract's target selects
    // the output.
    static void high(int row) { MC_API_VCC24_SINGLE_WRITE(vcc_row(row).target, 1); }
    static void low(int row) { MC_API_VCC24_SINGLE_WRITE(vcc_row(row).target, 0); }

    static constexpr auto &high_button = V24High;
    static constexpr auto &low_button = V24Low;
    static constexpr auto &status_label = V24_Label;
    static constexpr auto &counter = Vcc24_cnt;
    static constexpr auto &clear_button = Vcc24_Cnt_Clr_Btn;
    static constexpr auto &blink_box = Vcc24_blink_checkBox;
    static constexpr auto &period_entry = Vcc24_blinkspeed;

    static constexpr auto &blink_fg = Vcc24_blink_fg;
    static constexpr auto &blink_cnt = Vcc24_blink_cnt;
    static constexpr auto &continue_timer = Vcc24_continue_timer;
};

using Vcc12Family = output_rows::RowFamily<Vcc12Rows>;
using Vcc24Family = output_rows::RowFamily<Vcc24Rows>;

// These names are references to the families' own tables, not copies, so the short name and the
// family member give the same handler.
inline constexpr auto &V12_High_func = Vcc12Family::high_handlers;
inline constexpr auto &V12_Low_func = Vcc12Family::low_handlers;
inline constexpr auto &_Vcc12_updatex = Vcc12Family::ticks;
inline constexpr auto &Vcc12_toggled_cb = Vcc12Family::blink_handlers;
inline constexpr auto &Vcc12_cnt_clear = Vcc12Family::clear_handlers;

inline constexpr auto &V24_High_func = Vcc24Family::high_handlers;
inline constexpr auto &V24_Low_func = Vcc24Family::low_handlers;
inline constexpr auto &_Vcc24_updatex = Vcc24Family::ticks;
inline constexpr auto &Vcc24_toggled_cb = Vcc24Family::blink_handlers;
inline constexpr auto &Vcc24_cnt_clear = Vcc24Family::clear_handlers;

// High and Low handlers bear the row number, the others the row index.
inline constexpr auto &btn_V12_1_High = V12_High_func[0];
inline constexpr auto &btn_V12_2_High = V12_High_func[1];
inline constexpr auto &btn_V12_3_High = V12_High_func[2];
inline constexpr auto &btn_V12_1_Low = V12_Low_func[0];
inline constexpr auto &btn_V12_2_Low = V12_Low_func[1];
inline constexpr auto &btn_V12_3_Low = V12_Low_func[2];
// Two ways of counting meet here: the third row is index 2, so btn_V12_3_High and
// _Vcc12_label_update2 belong to the same row. The names are written out for three rows; a further
// row in the contract would be reached through the tables only.
inline constexpr auto &_Vcc12_label_update0 = _Vcc12_updatex[0];
inline constexpr auto &_Vcc12_label_update1 = _Vcc12_updatex[1];
inline constexpr auto &_Vcc12_label_update2 = _Vcc12_updatex[2];
inline constexpr auto &Vcc12_toggled_cb0 = Vcc12_toggled_cb[0];
inline constexpr auto &Vcc12_toggled_cb1 = Vcc12_toggled_cb[1];
inline constexpr auto &Vcc12_toggled_cb2 = Vcc12_toggled_cb[2];
inline constexpr auto &Vcc12_cnt_clear0 = Vcc12_cnt_clear[0];
inline constexpr auto &Vcc12_cnt_clear1 = Vcc12_cnt_clear[1];
inline constexpr auto &Vcc12_cnt_clear2 = Vcc12_cnt_clear[2];

inline constexpr auto &btn_V24_1_High = V24_High_func[0];
inline constexpr auto &btn_V24_2_High = V24_High_func[1];
inline constexpr auto &btn_V24_1_Low = V24_Low_func[0];
inline constexpr auto &btn_V24_2_Low = V24_Low_func[1];
inline constexpr auto &_Vcc24_label_update0 = _Vcc24_updatex[0];
inline constexpr auto &_Vcc24_label_update1 = _Vcc24_updatex[1];
inline constexpr auto &Vcc24_toggled_cb0 = Vcc24_toggled_cb[0];
inline constexpr auto &Vcc24_toggled_cb1 = Vcc24_toggled_cb[1];
inline constexpr auto &Vcc24_cnt_clear0 = Vcc24_cnt_clear[0];
inline constexpr auto &Vcc24_cnt_clear1 = Vcc24_cnt_clear[1];

GtkWidget *createVccIOFrame();

// The parameters are those GTK passes to a handler of a combo box's "changed" signal. GTK calls
// through an untyped callback pointer, so the compiler does not notice if they stop matching.
void change_v12_port(GtkComboBox *combo, gpointer user_data);
void change_v12_Level(GtkComboBox *combo, gpointer user_data);
void change_v24_port(GtkComboBox *combo, gpointer user_data);
void change_v24_Level(GtkComboBox *combo, gpointer user_data);
// These two have the form of a button's "clicked" handler.
void v12_DF_SET_Func(GtkButton *button, gpointer user_data);
void v24_DF_SET_Func(GtkButton *button, gpointer user_data);

void VccIO_connect_refresh_12V();
void VccIO_connect_refresh_24V();
void VccIO_disconnect_reset_12V();
void VccIO_disconnect_reset_24V();
