// Blinking output rows as a technician meets them: High, Low, Blink at a real
// period, unticking, ticking again, clearing the counter, period entries, a
// status text wider than its slot; and the periodic timer that drives them.
#include "output_rows.h"

#include <gtest/gtest.h>

#include "gui_support.h"

#include <array>
#include <string>
#include <type_traits>
#include <vector>

namespace {

// Sizes the widget and state arrays below, and sets how many rows the tests walk through.
constexpr int slots = 2;

// These arrays are the link between the row code and the tests: TestRows exposes them by
// reference, and the tests then press and read the widgets through them.
GtkWidget *high_buttons[slots];
GtkWidget *low_buttons[slots];
GtkWidget *labels[slots];
GtkWidget *counters[slots];
GtkWidget *clear_buttons[slots];
GtkWidget *blink_boxes[slots];
GtkWidget *periods[slots];
// Blink state for each row, kept outside the fixture. It would carry over from one test to the
// next if SetUp did not zero it.
int blink_fg[slots];
int blink_cnt[slots];
int continue_timer[slots];
char status_buf[30];
int default_period = 1000;
// The trailing spaces are part of the word and appear in the label, so the expected text is
// "OUT1:HI  ".
const char *hi_word = "HI  ";
const char *lo_word = "LO";

// One recorded output switch, with level 1 for high and 0 for low.
struct Switch {
    int row;
    int level;
    gint64 at_us;
};
std::vector<Switch> switches;

// Takes the place of driving a real output. The monotonic clock keeps the measured gaps right even
// if the system time is changed during a test.
void record(int row, int level) { switches.push_back({row, level, g_get_monotonic_time()}); }

// Row i shows number i + 1, like a family whose slot 0 is its first row.
struct TestRows {
    // The qualified name is needed because the member hides the global of the same name inside
    // this struct. The other members that share a name with a global do the same.
    static constexpr int slots = ::slots;
    static constexpr std::array built_rows = {0, 1};
    static constexpr int row_number(int row) { return row + 1; }
    static constexpr const char *creation_text = "OUT%d:      ";
    static constexpr const char *status_text = "OUT%d:%s";
    static constexpr const char *reset_text = "OUT%d:";
    static constexpr int status_bit(int row) { return row; }
    static constexpr const char *row_caption = "OUT%d";
    // A reference to the pointer itself, not a copy of it, so the family sees whichever word the
    // global points to at the time.
    static constexpr const char *const &hi_word = ::hi_word;
    static constexpr const char *const &lo_word = ::lo_word;
    static constexpr auto &status_buf = ::status_buf;
    // Button presses and blink ticks both end up here or in low, so switches holds them in one
    // common order.
    static void high(int row) { record(row, 1); }
    static void low(int row) { record(row, 0); }
    static constexpr int &default_period = ::default_period;
    static constexpr auto &high_button = high_buttons;
    static constexpr auto &low_button = low_buttons;
    static constexpr auto &status_label = labels;
    static constexpr auto &counter = counters;
    static constexpr auto &clear_button = clear_buttons;
    static constexpr auto &blink_box = blink_boxes;
    static constexpr auto &period_entry = periods;
    static constexpr auto &blink_fg = ::blink_fg;
    static constexpr auto &blink_cnt = ::blink_cnt;
    static constexpr auto &continue_timer = ::continue_timer;
};
using Rows = output_rows::RowFamily<TestRows>;

using gui_test::entry_text;
using gui_test::label_text;
using gui_test::pump;
using gui_test::pump_until;

// The row that the helpers below act on. Tests that need to tell rows apart name row 1 directly.
constexpr int row = 0;

class BlinkingRows : public ::testing::Test {
protected:
    void SetUp() override
    {
        window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        GtkWidget *box = gtk_button_box_new(GTK_ORIENTATION_VERTICAL);
        gtk_container_add(GTK_CONTAINER(window), box);
        Rows::build_rows(box);
        gtk_widget_show_all(window);
        // Done after the rows are built, so each test starts with a count of zero and a first tick
        // that goes high.
        for (int r = 0; r < slots; ++r)
            blink_fg[r] = blink_cnt[r] = 0;
        switches.clear();
    }

    // A row left blinking would tick the next test's rows: let it stop first.
    void TearDown() override
    {
        // Setting a box that is already off emits no signal, so rows that never blinked are
        // unaffected.
        for (int r = 0; r < slots; ++r)
            gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(blink_boxes[r]), FALSE);
        // A stopping row still has one tick to come, and that tick writes to its label and
        // counter. The window may be destroyed only when both timers have ended.
        pump_until([] { return !Rows::timer_running(0) && !Rows::timer_running(1); }, 5000);
        gtk_widget_destroy(window);
    }

    static void set_period(const char *text) { gtk_entry_set_text(GTK_ENTRY(periods[row]), text); }
    static void blink(bool on) { gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(blink_boxes[row]), on); }
    // Runs the main loop until at least n switches are recorded. Manual presses count too, so n
    // covers everything since SetUp cleared the list.
    static bool ticks_reach(std::size_t n, int timeout_ms = 5000)
    {
        return pump_until([n] { return switches.size() >= n; }, timeout_ms);
    }
    static std::vector<int> levels()
    {
        std::vector<int> out;
        for (const Switch &s : switches)
            out.push_back(s.level);
        return out;
    }
    // Time between switch k and the one before it. k must be at least 1 and below the number of
    // switches.
    static int gap_ms(std::size_t k) { return static_cast<int>((switches[k].at_us - switches[k - 1].at_us) / 1000); }

    GtkWidget *window = nullptr;
};

TEST_F(BlinkingRows, RowIsBuiltAsOneLineInOrder)
{
    std::vector<std::string> seen;
    // Walks the children of the second row's container, so a widget that is missing, added or out
    // of place changes the list.
    for (GtkWidget *w : gui_test::children(gtk_widget_get_parent(high_buttons[1]))) {
        // A check button is also a GtkButton, so it has to be tested first or it would be listed
        // as a plain button.
        if (GTK_IS_CHECK_BUTTON(w))
            seen.push_back(std::string("[") + (gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(w)) ? "x" : " ") + "] " +
                           gui_test::button_text(w));
        else if (GTK_IS_BUTTON(w))
            seen.push_back("(" + gui_test::button_text(w) + ")");
        else if (GTK_IS_LABEL(w))
            seen.push_back(label_text(w));
        else if (GTK_IS_ENTRY(w))
            seen.push_back("[" + entry_text(w) + "]");
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"(High)", "(Low)", "OUT2:      ", "[0]", "(clear counter)", "[ ] Blink",
                                              "Blink speed(ms):", "[1000]"}));
    EXPECT_EQ(continue_timer[1], 0);
}

TEST_F(BlinkingRows, CountersCannotBeTypedOverButPeriodsCanBe)
{
    for (int r = 0; r < slots; ++r) {
        EXPECT_FALSE(gtk_editable_get_editable(GTK_EDITABLE(counters[r]))) << r;
        EXPECT_TRUE(gtk_widget_get_can_focus(counters[r])) << r; // still read by Tab and a screen reader
        EXPECT_TRUE(gtk_editable_get_editable(GTK_EDITABLE(periods[r]))) << r;
    }
}

TEST_F(BlinkingRows, AStatusShownAgainIsNotSetAgain)
{
    const std::vector<GtkWidget *> shown(labels, labels + slots);
    // Puts the labels into a known state first, so the repeated call measured next has nothing to
    // change.
    Rows::show_mask(0);
    EXPECT_EQ(gui_test::laid_out_again(shown, [] { Rows::show_mask(0); }), std::vector<bool>(slots, false));
    // In -1 every bit is set, so both rows change level and both labels must be laid out again.
    // This shows that the measurement does notice a real change.
    EXPECT_EQ(gui_test::laid_out_again(shown, [] { Rows::show_mask(-1); }), std::vector<bool>(slots, true));
    Rows::show_reset();
    EXPECT_EQ(gui_test::laid_out_again(shown, [] { Rows::show_reset(); }), std::vector<bool>(slots, false));
    const std::vector<GtkWidget *> counts(counters, counters + slots);
    // The counters already show 0, so clearing one must not emit a text change that a screen
    // reader could announce.
    EXPECT_EQ(gui_test::notifies(counts, "text", [] { gtk_button_clicked(GTK_BUTTON(clear_buttons[row])); }),
              std::vector<int>(slots, 0));
}

TEST_F(BlinkingRows, HighAndLowSwitchTheirOwnRowAndShowTheLevelAsked)
{
    gtk_button_clicked(GTK_BUTTON(high_buttons[1]));
    EXPECT_EQ(label_text(labels[1]), "OUT2:HI  ");
    gtk_button_clicked(GTK_BUTTON(low_buttons[0]));
    EXPECT_EQ(label_text(labels[0]), "OUT1:LO");
    ASSERT_EQ(switches.size(), 2u);
    // Flattened to row, level, row, level: first row 1 high, then row 0 low, in the order of the
    // clicks.
    EXPECT_EQ((std::array{switches[0].row, switches[0].level, switches[1].row, switches[1].level}),
              (std::array{1, 1, 0, 0}));
    // Manual switching must leave the blink phase and the count of both rows alone.
    EXPECT_EQ(blink_fg[0] + blink_fg[1] + blink_cnt[0] + blink_cnt[1], 0);
}

TEST_F(BlinkingRows, BlinkSwitchesHighFirstThenAlternatesOncePerPeriod)
{
    set_period("300");
    // Taken before the box is ticked, so the first gap covers the whole wait. The first switch
    // comes one period after ticking, not at once.
    const gint64 ticked_at = g_get_monotonic_time();
    blink(true);
    ASSERT_TRUE(ticks_reach(3));
    EXPECT_EQ(levels(), (std::vector{1, 0, 1}));
    EXPECT_EQ(label_text(labels[row]), "OUT1:HI  ");
    EXPECT_EQ(entry_text(counters[row]), "3");
    const int first_ms = static_cast<int>((switches[0].at_us - ticked_at) / 1000);
    EXPECT_GE(first_ms, 200);
    EXPECT_LE(first_ms, 700);
    // The bounds leave 100 ms below and 400 ms above the 300 ms period, for timer granularity and
    // a busy machine.
    for (std::size_t k = 1; k < 3; ++k) {
        EXPECT_GE(gap_ms(k), 200) << k;
        EXPECT_LE(gap_ms(k), 700) << k;
    }
    EXPECT_EQ(entry_text(periods[row]), "300");
}

TEST_F(BlinkingRows, UntickingGivesExactlyOneMoreTickAndTickingAgainGoesOn)
{
    set_period("300");
    blink(true);
    ASSERT_TRUE(ticks_reach(3));
    // The tick already due still runs. Three ticks gave high, low, high, so the fourth leaves the
    // output low.
    blink(false);
    ASSERT_TRUE(ticks_reach(4));
    EXPECT_EQ(switches[3].level, 0);
    EXPECT_EQ(label_text(labels[row]), "OUT1:LO");
    EXPECT_EQ(entry_text(counters[row]), "4");
    // More than three periods, so a timer that was still alive would have added switches by now.
    pump(1000);
    EXPECT_EQ(switches.size(), 4u) << "the row keeps ticking after its last tick";

    const gint64 ticked_at = g_get_monotonic_time();
    // Phase and count go on from where they stopped: the fifth switch is high and the counter
    // shows 5. A full period passes first, as on the first start.
    blink(true);
    ASSERT_TRUE(ticks_reach(5));
    EXPECT_GE((switches[4].at_us - ticked_at) / 1000, 200);
    EXPECT_EQ(switches[4].level, 1);
    EXPECT_EQ(entry_text(counters[row]), "5");
}

// Our choice: ticking Blink again while the row is stopping replaces the old
// timer, so a row is never switched twice within one period.
TEST_F(BlinkingRows, TickingAgainWhileStoppingNeverTicksTwicePerPeriod)
{
    set_period("300");
    blink(true);
    ASSERT_TRUE(ticks_reach(1));
    // Leaves the old timer about 200 ms short of its next tick. If it survived beside the new 300
    // ms one, the two would fire about 100 ms apart, below the 200 ms checked further down.
    pump(100);
    blink(false);
    // No loop iteration runs between the two toggles, so the old timer has had no chance to end by
    // itself.
    blink(true);
    ASSERT_TRUE(ticks_reach(5));
    for (std::size_t k = 1; k < switches.size(); ++k)
        EXPECT_GE(gap_ms(k), 200) << "switches " << k - 1 << " and " << k;
    EXPECT_EQ(levels(), (std::vector{1, 0, 1, 0, 1}));
    EXPECT_EQ(entry_text(counters[row]), std::to_string(switches.size()));

    blink(false);
    // Read before the loop runs again, so the one closing tick is counted from here.
    const std::size_t at_untick = switches.size();
    ASSERT_TRUE(ticks_reach(at_untick + 1));
    pump(1000);
    EXPECT_EQ(switches.size(), at_untick + 1);
}

TEST_F(BlinkingRows, ClearCounterDuringBlinkShowsZeroAndTheNextTickOne)
{
    set_period("300");
    blink(true);
    ASSERT_TRUE(ticks_reach(2));
    gtk_button_clicked(GTK_BUTTON(clear_buttons[row]));
    EXPECT_EQ(entry_text(counters[row]), "0");
    // The next tick must write 1, not 78: the count is kept in the row's state and not read back
    // from the entry.
    gtk_entry_set_text(GTK_ENTRY(counters[row]), "77"); // typed by hand, never read
    ASSERT_TRUE(ticks_reach(3));
    EXPECT_EQ(entry_text(counters[row]), "1");
    EXPECT_EQ(switches[2].level, 1) << "clearing leaves the output's alternation alone";
    blink(false);
}

TEST_F(BlinkingRows, PressesDuringBlinkLeaveTheAlternationAlone)
{
    // Calls the tick directly with no timer running, so the order of ticks and presses does not
    // depend on time.
    Rows::ticks[row](nullptr);
    gtk_button_clicked(GTK_BUTTON(low_buttons[row]));
    EXPECT_EQ(label_text(labels[row]), "OUT1:LO");
    EXPECT_EQ(Rows::ticks[row](nullptr), FALSE) << "the tick hands back the continue flag";
    // High from the first tick, low from the press, low from the second tick. Had the press
    // flipped the phase, the last would be high. The counter below shows 2 because a press is not
    // a tick.
    EXPECT_EQ(levels(), (std::vector{1, 0, 0}));
    EXPECT_EQ(entry_text(counters[row]), "2");
}

TEST_F(BlinkingRows, AfterAnOddNumberOfTicksTheNextBlinkBeginsLow)
{
    // One tick by hand leaves the phase so that low comes next. Starting a timer afterwards must
    // reset neither the phase nor the count.
    Rows::ticks[row](nullptr);
    set_period("300");
    blink(true);
    ASSERT_TRUE(ticks_reach(2));
    EXPECT_EQ(levels(), (std::vector{1, 0}));
    EXPECT_EQ(entry_text(counters[row]), "2");
    blink(false);
}

// One entry text, what the entry must show once Blink is ticked, and the period that must apply.
struct PeriodCase {
    const char *name;
    const char *typed;
    const char *shown;
    int period_ms;
};

class BlinkPeriods : public BlinkingRows, public ::testing::WithParamInterface<PeriodCase> {};

TEST_P(BlinkPeriods, PeriodIsReadWhenTicked)
{
    const PeriodCase &c = GetParam();
    set_period(c.typed);
    const gint64 ticked_at = g_get_monotonic_time();
    blink(true);
    // Checked before the loop runs, so a refused entry has to be corrected in the toggle itself
    // and not at the first tick.
    EXPECT_EQ(entry_text(periods[row]), c.shown);
    ASSERT_TRUE(ticks_reach(1, c.period_ms + 3000));
    const int first_ms = static_cast<int>((switches[0].at_us - ticked_at) / 1000);
    EXPECT_GE(first_ms, c.period_ms - 100);
    EXPECT_LE(first_ms, c.period_ms + 400);
    blink(false);
}

// A value below 300 is replaced by the default of 1000 rather than raised to the minimum: 299
// gives 1000. A valid entry keeps its spelling, so "0300" stays as typed and still means 300 ms.
INSTANTIATE_TEST_SUITE_P(Entries, BlinkPeriods,
                         ::testing::Values(PeriodCase{"below_minimum", "299", "1000", 1000},
                                           PeriodCase{"minimum", "300", "300", 300},
                                           PeriodCase{"empty", "", "1000", 1000},
                                           PeriodCase{"leading_zero", "0300", "0300", 300},
                                           PeriodCase{"minus_sign", "-500", "1000", 1000}),
                         [](const auto &param) { return param.param.name; });

// The width the widget asks for to show its content in full. An allocation below it would cut the
// text short.
int natural_width(GtkWidget *widget)
{
    int minimum = 0, natural = 0;
    gtk_widget_get_preferred_width(widget, &minimum, &natural);
    return natural;
}

// A longer status text than the row's slot still widens the window, as it did
// before the row kept its re-layouts to itself; a text that fits leaves the
// window alone.
TEST_F(BlinkingRows, StatusTextWiderThanItsSlotStillGrowsTheWindow)
{
    // Lets the first layout finish, so the widths taken next are settled ones.
    pump(200);
    const int width = gtk_widget_get_allocated_width(window);
    const int row_width = gtk_widget_get_allocated_width(gtk_widget_get_parent(labels[1]));
    gtk_label_set_text(GTK_LABEL(labels[1]), "VCC12 3 :ERROR");
    pump(200);
    EXPECT_EQ(gtk_widget_get_allocated_width(window), width) << "the longest status text fits its slot";
    EXPECT_GE(gtk_widget_get_allocated_width(labels[1]), natural_width(labels[1]));

    gtk_label_set_text(GTK_LABEL(labels[1]), "OUT2:a status text far wider than any slot of the row");
    // Growing takes several turns of the loop, so the test waits for it. The row and the label are
    // then checked as well, since the window could grow without passing the space on.
    ASSERT_TRUE(pump_until([&] { return gtk_widget_get_allocated_width(window) > width; }, 3000));
    EXPECT_GT(gtk_widget_get_allocated_width(gtk_widget_get_parent(labels[1])), row_width);
    EXPECT_GE(gtk_widget_get_allocated_width(labels[1]), natural_width(labels[1]));
}

// ---- the periodic timer itself ----

static_assert(!std::is_copy_constructible_v<gtk_helpers::OneTimer> &&
              !std::is_copy_assignable_v<gtk_helpers::OneTimer>);

// The continue flag given to the timer. The tests expect start to set it to 1, and a tick that
// returns it as 0 ends the run.
int timer_flag = 0;
std::vector<gint64> tick_times;
// The ways a run can finish at its last tick, chosen by a test before the timer starts.
enum class TickEnd { ByFlag, ByItself, SourceRemovedElsewhere } tick_end = TickEnd::ByFlag;
// The tick at which record_tick ends the run, counted from 1. With 2, the first tick goes on and
// the second ends it.
std::size_t last_tick = 0;

gboolean record_tick(gpointer)
{
    tick_times.push_back(g_get_monotonic_time());
    if (tick_times.size() < last_tick)
        return timer_flag;
    switch (tick_end) {
    case TickEnd::ByFlag: timer_flag = 0; return timer_flag;
    case TickEnd::ByItself: return FALSE; // not through the flag, which stays 1
    // The source is destroyed while its own callback runs, and TRUE then asks to go on. The timer
    // therefore cannot rely on the return value alone to know that its source is gone.
    case TickEnd::SourceRemovedElsewhere: g_source_destroy(g_main_current_source()); return TRUE;
    }
    return FALSE;
}

// Holds the main loop as a long read or repaint would.
gint64 hold_until_us = 0;
// Spins without returning to the loop, so no other source is dispatched meanwhile. If the deadline
// has already passed it returns at once, and it runs a single time per g_timeout_add.
gboolean hold_loop(gpointer)
{
    while (g_get_monotonic_time() < hold_until_us) {
    }
    return G_SOURCE_REMOVE;
}

class PeriodicTimer : public ::testing::Test {
protected:
    void SetUp() override
    {
        tick_times.clear();
        tick_end = TickEnd::ByFlag;
        // Far more ticks than a test here waits for, so a run goes on until the test stops it or
        // sets a smaller number.
        last_tick = 1000;
        timer_flag = 0;
    }
    // Ends a run that a test left active, so no tick reaches the shared list after the test.
    void TearDown() override { timer.stop(); }

    int ms_after_start(std::size_t k) const { return static_cast<int>((tick_times[k] - started_us) / 1000); }
    void start(guint period_ms)
    {
        // Read just before the timer starts, so measured times can be slightly long but not short.
        // That allows the schedule test an exact lower bound.
        started_us = g_get_monotonic_time();
        timer.start(period_ms, record_tick, timer_flag);
    }

    gtk_helpers::OneTimer timer;
    gint64 started_us = 0;
};

// The result becomes part of a test name, where GoogleTest accepts just letters, digits and
// underscores.
std::string end_name(TickEnd end)
{
    switch (end) {
    case TickEnd::ByFlag: return "by_the_flag";
    case TickEnd::ByItself: return "by_itself";
    case TickEnd::SourceRemovedElsewhere: return "source_removed_elsewhere";
    }
    return "";
}

// However the last tick ends its run, the timer knows the source is gone: a
// restart and a stop then touch no stale source (a GLib critical, fatal here).
class TimerEnds : public PeriodicTimer, public ::testing::WithParamInterface<TickEnd> {};

TEST_P(TimerEnds, NoStaleSourceAfterTheLastTick)
{
    tick_end = GetParam();
    last_tick = 2;
    start(300);
    // SetUp left the flag at 0, so this shows that start sets it. Without that, the first tick
    // would return 0 and end the run.
    EXPECT_EQ(timer_flag, 1);
    EXPECT_TRUE(timer.running());
    ASSERT_TRUE(pump_until([&] { return !timer.running(); }, 3000));
    EXPECT_EQ(tick_times.size(), 2u);
    // Longer than one period, so a source that was still attached would tick again in this time.
    pump(400);
    EXPECT_EQ(tick_times.size(), 2u) << "a tick after the run ended";
    // Nothing is running any more, so this stop has to do nothing rather than remove a source that
    // is gone.
    timer.stop();

    // record_tick compares the size of this list with last_tick, so it must be emptied for the
    // second run to last two ticks again.
    tick_times.clear();
    start(300);
    ASSERT_TRUE(pump_until([&] { return !timer.running(); }, 3000));
    EXPECT_EQ(tick_times.size(), 2u);
    timer.stop();
}

INSTANTIATE_TEST_SUITE_P(Ends, TimerEnds,
                         ::testing::Values(TickEnd::ByFlag, TickEnd::ByItself, TickEnd::SourceRemovedElsewhere),
                         [](const auto &param) { return end_name(param.param); });

TEST_F(PeriodicTimer, StopEndsTheRunAtOnce)
{
    start(300);
    ASSERT_TRUE(pump_until([] { return tick_times.size() >= 1; }, 3000));
    timer.stop();
    EXPECT_FALSE(timer.running());
    // More than two periods. Unlike clearing the flag, stop allows no closing tick.
    pump(700);
    EXPECT_EQ(tick_times.size(), 1u);
}

// A tick held up by a long iteration does not move the ticks after it: the
// n-th tick stays due at start + n x period. A hold past whole periods skips the
// due points it missed instead of ticking several times in a row.
struct Hold {
    const char *name;
    // When the loop is blocked, in milliseconds from the start of the timer.
    int hold_from_ms, hold_to_ms;
    std::vector<int> expected_ms; // the first ticks, from start
};

class TimerSchedule : public PeriodicTimer, public ::testing::WithParamInterface<Hold> {};

TEST_P(TimerSchedule, TicksStayOnTheirOwnSchedule)
{
    const Hold &h = GetParam();
    start(300);
    // Set before the loop runs, because hold_loop reads it when it is dispatched.
    hold_until_us = started_us + gint64{h.hold_to_ms} * 1000;
    g_timeout_add(static_cast<guint>(h.hold_from_ms), hold_loop, nullptr);
    ASSERT_TRUE(pump_until([&] { return tick_times.size() >= h.expected_ms.size(); }, 5000));
    for (std::size_t k = 0; k < h.expected_ms.size(); ++k) {
        // A tick may not come early at all and has 80 ms to be late. That is narrow enough to tell
        // a kept schedule from one that has shifted by the length of the hold.
        EXPECT_GE(ms_after_start(k), h.expected_ms[k]) << "tick " << k + 1;
        EXPECT_LE(ms_after_start(k), h.expected_ms[k] + 80) << "tick " << k + 1;
    }
}

// A hold from 250 to 450 ms delays the tick due at 300 to 450, yet the next still comes at 600 and
// not at 750. A hold until 1000 ms covers the points 300, 600 and 900; one tick makes up for them
// at 1000, and the next is due at 1200.
INSTANTIATE_TEST_SUITE_P(Holds, TimerSchedule,
                         ::testing::Values(Hold{"none", 0, 0, {300, 600, 900}},
                                           Hold{"tick_late_by_150_ms", 250, 450, {450, 600, 900}},
                                           Hold{"three_periods_missed", 250, 1000, {1000, 1200, 1500}}),
                         [](const auto &param) { return param.param.name; });

// Gets one letter per tick, s for a switch and r for a read, so the order of dispatch can be
// compared as text.
std::string order;
int switch_flag = 0, read_flag = 0;
gboolean switch_tick(gpointer)
{
    order += 's';
    return switch_flag;
}
gboolean read_tick(gpointer)
{
    order += 'r';
    return read_flag;
}

// Due together, a read goes before a switch started earlier, so it does not
// wait on the line behind the switch.
TEST(PeriodicTimers, AReadDueWithASwitchRunsFirst)
{
    gtk_helpers::OneTimer switching, reading;
    order.clear();
    // Started first on purpose: without the priority given to the read, the switch would be the
    // one expected to go first.
    switching.start(300, switch_tick, switch_flag);
    reading.start(300, read_tick, read_flag, gtk_helpers::OneTimer::reads_first);
    // The hold begins at about 250 ms and lasts until 400 ms, so both ticks due at 300 ms are
    // waiting when the loop goes on and the priority decides between them.
    hold_until_us = g_get_monotonic_time() + 400'000;
    g_timeout_add(250, hold_loop, nullptr);
    ASSERT_TRUE(pump_until([] { return order.size() >= 2; }, 3000));
    EXPECT_EQ(order, "rs");
}

} // namespace
