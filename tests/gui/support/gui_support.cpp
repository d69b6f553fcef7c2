// Helpers for in-process GUI tests.
#include "gui_support.h"

#include <gtest/gtest.h>

#include "accessible.h"

namespace gui_test {

// Asks done() before each turn and never blocks in the loop, so the deadline is looked at even
// when no event comes. A timeout of 0 runs no turn and just gives done().
bool pump_until(const std::function<bool()> &done, int timeout_ms)
{
    // The monotonic clock counts microseconds; widening timeout_ms first keeps the product out of
    // int, which 3,000,000 ms would overflow.
    const gint64 end = g_get_monotonic_time() + gint64{timeout_ms} * 1000;
    while (!done() && g_get_monotonic_time() < end) {
        if (!g_main_context_iteration(nullptr, FALSE))
            g_usleep(1000);
    }
    // Asked once more because the last turn may have made it true just as time ran out, so done()
    // must bear repeated calls.
    return done();
}

void pump(int ms)
{
    pump_until([] { return false; }, ms);
}

namespace {

// What the timer's calls share during one answering_dialogs: current is the dialog already
// recorded and still waiting for its answer, shown_at the time it was first seen.
struct Catcher {
    std::vector<SeenDialog> seen;
    int wait_ms;
    GtkWidget *current = nullptr;
    gint64 shown_at = 0;
};

// Runs from whichever main loop is turning, gtk_dialog_run's nested one included, and deals with
// at most one visible message dialog a call.
gboolean answer_dialog(gpointer data)
{
    auto *catcher = static_cast<Catcher *>(data);
    GList *toplevels = gtk_window_list_toplevels();
    for (GList *l = toplevels; l; l = l->next) {
        GtkWidget *w = GTK_WIDGET(l->data);
        if (!GTK_IS_MESSAGE_DIALOG(w) || !gtk_widget_get_visible(w))
            continue;
        // Recorded on first sight only; later ticks find the same pointer and just check the wait.
        if (catcher->current != w) {
            catcher->current = w;
            catcher->shown_at = g_get_monotonic_time();
            gchar *primary = nullptr;
            gchar *secondary = nullptr;
            GtkMessageType type;
            // g_object_get hands out copies of the strings, so both are freed once SeenDialog has
            // its own.
            g_object_get(w, "text", &primary, "secondary-text", &secondary, "message-type", &type, nullptr);
            SeenDialog seen{type,
                            primary ? primary : "",
                            secondary ? secondary : "",
                            static_cast<bool>(gtk_window_get_modal(GTK_WINDOW(w))),
                            gtk_window_get_transient_for(GTK_WINDOW(w)),
                            {},
                            false};
            g_free(primary);
            g_free(secondary);
            for (GtkWidget *label : children(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(w)))) {
                if (!GTK_IS_LABEL(label) || !gtk_widget_get_visible(label))
                    continue;
                seen.texts.emplace_back(gtk_label_get_text(GTK_LABEL(label)));
                seen.markup = seen.markup || gtk_label_get_use_markup(GTK_LABEL(label));
            }
            catcher->seen.push_back(seen);
        }
        // With wait_ms 0 the tick that records a dialog also answers it; with 50 it is answered by
        // the first tick at least 50,000 microseconds later.
        if (g_get_monotonic_time() - catcher->shown_at >= gint64{catcher->wait_ms} * 1000) {
            // Cleared before the response, whose handlers run inside the call and may destroy the
            // dialog; w is not touched afterwards.
            catcher->current = nullptr;
            gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_OK);
        }
        break;
    }
    g_list_free(toplevels);
    // The timer stays for further dialogs until answering_dialogs removes it.
    return G_SOURCE_CONTINUE;
}

} // namespace

std::vector<SeenDialog> answering_dialogs(const std::function<void()> &action, int wait_ms)
{
    Catcher catcher{{}, wait_ms};
    const guint source = g_timeout_add(5, answer_dialog, &catcher);
    action();
    // The source points at the local catcher, so it has to go before this function returns.
    g_source_remove(source);
    return catcher.seen;
}

std::string label_text(GtkWidget *label) { return gtk_label_get_text(GTK_LABEL(label)); }

std::string frame_caption(GtkWidget *frame)
{
    const char *caption = gtk_frame_get_label(GTK_FRAME(frame));
    return caption ? caption : "";
}

std::vector<GtkWidget *> children(GtkWidget *container)
{
    std::vector<GtkWidget *> found;
    GList *list = gtk_container_get_children(GTK_CONTAINER(container));
    for (GList *l = list; l; l = l->next)
        found.push_back(GTK_WIDGET(l->data));
    g_list_free(list);
    return found;
}

// Each child comes just before its own descendants: a box A holding a and b, followed by B, gives
// A, a, b, B.
std::vector<GtkWidget *> descendants(GtkWidget *root)
{
    std::vector<GtkWidget *> found;
    if (!GTK_IS_CONTAINER(root))
        return found;
    for (GtkWidget *child : children(root)) {
        found.push_back(child);
        for (GtkWidget *below : descendants(child))
            found.push_back(below);
    }
    return found;
}

GtkWidget *button(GtkWidget *root, const std::string &caption)
{
    for (GtkWidget *w : descendants(root))
        if (GTK_IS_BUTTON(w) && button_text(w) == caption)
            return w;
    // A non-fatal failure: the test goes on, and the caller gets nullptr.
    ADD_FAILURE() << "no button " << caption;
    return nullptr;
}

void press(GtkWidget *root, const std::string &caption) { gtk_button_clicked(GTK_BUTTON(button(root, caption))); }

std::vector<std::string> combo_entries(GtkWidget *combo)
{
    std::vector<std::string> entries;
    GtkTreeModel *model = gtk_combo_box_get_model(GTK_COMBO_BOX(combo));
    GtkTreeIter iter;
    for (gboolean ok = gtk_tree_model_get_iter_first(model, &iter); ok; ok = gtk_tree_model_iter_next(model, &iter)) {
        gchar *text = nullptr;
        // Column 0 must hold text; the model gives a copy, freed after it is stored.
        gtk_tree_model_get(model, &iter, 0, &text, -1);
        entries.push_back(text ? text : "");
        g_free(text);
    }
    return entries;
}

std::string entry_text(GtkWidget *entry) { return gtk_entry_get_text(GTK_ENTRY(entry)); }

std::string button_text(GtkWidget *button) { return gtk_helpers::shown_caption(button); }

std::vector<int> notifies(const std::vector<GtkWidget *> &widgets, const char *property,
                          const std::function<void()> &action)
{
    // Sized once and never grown, since each handler keeps the address of its own element.
    std::vector<int> counts(widgets.size(), 0);
    std::vector<gulong> handlers;
    const std::string signal = std::string("notify::") + property;
    for (std::size_t i = 0; i < widgets.size(); ++i)
        handlers.push_back(g_signal_connect_swapped(
            widgets[i], signal.c_str(), G_CALLBACK(+[](gpointer count) { ++*static_cast<int *>(count); }), &counts[i]));
    action();
    for (std::size_t i = 0; i < widgets.size(); ++i)
        g_signal_handler_disconnect(widgets[i], handlers[i]);
    return counts;
}

static void mark_dropped(gpointer flag, GObject *) { *static_cast<char *>(flag) = 1; }

std::vector<bool> laid_out_again(const std::vector<GtkWidget *> &labels, const std::function<void()> &action)
{
    // A bool per label as a char: std::vector<bool> has no addressable elements.
    std::vector<char> dropped(labels.size(), 0);
    for (std::size_t i = 0; i < labels.size(); ++i)
        g_object_weak_ref(G_OBJECT(gtk_label_get_layout(GTK_LABEL(labels[i]))), mark_dropped, &dropped[i]);
    action();
    std::vector<bool> out;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        // A layout still alive would later write into the local dropped, so its weak reference is
        // taken back; one that was dropped has already used its reference up.
        if (!dropped[i])
            g_object_weak_unref(G_OBJECT(gtk_label_get_layout(GTK_LABEL(labels[i]))), mark_dropped, &dropped[i]);
        out.push_back(dropped[i] != 0);
    }
    return out;
}

} // namespace gui_test
