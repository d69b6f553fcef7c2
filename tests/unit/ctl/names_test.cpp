// Output names, group names and levels as the tools take them on the command line.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "names.h"
#include "usage_error.h"

namespace {

// The resolvers take a span of this local type, so they work on a table of a caller's own type
// that has these members. An output is known by its index in the table.
struct Entry {
    std::string_view name;
    std::string_view group;
    bool in_all;
};

// A small board: two groups that "all" takes, one that it does not.
constexpr std::array<Entry, 6> kTable{{
    {"usb1", "usb", true},
    {"usb2", "usb", true},
    {"usb3", "usb", true},
    {"vcc12-1", "vcc12", true},
    {"gpio0", "gpio", false},
    {"gpio1", "gpio", false},
}};
// Handed to the resolvers, which put it in the parentheses of an unknown-name error. The expected
// messages below spell it out again, so a change here has to be made there too.
constexpr std::string_view kKnown = "usb1..usb3, vcc12-1, gpio0, gpio1";
// Written out by hand rather than taken from ctl::level_words_text(), so that the test of that
// function compares two independent texts.
const std::string kLevelsText = "hi, high, 1, on or true for high; lo, low, 0, off or false for low, in any case";

// Gives the table indexes in the order resolved; a usage error passes through to the caller. The
// words are taken by value so that the span has storage for the whole call.
std::vector<std::size_t> names(std::vector<std::string> words, bool groups = true)
{
    return ctl::resolve_names(std::span<const Entry>(kTable), std::span<const std::string>(words), groups, kKnown);
}

// Turns the assignments into pairs of index and level, which GoogleTest can compare and print
// without help from ctl::Assignment.
std::vector<std::pair<std::size_t, int>> assignments(std::vector<std::string> words, bool groups = true)
{
    std::vector<std::pair<std::size_t, int>> out;
    for (const ctl::Assignment &a :
         ctl::resolve_assignments(std::span<const Entry>(kTable), std::span<const std::string>(words), groups, kKnown))
        out.emplace_back(a.output, a.level);
    return out;
}

// A word counts only when it matches whole, with ASCII case ignored. Surrounding spaces,
// beginnings such as "hig", longer words such as "falsey" and numbers such as "01" give no level,
// and neither does a byte pair outside ASCII.
TEST(Levels, EachWordGivesItsLevelAndNoOtherWordIsOne)
{
    constexpr std::optional<int> none;
    const struct {
        std::string_view word;
        std::optional<int> level;
    } cases[] = {
        {"on", 1},   {"off", 0},    {"hi", 1},        {"lo", 0},          {"1", 1},    {"0", 0},      {"high", 1},
        {"low", 0},  {"true", 1},   {"false", 0},     {"HI", 1},          {"Low", 0},  {"TRUE", 1},   {"oFF", 0},
        {"High", 1}, {"", none},    {" hi", none},    {"hi ", none},      {"2", none}, {"yes", none}, {"01", none},
        {"h", none}, {"hig", none}, {"falsey", none}, {"\xc4\xb0", none},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ctl::level_from_word(c.word), c.level) << "'" << c.word << "'";
    EXPECT_EQ(ctl::level_word(1), "hi");
    EXPECT_EQ(ctl::level_word(0), "lo");
    // The second argument only says whose level it was: it goes in front of the message.
    EXPECT_EQ(usage_message([] { ctl::parse_level("2", "usb1"); }), "usb1: '2' is not a level (" + kLevelsText + ")");
}

// Keeps the word table, the parser and the printed text in step: each word in the table has to
// parse to the level listed beside it.
TEST(Levels, TheTextNamesEveryWordWithItsLevel)
{
    EXPECT_EQ(ctl::level_words_text(), kLevelsText);
    for (const ctl::LevelWord &w : ctl::kLevelWords)
        EXPECT_EQ(ctl::level_from_word(w.word), w.level) << w.word;
}

// The order of the words decides first, then the table order inside a group: "gpio" before "vcc12"
// gives 4, 5, 3. Since "all" leaves out the gpio group, "all" with "gpio0" names nothing twice.
TEST(Names, NamesAndGroupsGiveTheirOutputsInTheOrderGiven)
{
    const struct {
        std::vector<std::string> words;
        bool groups;
        std::vector<std::size_t> outputs;
    } cases[] = {
        {{"usb2"}, true, {1}},
        {{"gpio1", "usb1"}, true, {5, 0}},
        {{"usb"}, true, {0, 1, 2}},
        {{"gpio", "vcc12"}, true, {4, 5, 3}},
        {{"all"}, true, {0, 1, 2, 3}}, // not the outputs "all" leaves out
        {{"all", "gpio0"}, true, {0, 1, 2, 3, 4}},
        {{"vcc12-1", "usb3"}, false, {3, 2}},
        {{"USB1", "Vcc12-1", "GPIO0"}, false, {0, 3, 4}},
        {{"USB", "VCC12"}, true, {0, 1, 2, 3}},
        {{"All"}, true, {0, 1, 2, 3}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(names(c.words, c.groups), c.outputs) << c.words.front() << (c.groups ? "" : " without groups");
}

// Repeats are found after groups are expanded and case is ignored, so "usb" with "usb3" clashes on
// usb3, and "all" with "usb" on usb1, the first one repeated. That message uses the table's
// spelling, while an unknown name is quoted as typed. With groups off, "usb" and "all" are unknown
// names like any other.
TEST(Names, UnknownEmptyAndTwiceNamedOutputsAreUsageErrors)
{
    const struct {
        std::vector<std::string> words;
        bool groups;
        std::string message;
    } cases[] = {
        {{"usb4"}, true, "unknown output 'usb4' (known: usb1..usb3, vcc12-1, gpio0, gpio1)"},
        {{"USB4"}, true, "unknown output 'USB4' (known: usb1..usb3, vcc12-1, gpio0, gpio1)"},
        {{"usb1", "USB1"}, true, "usb1 is named twice"},
        {{"ALL"}, false, "unknown output 'ALL' (known: usb1..usb3, vcc12-1, gpio0, gpio1)"},
        {{"usb"}, false, "unknown output 'usb' (known: usb1..usb3, vcc12-1, gpio0, gpio1)"},
        {{"all"}, false, "unknown output 'all' (known: usb1..usb3, vcc12-1, gpio0, gpio1)"},
        {{"usb1", ""}, true, "an empty output name"},
        {{"usb1", "usb1"}, true, "usb1 is named twice"},
        {{"usb", "usb3"}, true, "usb3 is named twice"},
        {{"all", "usb"}, true, "usb1 is named twice"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(usage_message([&] { names(c.words, c.groups); }), c.message) << c.words.back();
}

// A group's level goes to each of its outputs, as in "usb=on", which gives indexes 0, 1 and 2
// level 1. The order is that of the words, as for plain names.
TEST(Assignments, EachNameOrGroupTakesItsLevel)
{
    using A = std::vector<std::pair<std::size_t, int>>;
    const struct {
        std::vector<std::string> words;
        A out;
    } cases[] = {
        {{"usb1=hi", "gpio0=0"}, {{0, 1}, {4, 0}}},
        {{"usb=on"}, {{0, 1}, {1, 1}, {2, 1}}},
        {{"all=off", "gpio1=1"}, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {5, 1}}},
        {{"USB1=High", "gpio0=FALSE", "vcc12-1=true"}, {{0, 1}, {4, 0}, {3, 1}}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(assignments(c.words), c.out) << c.words.front();
}

// The word is split at its first '=', so "usb1=hi=lo" has the level text "hi=lo", which is
// refused. Naming an output twice is an error whether it comes by name or through its group; the
// later level does not win.
TEST(Assignments, MalformedAndTwiceAssignedWordsAreUsageErrors)
{
    const struct {
        std::vector<std::string> words;
        std::string message;
    } cases[] = {
        {{"usb1"}, "'usb1' is not NAME=LEVEL"},
        {{"=hi"}, "'=hi' names no output"},
        {{"usb1="}, "usb1: '' is not a level (" + kLevelsText + ")"},
        {{"usb1=hi=lo"}, "usb1: 'hi=lo' is not a level (" + kLevelsText + ")"},
        {{"usb1=yes"}, "usb1: 'yes' is not a level (" + kLevelsText + ")"},
        {{"usb9=hi"}, "unknown output 'usb9' (known: usb1..usb3, vcc12-1, gpio0, gpio1)"},
        {{"usb1=hi", "usb1=lo"}, "usb1 is named twice"},
        {{"usb=hi", "usb2=lo"}, "usb2 is named twice"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(usage_message([&] { assignments(c.words); }), c.message) << c.words.back();
}

// Three outputs of a group become "usb1..usb3", while two are listed singly, as gpio0 and gpio1
// are. "all" comes last, followed by its explanation in parentheses, or by nothing when that is
// empty. The paragraph breaks after "(the" at 79 characters, because "four" would take the line to
// 84.
TEST(KnownNames, EachGroupAsARangeOfMoreThanTwoThenTheGroups)
{
    const std::vector<Entry> one_group{{"usb1", "usb", true}, {"usb2", "usb", true}, {"usb3", "usb", true}};
    const struct {
        std::vector<Entry> table;
        std::string_view about_all;
        std::string known, paragraph;
    } cases[] = {
        {{kTable.begin(), kTable.end()},
         "the four outputs",
         "usb1..usb3, vcc12-1, gpio0, gpio1; groups usb, vcc12, gpio, all (the four outputs)",
         "Names: usb1..usb3, vcc12-1, gpio0, gpio1; groups usb, vcc12, gpio, and all (the\nfour outputs).\n"},
        {one_group, {}, "usb1..usb3; groups usb, all", "Names: usb1..usb3; groups usb and all.\n"},
    };
    for (const auto &c : cases) {
        // The groups are worked out once from the table, and both texts are made from them, so
        // they cannot differ in what they list.
        const auto groups = ctl::name_groups(std::span<const Entry>(c.table));
        EXPECT_EQ(ctl::known_names(groups, c.about_all), c.known);
        EXPECT_EQ(ctl::names_paragraph(groups, c.about_all), c.paragraph);
    }
}

} // namespace
