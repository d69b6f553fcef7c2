// A probe loaded into a GTK program with LD_PRELOAD: it times every main-loop
// iteration and the program's waits on the serial line, notes when the first
// window is mapped, and can drive qm5810_testap through its widgets.
//
// Environment: QM_PROBE_OUT (file for the figures; without it the probe does
// nothing), QM_PROBE_DRIVE=qm5810|qm5610 (run the blink scenario: every row,
// and the auto scan of qm5810_testap), QM_PROBE_SECONDS (measured time, 60),
// QM_PROBE_PHASES=spread|random|burst (when in the 300 ms period each timer is
// started), QM_PROBE_WINDOW_S (also report the stalls of every stretch of this
// many seconds), QM_PROBE_LONG_MS (also report every iteration longer than
// this: its offset from the start, CPU and line time), QM_PROBE_SHOTS=PREFIX (instead: press "Open", save each
// notebook page as PREFIX-N.png and quit).
#include <gtk/gtk.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <numeric>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <vector>

#include "accessible.h"

namespace {

using Ns = long long;

Ns now_ns()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<Ns>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

Ns cpu_ns()
{
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    return (static_cast<Ns>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1'000'000 + r.ru_utime.tv_usec +
            r.ru_stime.tv_usec) *
           1000;
}

// The main thread's own CPU time: a stall's wall time beyond it and the line
// wait was spent waiting for a core (or on the X server).
Ns thread_cpu_ns()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<Ns>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// Times in 0.1 ms steps up to 500 ms, so that a percentile costs the loop next
// to nothing.
struct Histogram {
    static constexpr int steps = 5000;
    long counts[steps + 1] = {};
    long total = 0;
    Ns max = 0;
    void add(Ns v)
    {
        counts[std::clamp<Ns>(v / 100'000, 0, steps)] += 1;
        total += 1;
        max = std::max(max, v);
    }
    Ns p99() const
    {
        long seen = 0;
        for (int i = 0; i <= steps; ++i) {
            seen += counts[i];
            if (seen * 100 >= total * 99)
                return static_cast<Ns>(i) * 100'000;
        }
        return 0;
    }
};

FILE *g_out = nullptr;
GPollFunc g_real_poll = nullptr;
bool g_mapped = false;
Ns g_long_ns = 0;        // iterations longer than this are reported one by one
bool g_setup_on = false; // from the drive's first click to the measured time
Ns g_setup_longest = 0;  // the longest iteration then

// What one measured stretch of time saw.
struct Figures {
    bool on = false;
    Ns start = 0, cpu_start = 0;
    Ns last_return = 0;     // when the loop last came back from poll
    Ns last_return_cpu = 0; // and the thread's CPU time then
    Ns line_wait = 0;       // total time in the board library's waits
    Ns iteration_line = 0;  // line wait within the current iteration
    Ns longest = 0, longest_line = 0, longest_cpu = 0;
    Histogram wake_late;  // how much later than asked a timed-out poll came back
    std::vector<Ns> busy; // every iteration's time away from poll
    long draws = 0;       // paints of the main window
    double drawn_px = 0;  // their clip areas added up
} g_fig;

// The stalls of the current reporting stretch, in 0.1 ms steps, so that a
// report costs the loop next to nothing.
struct Stretch {
    Histogram stalls, wake_late;
    Ns longest_line = 0, longest_cpu = 0, line_wait = 0;
    int number = 0;
    Ns start = 0;
} g_stretch;

void stretch_add(Ns busy, Ns cpu)
{
    if (busy > g_stretch.stalls.max) {
        g_stretch.longest_line = g_fig.iteration_line;
        g_stretch.longest_cpu = cpu;
    }
    g_stretch.stalls.add(busy);
}

void say(const char *fmt, ...) G_GNUC_PRINTF(1, 2);
void say(const char *fmt, ...)
{
    if (!g_out)
        return;
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(g_out, fmt, ap);
    va_end(ap);
    std::fflush(g_out);
}

void begin_measuring()
{
    if (g_setup_on) {
        g_setup_on = false;
        say("setup_stall_max_ns %lld\n", g_setup_longest);
    }
    g_fig = Figures{};
    g_fig.on = true;
    g_fig.start = now_ns();
    g_fig.cpu_start = cpu_ns();
    say("start %lld\n", g_fig.start);
}

void end_measuring()
{
    if (!g_fig.on)
        return;
    g_fig.on = false;
    const Ns wall = now_ns() - g_fig.start;
    const Ns cpu = cpu_ns() - g_fig.cpu_start;
    std::vector<Ns> b = g_fig.busy;
    std::sort(b.begin(), b.end());
    auto pct = [&](double p) {
        return b.empty() ? 0 : b[std::min(b.size() - 1, static_cast<std::size_t>(p * static_cast<double>(b.size())))];
    };
    long over20 = std::count_if(b.begin(), b.end(), [](Ns v) { return v > 20'000'000; });
    say("wall_ns %lld\ncpu_ns %lld\nline_wait_ns %lld\niterations %zu\nstall_max_ns %lld\nstall_max_line_ns %lld\n"
        "stall_max_cpu_ns %lld\nstall_p99_ns %lld\nstall_p999_ns %lld\nstalls_over_20ms %ld\nbusy_ns %lld\n"
        "window_draws %ld\ndrawn_px %.0f\nwake_late_p99_ns %lld\nwake_late_max_ns %lld\n",
        wall, cpu, g_fig.line_wait, b.size(), g_fig.longest, g_fig.longest_line, g_fig.longest_cpu, pct(0.99),
        pct(0.999), over20, std::accumulate(b.begin(), b.end(), 0LL), g_fig.draws, g_fig.drawn_px,
        g_fig.wake_late.p99(), g_fig.wake_late.max);
}

// The loop's time away from poll is what a user feels: input waits for it.
gint timed_poll(GPollFD *fds, guint n, gint timeout)
{
    const Ns enter = now_ns();
    const Ns enter_cpu = thread_cpu_ns();
    if (g_setup_on && g_fig.last_return)
        g_setup_longest = std::max(g_setup_longest, enter - g_fig.last_return);
    if (g_fig.on && g_fig.last_return) {
        const Ns busy = enter - g_fig.last_return;
        const Ns cpu = enter_cpu - g_fig.last_return_cpu;
        g_fig.busy.push_back(busy);
        stretch_add(busy, cpu);
        if (busy > g_fig.longest) {
            g_fig.longest = busy;
            g_fig.longest_line = g_fig.iteration_line;
            g_fig.longest_cpu = cpu;
        }
        if (g_long_ns > 0 && busy > g_long_ns)
            say("long offset_ns %lld busy_ns %lld cpu_ns %lld line_ns %lld\n", g_fig.last_return - g_fig.start, busy,
                cpu, g_fig.iteration_line);
    }
    const gint r = g_real_poll(fds, n, timeout);
    g_fig.last_return = now_ns();
    g_fig.last_return_cpu = thread_cpu_ns();
    g_fig.iteration_line = 0;
    // A timer due at the end of the timeout runs this much late: what the
    // system, not the program, adds to a blink's error.
    if (g_fig.on && r == 0 && timeout > 0) {
        const Ns late = std::max<Ns>(0, g_fig.last_return - enter - static_cast<Ns>(timeout) * 1'000'000);
        g_fig.wake_late.add(late);
        g_stretch.wake_late.add(late);
    }
    return r;
}

void collect(GtkWidget *w, std::vector<GtkWidget *> &all);

gboolean on_map(GSignalInvocationHint *, guint, const GValue *values, gpointer)
{
    GObject *w = static_cast<GObject *>(g_value_get_object(&values[0]));
    if (!g_mapped && GTK_IS_WINDOW(w) && gtk_widget_is_toplevel(GTK_WIDGET(w))) {
        g_mapped = true;
        say("mapped %lld\n", now_ns());
        std::vector<GtkWidget *> all;
        collect(GTK_WIDGET(w), all);
        say("widgets %zu\n", all.size());
    }
    return TRUE;
}

// When the message bar comes up, for the time from a hang-up to the bar.
gboolean on_widget_map(GSignalInvocationHint *, guint, const GValue *values, gpointer)
{
    if (GTK_IS_INFO_BAR(g_value_get_object(&values[0])))
        say("bar_shown %lld\n", now_ns());
    return TRUE;
}

// How much of the window each paint covers tells what a tick costs to draw.
// GTK emits "draw" only to widgets with a handler, so the window gets one.
gboolean on_draw(GtkWidget *, cairo_t *cr, gpointer)
{
    GdkRectangle clip{};
    if (g_fig.on && gdk_cairo_get_clip_rectangle(cr, &clip)) {
        ++g_fig.draws;
        g_fig.drawn_px += static_cast<double>(clip.width) * clip.height;
    }
    return FALSE;
}

gboolean report_stretch(gpointer)
{
    if (!g_fig.on)
        return G_SOURCE_REMOVE;
    const Ns now = now_ns();
    say("stretch %d start_ns %lld end_ns %lld iterations %ld stall_max_ns %lld stall_max_line_ns %lld "
        "stall_max_cpu_ns %lld stall_p99_ns %lld line_wait_ns %lld wake_late_p99_ns %lld wake_late_max_ns %lld\n",
        g_stretch.number, g_stretch.start, now, g_stretch.stalls.total, g_stretch.stalls.max, g_stretch.longest_line,
        g_stretch.longest_cpu, g_stretch.stalls.p99(), g_stretch.line_wait, g_stretch.wake_late.p99(),
        g_stretch.wake_late.max);
    const int next = g_stretch.number + 1;
    g_stretch = Stretch{};
    g_stretch.number = next;
    g_stretch.start = now;
    return G_SOURCE_CONTINUE;
}

// ---- driving the programs through their widgets, as GTK's own tests do ----

struct Row {
    std::string name;
    GtkToggleButton *blink;
    GtkEntry *counter;
    GtkEntry *period;
};

void collect(GtkWidget *w, std::vector<GtkWidget *> &all)
{
    all.push_back(w);
    if (GTK_IS_CONTAINER(w)) {
        GList *kids = gtk_container_get_children(GTK_CONTAINER(w));
        for (GList *k = kids; k; k = k->next)
            collect(GTK_WIDGET(k->data), all);
        g_list_free(kids);
    }
}

GtkWidget *main_window()
{
    GList *tops = gtk_window_list_toplevels();
    GtkWidget *found = nullptr;
    for (GList *t = tops; t && !found; t = t->next)
        if (gtk_widget_get_visible(GTK_WIDGET(t->data)) && gtk_window_get_transient_for(GTK_WINDOW(t->data)) == nullptr)
            found = GTK_WIDGET(t->data);
    g_list_free(tops);
    return found;
}

std::vector<GtkWidget *> widgets()
{
    std::vector<GtkWidget *> all;
    if (GtkWidget *w = main_window())
        collect(w, all);
    return all;
}

const char *caption(GtkWidget *w) { return GTK_IS_BUTTON(w) ? gtk_helpers::shown_caption(w) : nullptr; }

GtkWidget *button(const char *label)
{
    for (GtkWidget *w : widgets())
        if (const char *c = caption(w); c && std::strcmp(c, label) == 0)
            return w;
    return nullptr;
}

std::vector<Row> rows()
{
    std::vector<Row> out;
    for (GtkWidget *w : widgets()) {
        if (!GTK_IS_CHECK_BUTTON(w) || !caption(w) || std::strcmp(caption(w), "Blink") != 0)
            continue;
        GList *kids = gtk_container_get_children(GTK_CONTAINER(gtk_widget_get_parent(w)));
        Row r{"", GTK_TOGGLE_BUTTON(w), nullptr, nullptr};
        for (GList *k = kids; k; k = k->next) {
            GtkWidget *c = GTK_WIDGET(k->data);
            if (GTK_IS_LABEL(c) && r.name.empty())
                r.name = gtk_label_get_text(GTK_LABEL(c));
            else if (GTK_IS_ENTRY(c))
                (r.counter ? r.period : r.counter) = GTK_ENTRY(c);
        }
        g_list_free(kids);
        // "USB3:HI  " → "USB3"; "VCC12 2 :LO" → "VCC12 2"
        r.name = r.name.substr(0, r.name.find(':'));
        while (!r.name.empty() && r.name.back() == ' ')
            r.name.pop_back();
        out.push_back(r);
    }
    return out;
}

GtkLabel *status_label(const Row &r)
{
    GList *kids = gtk_container_get_children(GTK_CONTAINER(gtk_widget_get_parent(GTK_WIDGET(r.blink))));
    GtkLabel *found = nullptr;
    for (GList *k = kids; k && !found; k = k->next)
        if (GTK_IS_LABEL(k->data))
            found = GTK_LABEL(k->data);
    g_list_free(kids);
    return found;
}

struct Drive {
    int seconds = 60;
    int rows_wanted = 0; // 0: every row
    enum { Spread, Random, Burst } phases = Spread;
    std::vector<Row> rows;
    GtkToggleButton *scan = nullptr;
} g_drive;

gboolean finish(gpointer)
{
    std::string line = "counters";
    for (const Row &r : g_drive.rows) {
        std::string name = r.name;
        std::replace(name.begin(), name.end(), ' ', '_');
        line += " " + name + "=" + gtk_entry_get_text(r.counter);
    }
    say("%s\n", line.c_str());
    for (GtkWidget *w : widgets())
        if (GTK_IS_LABEL(w) && g_str_has_prefix(gtk_label_get_text(GTK_LABEL(w)), "scan time:"))
            say("scan_label %s\n", gtk_label_get_text(GTK_LABEL(w)));
    say("done\n");
    gtk_widget_destroy(main_window());
    return G_SOURCE_REMOVE;
}

gboolean stop(gpointer)
{
    // The stretch that the end cut short, unless it has only just begun.
    if (g_stretch.start && now_ns() - g_stretch.start > 1'000'000'000)
        report_stretch(nullptr);
    end_measuring();
    for (const Row &r : g_drive.rows)
        gtk_toggle_button_set_active(r.blink, FALSE);
    if (g_drive.scan)
        gtk_toggle_button_set_active(g_drive.scan, FALSE);
    // Each timer ticks once more at its next expiry, then ends.
    g_timeout_add(1000, finish, nullptr);
    return G_SOURCE_REMOVE;
}

gboolean tick_on(gpointer data)
{
    gtk_toggle_button_set_active(static_cast<GtkToggleButton *>(data), TRUE);
    return G_SOURCE_REMOVE;
}

gboolean start_measuring(gpointer)
{
    begin_measuring();
    if (const char *w = std::getenv("QM_PROBE_WINDOW_S"); w && std::atoi(w) > 0) {
        g_stretch = Stretch{};
        g_stretch.start = now_ns();
        g_timeout_add_full(G_PRIORITY_HIGH, static_cast<guint>(std::atoi(w)) * 1000, report_stretch, nullptr, nullptr);
    }
    g_timeout_add_full(G_PRIORITY_HIGH, static_cast<guint>(g_drive.seconds) * 1000, stop, nullptr, nullptr);
    return G_SOURCE_REMOVE;
}

gboolean start_blinking(gpointer)
{
    g_drive.rows = rows();
    if (g_drive.rows_wanted > 0 && static_cast<std::size_t>(g_drive.rows_wanted) < g_drive.rows.size())
        g_drive.rows.resize(static_cast<std::size_t>(g_drive.rows_wanted));
    for (GtkWidget *w : widgets())
        if (GTK_IS_CHECK_BUTTON(w) && caption(w) && std::strcmp(caption(w), "Auto Scan") == 0)
            g_drive.scan = GTK_TOGGLE_BUTTON(w);
    say("rows %zu\n", g_drive.rows.size());
    for (const Row &r : g_drive.rows)
        gtk_entry_set_text(r.period, "300");
    // An experiment, not the program as built: status labels of one fixed width,
    // so that a new text cannot change the layout.
    if (const char *e = std::getenv("QM_PROBE_EXPERIMENT"); e && std::strcmp(e, "fixed_labels") == 0)
        for (const Row &r : g_drive.rows)
            if (GtkLabel *l = status_label(r))
                gtk_label_set_width_chars(l, 14);
    g_signal_connect(main_window(), "draw", G_CALLBACK(on_draw), nullptr);
    g_setup_on = true;
    // Spread: each of the thirteen timers gets its own slot of the 300 ms period.
    // Random: as clicks by hand would fall (a fixed seed, so runs compare).
    // Burst: all in one main-loop iteration, which no hand can do.
    const guint slot = 300 / static_cast<guint>(g_drive.rows.size() + (g_drive.scan ? 1 : 0));
    GRand *rand = g_rand_new_with_seed(5810);
    guint k = 0, last = 0;
    auto start_at = [&](GtkToggleButton *box) {
        const guint at = g_drive.phases == Drive::Spread   ? k * slot
                         : g_drive.phases == Drive::Random ? static_cast<guint>(g_rand_int_range(rand, 0, 300))
                                                           : 0;
        ++k;
        last = std::max(last, at);
        g_timeout_add_full(G_PRIORITY_HIGH, at, tick_on, box, nullptr);
    };
    for (const Row &r : g_drive.rows)
        start_at(r.blink);
    if (g_drive.scan)
        start_at(g_drive.scan);
    g_rand_free(rand);
    // The clicks are the drive's, not the blinking: the first paint of a ticked
    // box is where GTK loads its check mark (an SVG, its loader opened then).
    // Measuring starts a period after the last click, once every box is drawn.
    g_timeout_add_full(G_PRIORITY_HIGH, last + 300, start_measuring, nullptr, nullptr);
    return G_SOURCE_REMOVE;
}

// ---- screenshots of every notebook page, connected ----

struct Shots {
    std::string prefix;
    GtkNotebook *book = nullptr;
    int page = 0;
} g_shots;

GtkNotebook *notebook()
{
    for (GtkWidget *w : widgets())
        if (GTK_IS_NOTEBOOK(w))
            return GTK_NOTEBOOK(w);
    return nullptr;
}

gboolean shoot(gpointer)
{
    GtkWidget *top = main_window();
    GdkWindow *win = gtk_widget_get_window(top);
    GdkPixbuf *shot = gdk_pixbuf_get_from_window(win, 0, 0, gdk_window_get_width(win), gdk_window_get_height(win));
    const std::string file = g_shots.prefix + "-" + std::to_string(g_shots.page + 1) + ".png";
    if (shot) {
        gdk_pixbuf_save(shot, file.c_str(), "png", nullptr, nullptr);
        g_object_unref(shot);
    }
    say("shot %s\n", file.c_str());
    g_shots.page += 1;
    if (!g_shots.book || g_shots.page >= gtk_notebook_get_n_pages(g_shots.book)) {
        say("done\n");
        gtk_widget_destroy(top);
        return G_SOURCE_REMOVE;
    }
    gtk_notebook_set_current_page(g_shots.book, g_shots.page);
    return G_SOURCE_CONTINUE;
}

gboolean open_for_shots(gpointer)
{
    if (GtkWidget *open = button("Open"))
        gtk_button_clicked(GTK_BUTTON(open));
    g_shots.book = notebook();
    if (g_shots.book)
        gtk_notebook_set_current_page(g_shots.book, 0);
    g_timeout_add(700, shoot, nullptr);
    return G_SOURCE_REMOVE;
}

gboolean open_board(gpointer)
{
    if (GtkWidget *open = button("Open"))
        gtk_button_clicked(GTK_BUTTON(open));
    g_timeout_add(500, start_blinking, nullptr);
    return G_SOURCE_REMOVE;
}

gboolean hook(gpointer)
{
    g_signal_add_emission_hook(g_signal_lookup("map-event", GTK_TYPE_WIDGET), 0, on_map, nullptr, nullptr);
    g_signal_add_emission_hook(g_signal_lookup("map", GTK_TYPE_WIDGET), 0, on_widget_map, nullptr, nullptr);
    if (const char *shots = std::getenv("QM_PROBE_SHOTS"); shots && *shots) {
        g_shots.prefix = shots;
        g_timeout_add(500, open_for_shots, nullptr);
    } else if (const char *d = std::getenv("QM_PROBE_DRIVE");
               d && (std::strcmp(d, "qm5810") == 0 || std::strcmp(d, "qm5610") == 0)) {
        if (const char *s = std::getenv("QM_PROBE_SECONDS"))
            g_drive.seconds = std::max(1, std::atoi(s));
        if (const char *r = std::getenv("QM_PROBE_ROWS"))
            g_drive.rows_wanted = std::max(0, std::atoi(r));
        const char *phases = std::getenv("QM_PROBE_PHASES");
        if (phases && std::strcmp(phases, "burst") == 0)
            g_drive.phases = Drive::Burst;
        else if (phases && std::strcmp(phases, "random") == 0)
            g_drive.phases = Drive::Random;
        g_timeout_add(500, open_board, nullptr);
    }
    return G_SOURCE_REMOVE;
}

__attribute__((constructor)) void probe_load()
{
    const char *out = std::getenv("QM_PROBE_OUT");
    if (!out || !*out)
        return;
    g_out = std::fopen(out, "w");
    if (!g_out)
        return;
    if (const char *l = std::getenv("QM_PROBE_LONG_MS"))
        g_long_ns = static_cast<Ns>(std::max(0.0, std::atof(l)) * 1e6);
    say("exec_probe %lld\n", now_ns());
    GMainContext *ctx = g_main_context_default();
    g_real_poll = g_main_context_get_poll_func(ctx);
    g_main_context_set_poll_func(ctx, timed_poll);
    // Runs at the loop's first iteration, once GTK is up and before any event.
    g_idle_add_full(G_PRIORITY_HIGH, hook, nullptr, nullptr);
    std::atexit([] { end_measuring(); });
}

} // namespace

// Start-up in steps: GTK's own set-up, the program building its window, and
// showing it. Each is a call into GTK that the probe passes on.
extern "C" void gtk_init(int *argc, char ***argv)
{
    using Fn = void (*)(int *, char ***);
    static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "gtk_init"));
    say("gtk_init_enter %lld\n", now_ns());
    real(argc, argv);
    say("gtk_init_leave %lld\n", now_ns());
}

extern "C" void gtk_widget_show_all(GtkWidget *widget)
{
    using Fn = void (*)(GtkWidget *);
    static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "gtk_widget_show_all"));
    const bool first = GTK_IS_WINDOW(widget) && !g_mapped;
    if (first)
        say("show_all_enter %lld\n", now_ns());
    real(widget);
    if (first)
        say("show_all_leave %lld\n", now_ns());
}

// Our library's part of start-up: qm5810_testap looks for its device once.
extern "C" char *search_USB_Device(void)
{
    using Fn = char *(*)();
    static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "search_USB_Device"));
    const Ns t0 = now_ns();
    char *found = real ? real() : nullptr;
    say("search_ns %lld\n", now_ns() - t0);
    return found;
}

// The board libraries wait on the line only in ppoll; the main loop uses poll.
extern "C" int ppoll(struct pollfd *fds, nfds_t n, const struct timespec *timeout, const sigset_t *mask)
{
    using Fn = int (*)(struct pollfd *, nfds_t, const struct timespec *, const sigset_t *);
    static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "ppoll"));
    const Ns t0 = now_ns();
    const int r = real(fds, n, timeout, mask);
    const int saved = errno;
    const Ns spent = now_ns() - t0;
    g_fig.line_wait += spent;
    g_fig.iteration_line += spent;
    g_stretch.line_wait += spent;
    errno = saved;
    return r;
}
