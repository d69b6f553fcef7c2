// Blinking output rows: a row family is described once, as data (a traits
// struct naming its slots, texts, actions, default period and global arrays),
// and RowFamily<Family> generates its per-row handlers and builds its rows.
// RowFamilyTraits below lists what a family struct provides.
#pragma once

#include <gtk/gtk.h>

#include <array>
#include <concepts>
#include <cstddef>
#include <iterator>
#include <type_traits>
#include <utility>

#include "accessible.h"
#include "captions.h"
#include "charToint.h"
#include "contained_resize.h"
#include "contract_types.h"
#include "one_timer.h"
#include "signals.h"

// Toggle counts and replaced periods of every family are formatted here.
extern char usb_show_buf[30];

namespace output_rows {

inline constexpr int minimum_period = 300;
// Pixels left free on each side of a status label (see build_row).
inline constexpr int status_margin = 2;

// Builds std::array<Handler, N>{ make(integral_constant<int, 0>), ... }.
template <class Handler, int N, class Make>
constexpr std::array<Handler, N> generate(Make make)
{
    auto expand = [&]<std::size_t... Row>(std::index_sequence<Row...>)
    {
        return std::array<Handler, N>{make(std::integral_constant<int, static_cast<int>(Row)>{})...};
    };
    return expand(std::make_index_sequence<N>{});
}

// clang-format 14 cannot lay out concepts: these stay as written.
// clang-format off
// An array with one entry per row slot.
template <class Array, class Element, int Slots>
concept SlotArray = std::same_as<std::remove_cvref_t<Array>, Element[Slots]>;

// A text buffer whose size the formatting can take with sizeof.
template <class Buffer>
concept CharBuffer = std::is_bounded_array_v<std::remove_cvref_t<Buffer>> &&
                     std::same_as<std::remove_all_extents_t<std::remove_cvref_t<Buffer>>, char>;

// What a row family struct provides. A family that shows the board's levels
// also provides status_bit(row), the row's bit in the board's status mask, and
// reset_text, the status label format after a disconnect ("%d" = row number);
// only show_mask and show_reset use them.
template <class Family>
concept RowFamilyTraits = requires(int row) {
    // The number of row slots, a constant: the size of every array below.
    std::integral_constant<int, Family::slots>{};
    // The row indices that are built, in build order.
    { *std::begin(Family::built_rows) } -> std::convertible_to<int>;
    // The number the row shows.
    { Family::row_number(row) } -> std::convertible_to<int>;
    // Status label format at creation, "%d" = row number.
    { Family::creation_text } -> std::convertible_to<const char *>;
    // The row's caption for a screen reader ("USB%d"), "%d" = row number: the
    // row's entries are named after it, and its repeated buttons described by it.
    { Family::row_caption } -> std::convertible_to<const char *>;
    // Status text after High/Low: status_text with the row number and the
    // level word, formatted into status_buf.
    { Family::status_text } -> std::convertible_to<const char *>;
    { Family::hi_word } -> std::convertible_to<const char *>;
    { Family::lo_word } -> std::convertible_to<const char *>;
    requires CharBuffer<decltype(Family::status_buf)>;
    // The board library calls that switch the row's output.
    Family::high(row);
    Family::low(row);
    // The family's default period global, in ms.
    { Family::default_period } -> std::convertible_to<int>;
    // Its widget arrays.
    requires SlotArray<decltype(Family::high_button), GtkWidget *, Family::slots>;
    requires SlotArray<decltype(Family::low_button), GtkWidget *, Family::slots>;
    requires SlotArray<decltype(Family::status_label), GtkWidget *, Family::slots>;
    requires SlotArray<decltype(Family::counter), GtkWidget *, Family::slots>;
    requires SlotArray<decltype(Family::clear_button), GtkWidget *, Family::slots>;
    requires SlotArray<decltype(Family::blink_box), GtkWidget *, Family::slots>;
    requires SlotArray<decltype(Family::period_entry), GtkWidget *, Family::slots>;
    // Its state arrays.
    requires SlotArray<decltype(Family::blink_fg), int, Family::slots>;
    requires SlotArray<decltype(Family::blink_cnt), int, Family::slots>;
    requires SlotArray<decltype(Family::continue_timer), int, Family::slots>;
};
// clang-format on

template <class Family>
    requires RowFamilyTraits<Family>
class RowFamily {
public:
    static constexpr int slots = Family::slots;

    template <int Row>
    static void High(GtkButton *, gpointer)
    {
        Family::high(Row);
        show_level(Row, Family::hi_word);
    }

    template <int Row>
    static void Low(GtkButton *, gpointer)
    {
        Family::low(Row);
        show_level(Row, Family::lo_word);
    }

    template <int Row>
    static gboolean Tick(gpointer)
    {
        if (Family::blink_fg[Row]) {
            Low<Row>(nullptr, nullptr);
            Family::blink_fg[Row] = 0;
        } else {
            High<Row>(nullptr, nullptr);
            Family::blink_fg[Row] = 1;
        }
        Family::blink_cnt[Row] += 1;
        show_count(Row);
        return Family::continue_timer[Row];
    }

    template <int Row>
    static void Toggled(GtkToggleButton *box, gpointer)
    {
        if (!gtk_toggle_button_get_active(box)) {
            Family::continue_timer[Row] = 0;
            return;
        }
        int period = charToint(gtk_entry_get_text(GTK_ENTRY(Family::period_entry[Row])));
        if (period < minimum_period) {
            period = Family::default_period;
            g_snprintf(usb_show_buf, sizeof usb_show_buf, "%d", period);
            gtk_helpers::set_entry_text(Family::period_entry[Row], usb_show_buf);
        }
        // A row that is still stopping keeps its old timer until that timer's
        // last tick; ticking Blink again replaces it, so one timer drives a row.
        timer[Row].start(static_cast<guint>(period), Tick<Row>, Family::continue_timer[Row]);
    }

    template <int Row>
    static void Clear(GtkButton *, gpointer)
    {
        Family::blink_cnt[Row] = 0;
        show_count(Row);
    }

    static constexpr auto high_handlers =
        generate<signals::ClickedHandler, slots>([](auto row) { return &High<row.value>; });
    static constexpr auto low_handlers =
        generate<signals::ClickedHandler, slots>([](auto row) { return &Low<row.value>; });
    static constexpr auto ticks = generate<signals::TickHandler, slots>([](auto row) { return &Tick<row.value>; });
    static constexpr auto blink_handlers =
        generate<signals::ToggledHandler, slots>([](auto row) { return &Toggled<row.value>; });
    static constexpr auto clear_handlers =
        generate<signals::ClickedHandler, slots>([](auto row) { return &Clear<row.value>; });

    // Builds every row of the family, in build order, into the family's box.
    static void build_rows(GtkWidget *family_box)
    {
        for (int row : Family::built_rows)
            build_row(row, family_box);
    }

    // The board's status mask on every built row: the row's bit gives "HI" or
    // "LO", a failed read "ERROR".
    static void show_mask(int mask)
    {
        for (int row : Family::built_rows)
            show_level(row, qm::read_failed(mask)                         ? "ERROR"
                            : qm::level_at(mask, Family::status_bit(row)) ? "HI"
                                                                          : "LO");
    }

    // Every built row's label back to the family's reset text.
    static void show_reset()
    {
        for (int row : Family::built_rows) {
            g_snprintf(Family::status_buf, sizeof Family::status_buf, Family::reset_text, Family::row_number(row));
            gtk_helpers::set_label_text(Family::status_label[row], Family::status_buf);
        }
    }

    // Whether row's blink timer is still registered (blinking or stopping).
    static bool timer_running(int row) { return timer[row].running(); }

private:
    static inline gtk_helpers::OneTimer timer[slots] = {};

    static void show_level(int row, const char *word)
    {
        g_snprintf(Family::status_buf, sizeof Family::status_buf, Family::status_text, Family::row_number(row), word);
        gtk_helpers::set_label_text(Family::status_label[row], Family::status_buf);
    }

    static void show_count(int row)
    {
        g_snprintf(usb_show_buf, sizeof usb_show_buf, "%d", Family::blink_cnt[row]);
        gtk_helpers::set_entry_text(Family::counter[row], usb_show_buf);
    }

    // An entry made with its text: setting the text on a new entry costs about
    // 0.2 ms more each, and the window has two dozen of them.
    static GtkWidget *entry_with_text(const char *text)
    {
        GtkEntryBuffer *buffer = gtk_entry_buffer_new(text, -1);
        GtkWidget *entry = gtk_entry_new_with_buffer(buffer);
        g_object_unref(buffer);
        return entry;
    }

    // High, Low, clear counter and Blink keep their captions as their names;
    // the description says whose they are. The entries are named after the row.
    static void name_row(int row)
    {
        char caption[24];
        g_snprintf(caption, sizeof caption, Family::row_caption, Family::row_number(row));
        for (GtkWidget *button :
             {Family::high_button[row], Family::low_button[row], Family::clear_button[row], Family::blink_box[row]})
            gtk_helpers::set_accessible(button, nullptr, caption);
        char name[48];
        g_snprintf(name, sizeof name, "%s counter", caption);
        gtk_helpers::set_accessible(Family::counter[row], name);
        g_snprintf(name, sizeof name, "%s blink speed (ms)", caption);
        gtk_helpers::set_accessible(Family::period_entry[row], name);
    }

    static void build_row(int row, GtkWidget *family_box)
    {
        GtkWidget *row_box = gtk_button_box_new(GTK_ORIENTATION_HORIZONTAL);
        // Each tick changes the row's label and counter: only the row is laid
        // out and painted again.
        gtk_helpers::contain_resizes(row_box);

        Family::high_button[row] = gtk_button_new_with_label("High");
        signals::connect_clicked(Family::high_button[row], high_handlers[row]);
        gtk_box_pack_start(GTK_BOX(row_box), Family::high_button[row], FALSE, FALSE, 0);

        Family::low_button[row] = gtk_button_new_with_label("Low");
        signals::connect_clicked(Family::low_button[row], low_handlers[row]);
        gtk_box_pack_start(GTK_BOX(row_box), Family::low_button[row], FALSE, FALSE, 0);

        char creation[30];
        g_snprintf(creation, sizeof creation, Family::creation_text, Family::row_number(row));
        Family::status_label[row] = gtk_label_new(creation);
        // A label's repaint covers its own allocation; the margins keep that off
        // the shadows of the buttons beside it, which would be redrawn too.
        gtk_widget_set_margin_start(Family::status_label[row], status_margin);
        gtk_widget_set_margin_end(Family::status_label[row], status_margin);
        gtk_box_pack_start(GTK_BOX(row_box), Family::status_label[row], TRUE, TRUE, 0);

        Family::counter[row] = entry_with_text("0");
        // The count is the row's to keep: it can be read and selected, not typed over.
        gtk_editable_set_editable(GTK_EDITABLE(Family::counter[row]), FALSE);
        gtk_box_pack_start(GTK_BOX(row_box), Family::counter[row], FALSE, FALSE, 0);

        Family::clear_button[row] = gtk_button_new_with_label("clear counter");
        signals::connect_clicked(Family::clear_button[row], clear_handlers[row]);
        gtk_box_pack_start(GTK_BOX(row_box), Family::clear_button[row], FALSE, FALSE, 0);

        Family::blink_box[row] = gtk_check_button_new_with_label("Blink");
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(Family::blink_box[row]), FALSE);
        signals::connect_toggled(Family::blink_box[row], blink_handlers[row]);
        gtk_box_pack_start(GTK_BOX(row_box), Family::blink_box[row], FALSE, FALSE, 0);

        gtk_box_pack_start(GTK_BOX(row_box), gtk_label_new("Blink speed(ms):"), TRUE, TRUE, 0);

        char period[30];
        g_snprintf(period, sizeof period, "%d", Family::default_period);
        Family::period_entry[row] = entry_with_text(period);
        gtk_box_pack_start(GTK_BOX(row_box), Family::period_entry[row], FALSE, FALSE, 0);

        Family::continue_timer[row] = 0;
        name_row(row);
        gtk_box_pack_start(GTK_BOX(family_box), row_box, FALSE, FALSE, 0);
    }
};

} // namespace output_rows
