// Blinking output rows as a technician meets them: High, Low, Blink at a real
// period, unticking, ticking again, clearing the counter, period entries.
#include "output_rows.h"

#include <gtest/gtest.h>

#include "gui_support.h"

#include <array>
#include <string>
#include <vector>

namespace {

constexpr int slots = 2;

GtkWidget *high_buttons[slots];
GtkWidget *low_buttons[slots];
GtkWidget *labels[slots];
GtkWidget *counters[slots];
GtkWidget *clear_buttons[slots];
GtkWidget *blink_boxes[slots];
GtkWidget *periods[slots];
int blink_fg[slots];
int blink_cnt[slots];
int continue_timer[slots];
char status_buf[30];
int default_period = 1000;
const char *hi_word = "HI  ";
const char *lo_word = "LO";

struct Switch {
    int row;
    int level;
    gint64 at_us;
};
std::vector<Switch> switches;

void record(int row, int level) { switches.push_back({row, level, g_get_monotonic_time()}); }

// Row i shows number i + 1, like a family whose slot 0 is its first row.
struct TestRows {
    static constexpr int slots = ::slots;
    static constexpr std::array built_rows = {0, 1};
    static constexpr int row_number(int row) { return row + 1; }
    static constexpr const char *creation_text = "OUT%d:      ";
    static constexpr const char *status_text = "OUT%d:%s";
    static constexpr const char *const &hi_word = ::hi_word;
    static constexpr const char *const &lo_word = ::lo_word;
    static constexpr auto &status_buf = ::status_buf;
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
        for (int r = 0; r < slots; ++r)
            blink_fg[r] = blink_cnt[r] = 0;
        switches.clear();
    }

    // A row left blinking would tick the next test's rows: let it stop first.
    void TearDown() override
    {
        for (int r = 0; r < slots; ++r)
            gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(blink_boxes[r]), FALSE);
        pump_until([] { return !Rows::timer_running(0) && !Rows::timer_running(1); }, 5000);
        gtk_widget_destroy(window);
    }

    static void set_period(const char *text) { gtk_entry_set_text(GTK_ENTRY(periods[row]), text); }
    static void blink(bool on) { gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(blink_boxes[row]), on); }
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
    static int gap_ms(std::size_t k) { return static_cast<int>((switches[k].at_us - switches[k - 1].at_us) / 1000); }

    GtkWidget *window = nullptr;
};

TEST_F(BlinkingRows, RowIsBuiltAsOneLineInOrder)
{
    GList *children = gtk_container_get_children(GTK_CONTAINER(gtk_widget_get_parent(high_buttons[1])));
    std::vector<std::string> seen;
    for (GList *l = children; l; l = l->next) {
        GtkWidget *w = GTK_WIDGET(l->data);
        if (GTK_IS_CHECK_BUTTON(w))
            seen.push_back(std::string("[") + (gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(w)) ? "x" : " ") +
                           "] " + gui_test::button_text(w));
        else if (GTK_IS_BUTTON(w))
            seen.push_back("(" + gui_test::button_text(w) + ")");
        else if (GTK_IS_LABEL(w))
            seen.push_back(label_text(w));
        else if (GTK_IS_ENTRY(w))
            seen.push_back("[" + entry_text(w) + "]");
    }
    g_list_free(children);
    EXPECT_EQ(seen, (std::vector<std::string>{"(High)", "(Low)", "OUT2:      ", "[0]", "(clear counter)", "[ ] Blink",
                                              "Blink speed(ms):", "[1000]"}));
    EXPECT_EQ(continue_timer[1], 0);
}

TEST_F(BlinkingRows, HighAndLowSwitchTheirOwnRowAndShowTheLevelAsked)
{
    gtk_button_clicked(GTK_BUTTON(high_buttons[1]));
    EXPECT_EQ(label_text(labels[1]), "OUT2:HI  ");
    gtk_button_clicked(GTK_BUTTON(low_buttons[0]));
    EXPECT_EQ(label_text(labels[0]), "OUT1:LO");
    ASSERT_EQ(switches.size(), 2u);
    EXPECT_EQ((std::array{switches[0].row, switches[0].level, switches[1].row, switches[1].level}),
              (std::array{1, 1, 0, 0}));
    EXPECT_EQ(blink_fg[0] + blink_fg[1] + blink_cnt[0] + blink_cnt[1], 0);
}

TEST_F(BlinkingRows, BlinkSwitchesHighFirstThenAlternatesOncePerPeriod)
{
    set_period("300");
    const gint64 ticked_at = g_get_monotonic_time();
    blink(true);
    ASSERT_TRUE(ticks_reach(3));
    EXPECT_EQ(levels(), (std::vector{1, 0, 1}));
    EXPECT_EQ(label_text(labels[row]), "OUT1:HI  ");
    EXPECT_EQ(entry_text(counters[row]), "3");
    const int first_ms = static_cast<int>((switches[0].at_us - ticked_at) / 1000);
    EXPECT_GE(first_ms, 200);
    EXPECT_LE(first_ms, 700);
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
    blink(false);
    ASSERT_TRUE(ticks_reach(4));
    EXPECT_EQ(switches[3].level, 0);
    EXPECT_EQ(label_text(labels[row]), "OUT1:LO");
    EXPECT_EQ(entry_text(counters[row]), "4");
    pump(1000);
    EXPECT_EQ(switches.size(), 4u) << "the row keeps ticking after its last tick";

    const gint64 ticked_at = g_get_monotonic_time();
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
    pump(100);
    blink(false);
    blink(true);
    ASSERT_TRUE(ticks_reach(5));
    for (std::size_t k = 1; k < switches.size(); ++k)
        EXPECT_GE(gap_ms(k), 200) << "switches " << k - 1 << " and " << k;
    EXPECT_EQ(levels(), (std::vector{1, 0, 1, 0, 1}));
    EXPECT_EQ(entry_text(counters[row]), std::to_string(switches.size()));

    blink(false);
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
    gtk_entry_set_text(GTK_ENTRY(counters[row]), "77"); // typed by hand, never read
    ASSERT_TRUE(ticks_reach(3));
    EXPECT_EQ(entry_text(counters[row]), "1");
    EXPECT_EQ(switches[2].level, 1) << "clearing leaves the output's alternation alone";
    blink(false);
}

TEST_F(BlinkingRows, PressesDuringBlinkLeaveTheAlternationAlone)
{
    Rows::ticks[row](nullptr);
    gtk_button_clicked(GTK_BUTTON(low_buttons[row]));
    EXPECT_EQ(label_text(labels[row]), "OUT1:LO");
    EXPECT_EQ(Rows::ticks[row](nullptr), FALSE) << "the tick hands back the continue flag";
    EXPECT_EQ(levels(), (std::vector{1, 0, 0}));
    EXPECT_EQ(entry_text(counters[row]), "2");
}

TEST_F(BlinkingRows, AfterAnOddNumberOfTicksTheNextBlinkBeginsLow)
{
    Rows::ticks[row](nullptr);
    set_period("300");
    blink(true);
    ASSERT_TRUE(ticks_reach(2));
    EXPECT_EQ(levels(), (std::vector{1, 0}));
    EXPECT_EQ(entry_text(counters[row]), "2");
    blink(false);
}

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
    EXPECT_EQ(entry_text(periods[row]), c.shown);
    ASSERT_TRUE(ticks_reach(1, c.period_ms + 3000));
    const int first_ms = static_cast<int>((switches[0].at_us - ticked_at) / 1000);
    EXPECT_GE(first_ms, c.period_ms - 100);
    EXPECT_LE(first_ms, c.period_ms + 400);
    blink(false);
}

INSTANTIATE_TEST_SUITE_P(Entries, BlinkPeriods,
                         ::testing::Values(PeriodCase{"below_minimum", "299", "1000", 1000},
                                           PeriodCase{"minimum", "300", "300", 300},
                                           PeriodCase{"empty", "", "1000", 1000},
                                           PeriodCase{"leading_zero", "0300", "0300", 300},
                                           PeriodCase{"minus_sign", "-500", "1000", 1000}),
                         [](const auto &param) { return param.param.name; });

} // namespace
