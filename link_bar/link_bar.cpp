// The link-state message bar: looks up the operation, reads the state on a
// timer once a port is opened, and shows one message per state.
#include "link_bar.h"

#include <string>

#include "accessible.h"
#include "one_timer.h"
#include "signals.h"

namespace link_bar {

namespace {

enum class Shown { nothing, gone, not_answering, refused, back };

// How each message looks: the absence is an error while the device is gone
// and a warning while it is there but silent; the return is information.
struct Look {
    GtkMessageType type;
    const char *icon;
};

Look look_of(Shown kind)
{
    switch (kind) {
    case Shown::gone: return {GTK_MESSAGE_ERROR, "dialog-error"};
    case Shown::not_answering:
    case Shown::refused: return {GTK_MESSAGE_WARNING, "dialog-warning"};
    case Shown::back:
    case Shown::nothing: break;
    }
    return {GTK_MESSAGE_INFO, "dialog-information"};
}

GtkWidget *bar;
GtkWidget *icon;
GtkWidget *label;
GtkWidget *dismiss;
LinkStateOperation read_state;
gtk_helpers::OneTimer looking;
int keep_looking;
Shown shown = Shown::nothing;
bool seen_any;
uint32_t seen_changes;
int seen_state;

// The state read before every turn of the main loop, which GLib lets a source
// do in its prepare: the library learns of a loss at the window's own next
// call, and the bar shows it at the turn after that call, with no timer. A
// read does no I/O on the line.
class ChangeWatch {
public:
    ChangeWatch() = default;
    ChangeWatch(const ChangeWatch &) = delete;
    ChangeWatch &operator=(const ChangeWatch &) = delete;

    void start()
    {
        if (source_ != nullptr)
            return;
        source_ = g_source_new(&funcs, sizeof(GSource));
        g_source_attach(source_, nullptr);
        g_source_unref(source_);
    }
    void stop()
    {
        if (source_ == nullptr)
            return;
        GSource *source = source_;
        source_ = nullptr;
        g_source_destroy(source);
    }

private:
    static gboolean prepare(GSource *, gint *timeout)
    {
        *timeout = -1;
        if (bar == nullptr)
            return FALSE;
        qm_link_state state;
        qm_link_state_prepare(&state);
        if (read_state(&state) != QM_LINK_STATE_FILLED)
            return FALSE;
        return !seen_any || state.changes != seen_changes || state.state != seen_state;
    }
    static gboolean dispatch(GSource *, GSourceFunc, gpointer)
    {
        look();
        return G_SOURCE_CONTINUE;
    }
    static inline GSourceFuncs funcs{prepare, nullptr, dispatch, nullptr, nullptr, nullptr};
    GSource *source_ = nullptr;
};

ChangeWatch watching;

std::string clock_time(int64_t since)
{
    GDateTime *at = g_date_time_new_from_unix_local(since);
    if (at == nullptr)
        return "?";
    gchar *text = g_date_time_format(at, "%H:%M:%S");
    std::string out = text != nullptr ? text : "?";
    g_free(text);
    g_date_time_unref(at);
    return out;
}

std::string duration(int64_t ms)
{
    const int64_t s = ms <= 1000 ? 1 : (ms + 500) / 1000;
    gchar *text = s < 60 ? g_strdup_printf("%" G_GINT64_FORMAT " s", s)
                  : s < 3600
                      ? g_strdup_printf("%" G_GINT64_FORMAT " min %" G_GINT64_FORMAT " s", s / 60, s % 60)
                      : g_strdup_printf("%" G_GINT64_FORMAT " h %" G_GINT64_FORMAT " min", s / 3600, s % 3600 / 60);
    std::string out = text;
    g_free(text);
    return out;
}

std::string message(Shown kind, const qm_link_state &state)
{
    // The path comes from the library: plain text, valid UTF-8, never past its field.
    gchar *path = g_utf8_make_valid(state.path, static_cast<gssize>(strnlen(state.path, sizeof state.path)));
    gchar *text = nullptr;
    switch (kind) {
    case Shown::gone:
        text = g_strdup_printf("The board on %s is gone since %s; switches do not reach it.", path,
                               clock_time(state.since).c_str());
        break;
    case Shown::not_answering:
        text = g_strdup_printf("The board on %s is not answering since %s; switches do not reach it.", path,
                               clock_time(state.since).c_str());
        break;
    case Shown::refused: {
        gchar *what =
            g_utf8_make_valid(state.refused, static_cast<gssize>(strnlen(state.refused, sizeof state.refused)));
        text = g_strdup_printf("The device back on %s is not the one that left: it is %s, since %s; switches do not "
                               "reach it.",
                               path, what, clock_time(state.since).c_str());
        g_free(what);
        break;
    }
    case Shown::back:
        if (state.switches_failed == 0)
            text = g_strdup_printf("The board on %s is back after %s; no operation failed while it was away.", path,
                                   duration(state.away_ms).c_str());
        else
            text = g_strdup_printf("The board on %s is back after %s; %u %s did not reach it.", path,
                                   duration(state.away_ms).c_str(), state.switches_failed,
                                   state.switches_failed == 1 ? "operation" : "operations");
        break;
    case Shown::nothing: text = g_strdup(""); break;
    }
    std::string out = text;
    g_free(text);
    g_free(path);
    return out;
}

void show(Shown kind, const qm_link_state &state)
{
    const std::string text = message(kind, state);
    if (text != gtk_label_get_text(GTK_LABEL(label)))
        gtk_label_set_text(GTK_LABEL(label), text.c_str());
    if (kind != shown) {
        const Look look = look_of(kind);
        gtk_info_bar_set_message_type(GTK_INFO_BAR(bar), look.type);
        gtk_image_set_from_icon_name(GTK_IMAGE(icon), look.icon, GTK_ICON_SIZE_DND);
        // GTK gives the bar the info bar role and a name after the type
        // ("Warning"); the alert role is what makes a screen reader say it.
        atk_object_set_role(gtk_widget_get_accessible(bar), ATK_ROLE_ALERT);
        // A message about the board's absence stays while the absence does; the
        // technician closes the one about its return.
        gtk_widget_set_visible(dismiss, kind == Shown::back);
    }
    shown = kind;
    gtk_widget_show(bar);
}

void hide()
{
    shown = Shown::nothing;
    gtk_widget_hide(bar);
}

// The window may go before the program does (a nested loop still running):
// no look may reach a bar that is no more.
void on_destroy(GtkWidget *, gpointer)
{
    looking.stop();
    watching.stop();
    bar = icon = label = dismiss = nullptr;
}

void on_response(GtkInfoBar *, gint response, gpointer)
{
    if (response == GTK_RESPONSE_CLOSE)
        hide();
}

gboolean tick(gpointer)
{
    look();
    return keep_looking;
}

} // namespace

LinkStateOperation find_operation(void (*known)(), std::string_view name) { return qm::find_link_state(known, name); }

GtkWidget *create(LinkStateOperation operation)
{
    looking.stop();
    watching.stop();
    read_state = operation;
    bar = icon = label = dismiss = nullptr;
    shown = Shown::nothing;
    seen_any = false;
    if (operation == nullptr)
        return nullptr;
    bar = gtk_info_bar_new();
    // Hidden while all is well, whatever shows the window.
    gtk_widget_set_no_show_all(bar, TRUE);
    atk_object_set_role(gtk_widget_get_accessible(bar), ATK_ROLE_ALERT);
    GtkWidget *content = gtk_info_bar_get_content_area(GTK_INFO_BAR(bar));
    icon = gtk_image_new();
    gtk_widget_set_valign(icon, GTK_ALIGN_CENTER);
    gtk_widget_show(icon);
    gtk_box_pack_start(GTK_BOX(content), icon, FALSE, FALSE, 0);
    label = gtk_label_new("");
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_widget_show(label);
    gtk_box_pack_start(GTK_BOX(content), label, TRUE, TRUE, 0);
    // GTK's own close button has no name a screen reader could say; this one
    // says what it does.
    dismiss = gtk_button_new_from_icon_name("window-close-symbolic", GTK_ICON_SIZE_BUTTON);
    gtk_button_set_relief(GTK_BUTTON(dismiss), GTK_RELIEF_NONE);
    gtk_widget_set_valign(dismiss, GTK_ALIGN_CENTER);
    gtk_widget_set_tooltip_text(dismiss, "Dismiss this message");
    gtk_helpers::set_accessible(dismiss, "Dismiss");
    gtk_widget_set_no_show_all(dismiss, TRUE);
    gtk_info_bar_add_action_widget(GTK_INFO_BAR(bar), dismiss, GTK_RESPONSE_CLOSE);
    signals::connect_response(bar, on_response, nullptr);
    signals::connect_destroy(bar, on_destroy);
    return bar;
}

void pack_end_of(GtkWidget *box, void (*known)(), std::string_view name)
{
    if (GtkWidget *made = create(find_operation(known, name)))
        gtk_box_pack_start(GTK_BOX(box), made, FALSE, FALSE, 0);
}

void open_pressed()
{
    if (bar == nullptr)
        return;
    if (shown == Shown::back)
        hide();
    if (!looking.running())
        looking.start(look_ms, tick, keep_looking);
    watching.start();
}

void look()
{
    if (bar == nullptr)
        return;
    qm_link_state state;
    qm_link_state_prepare(&state);
    if (read_state(&state) != QM_LINK_STATE_FILLED)
        return;
    const bool new_event = !seen_any || state.changes != seen_changes;
    seen_any = true;
    seen_changes = state.changes;
    seen_state = state.state;
    if (state.state == QM_LINK_GONE)
        show(Shown::gone, state);
    else if (state.state == QM_LINK_NOT_ANSWERING)
        show(state.refused[0] != '\0' ? Shown::refused : Shown::not_answering, state);
    else if (state.state == QM_LINK_CONNECTED && state.away_ms > 0 && new_event)
        show(Shown::back, state);
    else if (shown != Shown::back)
        hide();
}

const char *text() { return bar != nullptr && gtk_widget_get_visible(bar) ? gtk_label_get_text(GTK_LABEL(label)) : ""; }

const char *icon_name()
{
    const gchar *name = nullptr;
    if (icon != nullptr)
        gtk_image_get_icon_name(GTK_IMAGE(icon), &name, nullptr);
    return name != nullptr ? name : "";
}

GtkWidget *dismiss_button() { return dismiss; }

} // namespace link_bar
