// Helpers for in-process GUI tests.
#include "gui_support.h"

namespace gui_test {

bool pump_until(const std::function<bool()> &done, int timeout_ms)
{
    const gint64 end = g_get_monotonic_time() + gint64{timeout_ms} * 1000;
    while (!done() && g_get_monotonic_time() < end) {
        if (!g_main_context_iteration(nullptr, FALSE))
            g_usleep(1000);
    }
    return done();
}

void pump(int ms)
{
    pump_until([] { return false; }, ms);
}

namespace {

struct Catcher {
    std::vector<SeenDialog> seen;
    int wait_ms;
    GtkWidget *current = nullptr;
    gint64 shown_at = 0;
};

gboolean answer_dialog(gpointer data)
{
    auto *catcher = static_cast<Catcher *>(data);
    GList *toplevels = gtk_window_list_toplevels();
    for (GList *l = toplevels; l; l = l->next) {
        GtkWidget *w = GTK_WIDGET(l->data);
        if (!GTK_IS_MESSAGE_DIALOG(w) || !gtk_widget_get_visible(w))
            continue;
        if (catcher->current != w) {
            catcher->current = w;
            catcher->shown_at = g_get_monotonic_time();
            gchar *primary = nullptr;
            gchar *secondary = nullptr;
            GtkMessageType type;
            g_object_get(w, "text", &primary, "secondary-text", &secondary, "message-type", &type, nullptr);
            catcher->seen.push_back({type, primary ? primary : "", secondary ? secondary : "",
                                     static_cast<bool>(gtk_window_get_modal(GTK_WINDOW(w))),
                                     gtk_window_get_transient_for(GTK_WINDOW(w))});
            g_free(primary);
            g_free(secondary);
        }
        if (g_get_monotonic_time() - catcher->shown_at >= gint64{catcher->wait_ms} * 1000) {
            catcher->current = nullptr;
            gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_OK);
        }
        break;
    }
    g_list_free(toplevels);
    return G_SOURCE_CONTINUE;
}

} // namespace

std::vector<SeenDialog> answering_dialogs(const std::function<void()> &action, int wait_ms)
{
    Catcher catcher{{}, wait_ms};
    const guint source = g_timeout_add(5, answer_dialog, &catcher);
    action();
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

std::string entry_text(GtkWidget *entry) { return gtk_entry_get_text(GTK_ENTRY(entry)); }

std::string button_text(GtkWidget *button)
{
    const char *text = gtk_button_get_label(GTK_BUTTON(button));
    return text ? text : "";
}

} // namespace gui_test
