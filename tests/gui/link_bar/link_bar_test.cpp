// The board-state message bar as a technician meets it: its texts for each
// state, what stays and what goes (closing it, Open, a closed port), the alert
// role, a change noticed within a second by its own timer; and the operation
// looked up only in the library that holds the operation it is given.
#include "link_bar.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "gui_support.h"

namespace {

namespace bar = link_bar;

// 14:02:11 on the clock of a machine set to UTC.
constexpr int64_t at_14_02_11 = 1798725731;

// The tests prepare this record and fake_state copies it out whole. It outlives a single test, so
// SetUp empties it before each bar is created.
qm_link_state board{};
// Counts failed reads as well, since fake_state increments it before it looks at answer. An
// unchanged count therefore proves that no read was attempted.
int reads = 0;
// Zero lets fake_state fill the record. Another value is returned as it is, with *out left
// untouched.
int answer = 0;

// Stands in for the library's state operation and is handed to bar::create, so a test decides what
// the bar reads without a port or a board.
int fake_state(qm_link_state *out)
{
    ++reads;
    if (answer != 0)
        return answer;
    // As our libraries do: only a record of the layout they fill.
    EXPECT_EQ(out->size, sizeof *out);
    // The caller has to fill in size and version before the call. Both are checked before the
    // copy, because the assignment below overwrites them with the values in board.
    EXPECT_EQ(out->version, QM_LINK_STATE_VERSION);
    *out = board;
    return QM_LINK_STATE_FILLED;
}

// Changes what the next read returns, but does not make the bar look. A test must call bar::look()
// or run the main loop before it checks the text. The field refused is left as it was, so a test
// that needs it writes it after this call.
void set(int state, uint32_t changes, uint32_t failed = 0, int64_t away_ms = 0, const char *path = "/dev/ttyUSB0")
{
    board.state = state;
    board.since = at_14_02_11;
    board.changes = changes;
    // The bar tells the switches; a read that failed too would be in failed alone.
    board.failed = failed + 1;
    // One lower than failed, so a bar that showed the wrong counter would be caught: with 5 given
    // here, failed holds 6 and the message must say 5.
    board.switches_failed = failed;
    board.away_ms = away_ms;
    g_strlcpy(board.path, path, sizeof board.path);
}

class LinkBar : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The messages give local time, so the zone is fixed before a bar exists. 1798725731 is
        // 50531 s past midnight UTC, which is 14 h, 2 min and 11 s. tzset makes the C library take
        // up the changed variable.
        g_setenv("TZ", "UTC", TRUE);
        tzset();
        board = {};
        reads = answer = 0;
        window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        widget = bar::create(fake_state);
        ASSERT_NE(widget, nullptr);
        gtk_container_add(GTK_CONTAINER(window), widget);
        // Showing everything in the window must not reveal a bar that has nothing to tell. The
        // tests that expect it hidden at the start rely on this call having been made.
        gtk_widget_show_all(window);
    }
    void TearDown() override
    {
        // A test that destroys the window itself sets the pointer to null, so it is not destroyed
        // twice. Destroying the window takes the bar inside it along.
        if (window != nullptr)
            gtk_widget_destroy(window);
    }

    // Reads the bar's own visible flag, which does not depend on whether the window has been drawn
    // yet.
    bool shows() const { return gtk_widget_get_visible(widget); }
    GtkMessageType type() const { return gtk_info_bar_get_message_type(GTK_INFO_BAR(widget)); }
    // GTK's own close button would have no name: the bar's is its own.
    bool closable() const
    {
        return gtk_widget_get_visible(bar::dismiss_button()) &&
               !gtk_info_bar_get_show_close_button(GTK_INFO_BAR(widget));
    }

    GtkWidget *window = nullptr;
    GtkWidget *widget = nullptr;
};

// Expected whenever the state is gone with the default path and time from set. It carries no count
// of failed operations, so a rising count must leave it unchanged.
const char *gone = "The board on /dev/ttyUSB0 is gone since 14:02:11; switches do not reach it.";

// One step of a story: the state set before a look and the text expected after it.
struct Look {
    int state;
    uint32_t changes;
    uint32_t failed;
    int64_t away_ms;
    std::string text; // "" = hidden
};

// The looks run in order on one bar, so an expected text may depend on the steps before it.
struct Story {
    const char *name;
    std::vector<Look> looks;
};

// GoogleTest finds this overload by the argument's type and prints the story's name for a failed
// case instead of the raw bytes of the struct.
void PrintTo(const Story &story, std::ostream *os) { *os << story.name; }

class Stories : public LinkBar, public ::testing::WithParamInterface<Story> {};

// Text and visibility are checked together, so a hidden bar that still holds an old message fails
// too.
TEST_P(Stories, ShowOneMessagePerStateAndKeepTheReturnUntilClosed)
{
    int step = 0;
    for (const Look &look : GetParam().looks) {
        set(look.state, look.changes, look.failed, look.away_ms);
        bar::look();
        EXPECT_EQ(bar::text(), look.text) << "look " << step;
        EXPECT_EQ(shows(), !look.text.empty()) << "look " << step;
        ++step;
    }
}

// The change count matters as much as the state. Going from 1 to 3 while connected at both looks
// means the board left and returned in between, and a count back at 1 is a fresh opening with no
// return to tell. Times are in whole seconds with at least one shown: 12'300 ms gives 12 s, 400 ms
// gives 1 s and 75'000 ms gives 1 min 15 s.
INSTANTIATE_TEST_SUITE_P(
    Bar, Stories,
    ::testing::Values(
        Story{"connected_is_all_well", {{QM_LINK_CLOSED, 0, 0, 0, ""}, {QM_LINK_CONNECTED, 1, 0, 0, ""}}},
        Story{"gone", {{QM_LINK_CONNECTED, 1, 0, 0, ""}, {QM_LINK_GONE, 2, 3, 0, gone}, {QM_LINK_GONE, 2, 4, 0, gone}}},
        Story{"not_answering",
              {{QM_LINK_NOT_ANSWERING, 3, 1, 0,
                "The board on /dev/ttyUSB0 is not answering since 14:02:11; switches do not reach it."}}},
        Story{"back_stays_while_connected",
              {{QM_LINK_GONE, 2, 0, 0, gone},
               {QM_LINK_CONNECTED, 3, 5, 12'300,
                "The board on /dev/ttyUSB0 is back after 12 s; 5 operations did not reach it."},
               {QM_LINK_CONNECTED, 3, 5, 12'300,
                "The board on /dev/ttyUSB0 is back after 12 s; 5 operations did not reach it."}}},
        Story{"gone_and_back_between_two_looks",
              {{QM_LINK_CONNECTED, 1, 0, 0, ""},
               {QM_LINK_CONNECTED, 3, 1, 400,
                "The board on /dev/ttyUSB0 is back after 1 s; 1 operation did not reach it."}}},
        Story{"back_after_minutes_with_nothing_lost",
              {{QM_LINK_CONNECTED, 3, 0, 75'000,
                "The board on /dev/ttyUSB0 is back after 1 min 15 s; no operation failed while it was away."}}},
        Story{
            "back_stays_when_the_port_is_closed",
            {{QM_LINK_CONNECTED, 3, 2, 2'000,
              "The board on /dev/ttyUSB0 is back after 2 s; 2 operations did not reach it."},
             {QM_LINK_CLOSED, 4, 0, 0, "The board on /dev/ttyUSB0 is back after 2 s; 2 operations did not reach it."}}},
        Story{"gone_goes_when_the_port_is_closed", {{QM_LINK_GONE, 2, 0, 0, gone}, {QM_LINK_CLOSED, 3, 0, 0, ""}}},
        Story{"gone_goes_when_reopened", {{QM_LINK_GONE, 2, 0, 0, gone}, {QM_LINK_CONNECTED, 1, 0, 0, ""}}}),
    [](const auto &story) { return std::string(story.param.name); });

TEST_F(LinkBar, IsAnAlertHiddenWhileAllIsWell)
{
    EXPECT_FALSE(shows());
    AtkObject *accessible = gtk_widget_get_accessible(widget);
    EXPECT_EQ(atk_object_get_role(accessible), ATK_ROLE_ALERT);
}

// The cases share one bar and follow each other with rising change counts. The last one checks
// that the close button disappears again when a closable return gives way to a new absence.
TEST_F(LinkBar, EachStateHasItsTypeAndIconAndOnlyTheReturnCanBeClosed)
{
    AtkObject *accessible = gtk_widget_get_accessible(widget);
    struct Case {
        const char *what;
        int state;
        uint32_t changes;
        int64_t away_ms;
        GtkMessageType type;
        const char *icon;
        bool closable;
    };
    // The absence is told while it lasts; the return until the technician closes it.
    const Case cases[] = {
        {"gone", QM_LINK_GONE, 2, 0, GTK_MESSAGE_ERROR, "dialog-error", false},
        {"not answering", QM_LINK_NOT_ANSWERING, 3, 0, GTK_MESSAGE_WARNING, "dialog-warning", false},
        {"back", QM_LINK_CONNECTED, 4, 2'000, GTK_MESSAGE_INFO, "dialog-information", true},
        {"gone again", QM_LINK_GONE, 5, 0, GTK_MESSAGE_ERROR, "dialog-error", false},
    };
    for (const Case &c : cases) {
        set(c.state, c.changes, 0, c.away_ms);
        bar::look();
        ASSERT_TRUE(shows()) << c.what;
        EXPECT_EQ(type(), c.type) << c.what;
        EXPECT_STREQ(bar::icon_name(), c.icon) << c.what;
        EXPECT_TRUE(gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), c.icon)) << c.what << ": a themed icon";
        EXPECT_EQ(closable(), c.closable) << c.what;
        EXPECT_EQ(atk_object_get_role(accessible), ATK_ROLE_ALERT) << c.what;
    }
}

TEST_F(LinkBar, TheCloseButtonSaysWhatItDoes)
{
    GtkWidget *dismiss = bar::dismiss_button();
    ASSERT_NE(dismiss, nullptr);
    EXPECT_STREQ(atk_object_get_name(gtk_widget_get_accessible(dismiss)), "Dismiss");
    EXPECT_EQ(atk_object_get_role(gtk_widget_get_accessible(dismiss)), ATK_ROLE_PUSH_BUTTON);
    // GTK returns a newly allocated copy, which the caller has to free.
    gchar *tooltip = gtk_widget_get_tooltip_text(dismiss);
    EXPECT_STREQ(tooltip, "Dismiss this message");
    g_free(tooltip);
    set(QM_LINK_GONE, 2);
    bar::look();
    set(QM_LINK_CONNECTED, 3, 0, 2'000);
    bar::look();
    // Drawable means visible and mapped, so this fails if the button is shown but something around
    // it is still hidden.
    ASSERT_TRUE(gtk_widget_is_drawable(dismiss));
    gtk_button_clicked(GTK_BUTTON(dismiss));
    EXPECT_FALSE(shows()) << "a click closes the return's message";
}

TEST_F(LinkBar, TheReturnStaysUntilClosedOrOpen)
{
    struct Case {
        const char *how;
        void (*dismiss)(GtkWidget *);
    };
    // Both ways of ending the message go through the same checks. The lambdas capture nothing,
    // which lets them convert to the plain function pointer in Case.
    const Case cases[] = {
        {"closed", [](GtkWidget *) { gtk_button_clicked(GTK_BUTTON(bar::dismiss_button())); }},
        {"Open", [](GtkWidget *) { bar::open_pressed(); }},
    };
    // Runs on across the cases, so the second return is a new event to the same bar: the first
    // case uses changes 1 and 2, the second 3 and 4.
    uint32_t changes = 0;
    for (const Case &c : cases) {
        set(QM_LINK_GONE, ++changes);
        bar::look();
        set(QM_LINK_CONNECTED, ++changes, 2, 3'000);
        bar::look();
        ASSERT_TRUE(shows()) << c.how;
        EXPECT_EQ(type(), GTK_MESSAGE_INFO) << c.how;
        EXPECT_TRUE(closable()) << c.how;
        c.dismiss(widget);
        EXPECT_FALSE(shows()) << c.how;
        // The record still says connected with the same change count, so the bar has to remember
        // that this return was dismissed.
        bar::look();
        EXPECT_FALSE(shows()) << c.how << ": the same return is not told twice";
    }
}

// The third case has a byte that is not valid UTF-8. It must come out as the replacement
// character, whose UTF-8 bytes are ef bf bd, because GTK labels take only valid UTF-8.
TEST_F(LinkBar, ADeviceBackThatIsNotTheOneThatLeftIsSaidWithWhatDiffers)
{
    const struct {
        const char *refused;
        std::string text;
    } cases[] = {
        {"another board (firmware \"board-B\", was \"board-A\")",
         "The device back on /dev/ttyUSB0 is not the one that left: it is another board (firmware \"board-B\", was "
         "\"board-A\"), since 14:02:11; switches do not reach it."},
        {"another adapter (serial 0001 on port 1-5, was serial 0001 on port 1-4)",
         "The device back on /dev/ttyUSB0 is not the one that left: it is another adapter (serial 0001 on port 1-5, "
         "was serial 0001 on port 1-4), since 14:02:11; switches do not reach it."},
        {"another board (firmware \"\xff\", was \"A\")",
         "The device back on /dev/ttyUSB0 is not the one that left: it is another board (firmware \"\xef\xbf\xbd\", "
         "was \"A\"), since 14:02:11; switches do not reach it."},
    };
    uint32_t changes = 1;
    for (const auto &c : cases) {
        set(QM_LINK_GONE, ++changes);
        bar::look();
        set(QM_LINK_NOT_ANSWERING, ++changes);
        g_strlcpy(board.refused, c.refused, sizeof board.refused);
        bar::look();
        EXPECT_EQ(bar::text(), c.text);
        EXPECT_TRUE(shows());
        EXPECT_EQ(type(), GTK_MESSAGE_WARNING);
        EXPECT_FALSE(closable()) << "it stays while the device is refused";
        // Neither the state nor the change count moves here. A bar that compared just those two
        // would keep the old text.
        board.refused[0] = '\0';
        bar::look();
        EXPECT_EQ(bar::text(),
                  std::string("The board on /dev/ttyUSB0 is not answering since 14:02:11; switches do not reach it."))
            << "nothing refused: the plain message";
    }
}

TEST_F(LinkBar, OpenKeepsTellingThatTheBoardIsGone)
{
    set(QM_LINK_GONE, 2);
    bar::look();
    bar::open_pressed();
    bar::look();
    EXPECT_EQ(bar::text(), std::string(gone));
}

TEST_F(LinkBar, AFailedReadChangesNothing)
{
    set(QM_LINK_GONE, 2);
    bar::look();
    // The record below says the board is back, but the read fails before it is copied, so the bar
    // must keep its last good message.
    answer = QM_LINK_STATE_UNKNOWN_LAYOUT;
    set(QM_LINK_CONNECTED, 3, 0, 5'000);
    bar::look();
    EXPECT_EQ(bar::text(), std::string(gone));
}

// The angle brackets must appear as typed, not be taken as markup, and the invalid byte must be
// replaced.
TEST_F(LinkBar, ThePathIsShownAsPlainValidText)
{
    set(QM_LINK_GONE, 2, 0, 0, "/dev/<b>\xff");
    bar::look();
    EXPECT_EQ(bar::text(),
              std::string("The board on /dev/<b>\xef\xbf\xbd is gone since 14:02:11; switches do not reach it."));
    // Fills the array to its last byte, so the bar has to bound its reading by the array's size.
    // The expected text holds exactly that many characters.
    std::memset(board.path, 'x', sizeof board.path); // no terminator
    bar::look();
    EXPECT_EQ(bar::text(), "The board on " + std::string(sizeof board.path, 'x') +
                               " is gone since 14:02:11; switches do not reach it.");
}

TEST_F(LinkBar, LooksOnlyOnceAPortIsOpenedAndNoticesWithinASecond)
{
    // Two full look periods pass, enough for a timer started too early to show up in reads.
    gui_test::pump(2 * static_cast<int>(bar::look_ms));
    EXPECT_EQ(reads, 0) << "nothing is read before Open";
    set(QM_LINK_CONNECTED, 1);
    bar::open_pressed();
    gui_test::pump(100);
    set(QM_LINK_GONE, 2);
    const gint64 changed = g_get_monotonic_time();
    // The limit here is wider than the bound below, so a slow bar fails with its measured time
    // rather than with a bare timeout.
    ASSERT_TRUE(gui_test::pump_until([] { return std::strlen(bar::text()) > 0; }, 5000));
    const gint64 took_ms = (g_get_monotonic_time() - changed) / 1000;
    // One look period, with room for a loaded machine.
    EXPECT_LE(took_ms, 1500);
}

TEST_F(LinkBar, AChangeTheLibraryKnowsShowsAtTheNextTurnOfTheMainLoop)
{
    set(QM_LINK_CONNECTED, 1);
    bar::open_pressed();
    gui_test::pump(100);
    // As a row's switch finds the board gone: its tick is one turn of the
    // loop, and the bar shows it at the next, long before its own timer.
    set(QM_LINK_GONE, 2);
    const gint64 changed = g_get_monotonic_time();
    // FALSE keeps an iteration from blocking, so these two turns cannot simply wait for the bar's
    // timer to come due.
    g_main_context_iteration(nullptr, FALSE);
    g_main_context_iteration(nullptr, FALSE);
    const gint64 took_ms = (g_get_monotonic_time() - changed) / 1000;
    // After so long a delay the timer's own look could have brought the text, and a pass would
    // prove nothing about the main loop.
    if (took_ms >= static_cast<gint64>(bar::look_ms) - 100)
        GTEST_SKIP() << "the machine held the test " << took_ms << " ms, past its timer's look";
    EXPECT_EQ(bar::text(), std::string("The board on /dev/ttyUSB0 is gone since 14:02:11; switches do not reach it."));
    // Nothing new: the loop waits again without a look of the bar's.
    const int before = reads;
    g_main_context_iteration(nullptr, FALSE);
    EXPECT_LE(reads, before + 1) << "one read at a turn, and no look while nothing changed";
}

TEST_F(LinkBar, StopsLookingWhenItsWindowIsGone)
{
    set(QM_LINK_CONNECTED, 1);
    bar::open_pressed();
    gtk_widget_destroy(window);
    // Tells TearDown that the window is already destroyed.
    window = nullptr;
    const int before = reads;
    set(QM_LINK_GONE, 2);
    // With criticals fatal, a look at the destroyed bar would end the test here.
    gui_test::pump(2 * static_cast<int>(bar::look_ms));
    // A direct call must be harmless as well: it reads nothing, and the text is an empty string
    // rather than null.
    bar::look();
    EXPECT_EQ(reads, before);
    EXPECT_STREQ(bar::text(), "");
}

TEST(LinkStateLookUp, LooksOnlyInTheLibraryOfTheGivenOperation)
{
    // The address of g_free marks GLib as the library to search. The cast just gives it the
    // general function type that find_operation takes.
    const auto known = reinterpret_cast<void (*)()>(g_free);
    struct Case {
        const char *name;
        bool found;
    };
    // gtk_init is the telling case: it is present in the process, so a search across all loaded
    // libraries would find it, while a search of GLib alone does not.
    const Case cases[] = {
        {"g_strdup", true},           // in GLib, beside g_free
        {"QM5810_LINK_STATE", false}, // a library without the operation
        {"gtk_init", false},          // loaded, but in another library
    };
    for (const Case &c : cases)
        EXPECT_EQ(bar::find_operation(known, c.name) != nullptr, c.found) << c.name;
}

// A null operation gives a null widget, so a caller has to check the result before adding it to a
// container.
TEST(LinkStateLookUp, NoOperationNoBar) { EXPECT_EQ(bar::create(nullptr), nullptr); }

} // namespace
