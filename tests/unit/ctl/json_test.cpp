// JSON text: commas, nesting, numbers, and strings that stay one valid JSON
// string whatever bytes a board's text holds.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "json.h"

namespace {

using ctl::Json;

// Each case writes through a chain of calls and compares the whole text, so a comma missing,
// doubled or left before a closing bracket fails at whatever depth it stands. Text passed to raw()
// counts as an element or a member's value like the others: the next one still gets its comma.
TEST(Json, CommasGoBetweenMembersAndElementsAtEveryDepth)
{
    const struct {
        // std::function gives lambdas of different types one type, so that a single table can hold
        // them.
        std::function<void(Json &)> write;
        std::string text;
    } cases[] = {
        {[](Json &j) { j.begin_object().end_object(); }, "{}"},
        {[](Json &j) { j.begin_array().end_array(); }, "[]"},
        {[](Json &j) { j.begin_object().key("a").value(1).key("b").value("x").end_object(); }, R"({"a":1,"b":"x"})"},
        {[](Json &j) { j.begin_array().value(true).value(false).null().end_array(); }, "[true,false,null]"},
        {[](Json &j) { j.begin_array().begin_array().end_array().begin_object().end_object().value(1).end_array(); },
         "[[],{},1]"},
        {[](Json &j) {
             // The inner object closes between "a" and "c", so the comma state has to be kept per
             // depth: key("b") needs a comma after the array, key("c") one after the object, and
             // the first value in each bracket none.
             j.begin_object().key("o").begin_object().key("a").begin_array().value(1).value(2).end_array();
             j.key("b").null().end_object().key("c").value(3).end_object();
         },
         R"({"o":{"a":[1,2],"b":null},"c":3})"},
        {[](Json &j) { j.begin_array().raw(R"({"k":[]})").raw("[1]").value(2).end_array(); }, R"([{"k":[]},[1],2])"},
        {[](Json &j) { j.begin_object().key("args").raw("[55]").key("n").value(0).end_object(); },
         R"({"args":[55],"n":0})"},
    };
    for (const auto &c : cases) {
        // A new writer for each case, so that no text or comma state is left from the case before.
        Json json;
        c.write(json);
        EXPECT_EQ(json.text(), c.text);
    }
}

// The second argument is the number of digits after the point, rounded to and padded with zeros:
// 1234.5678 with 1 gives 1234.6, 2.5 with 3 gives 2.500. JSON has no form for NaN or infinity, so
// null takes their place, and the array case shows that such a null is still followed by its
// comma.
TEST(Json, NumbersAreWrittenInFullAndNonFiniteOnesAsNull)
{
    const struct {
        std::function<void(Json &)> write;
        std::string text;
    } cases[] = {
        {[](Json &j) { j.value(0); }, "0"},
        {[](Json &j) { j.value(-55); }, "-55"},
        {[](Json &j) { j.value(std::numeric_limits<long long>::max()); }, "9223372036854775807"},
        {[](Json &j) { j.value(std::numeric_limits<long long>::min()); }, "-9223372036854775808"},
        {[](Json &j) { j.value(2.5, 3); }, "2.500"},
        {[](Json &j) { j.value(0.0004, 3); }, "0.000"},
        {[](Json &j) { j.value(1234.5678, 1); }, "1234.6"},
        {[](Json &j) { j.value(100.0, 0); }, "100"},
        {[](Json &j) { j.value(std::nan(""), 3); }, "null"},
        {[](Json &j) { j.value(std::numeric_limits<double>::infinity(), 3); }, "null"},
        {[](Json &j) { j.begin_array().value(-std::numeric_limits<double>::infinity(), 3).value(1).end_array(); },
         "[null,1]"},
    };
    for (const auto &c : cases) {
        Json json;
        c.write(json);
        EXPECT_EQ(json.text(), c.text);
    }
}

TEST(Json, StringsAreEscapedAndBytesThatAreNotUtf8BecomeTheReplacementCharacter)
{
    // U+FFFD in UTF-8. One stands for each rejected byte, not for each bad sequence: the three
    // bytes of the surrogate give three.
    const std::string fffd = "\xEF\xBF\xBD";
    const struct {
        // A std::string with its length given, for the text with a NUL: built from the bare
        // literal it would end at "nul".
        std::string text;
        std::string json;
    } cases[] = {
        {"V1.02", R"("V1.02")"},
        {"", R"("")"},
        {"say \"hi\"", R"("say \"hi\"")"},
        {"C:\\dir", R"("C:\\dir")"},
        {"a\nb\rc\td", R"("a\nb\rc\td")"},
        {std::string("nul\0in", 6), R"("nul\u0000in")"},
        {"\x01\x1f\x7f", R"("\u0001\u001f\u007f")"},
        {"\x1b[31mred", R"("\u001b[31mred")"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\""}, // kept
        {"\xFF", "\"" + fffd + "\""},
        {"end\xC3", "\"end" + fffd + "\""},                            // cut short
        {"\xC0\xAF", "\"" + fffd + fffd + "\""},                       // overlong '/'
        {"\xE0\x80\xAF", "\"" + fffd + fffd + fffd + "\""},            // overlong
        {"\xED\xA0\x80", "\"" + fffd + fffd + fffd + "\""},            // a surrogate
        {"\xF4\x90\x80\x80", "\"" + fffd + fffd + fffd + fffd + "\""}, // past U+10FFFF
        {"\x80quote\"", "\"" + fffd + "quote\\\"\""},                  // a lone continuation byte
        {"\xC3\"", "\"" + fffd + "\\\"\""},                            // a cut sequence does not eat the quote
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ctl::json_string(c.text), c.json);
        // Keys and values must be escaped alike, and the same as by the free function, so one
        // expected text serves all three.
        Json json;
        json.begin_object().key(c.text).value(c.text).end_object();
        EXPECT_EQ(json.text(), "{" + c.json + ":" + c.json + "}");
    }
}

} // namespace
