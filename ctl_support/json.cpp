// A small JSON writer.
#include "json.h"

#include <cmath>
#include <cstdio>

#include "plain_text.h"
#include "standard_output.h"

namespace ctl {

// Appends JSON to one string as the calls come, with no tree in between. The stack named first
// holds a flag per open object or array, and this method, run ahead of each key and value, uses it
// to decide on a comma. A key sets after_key so that its value skips the comma: in {"a":1,"b":2}
// only the key "b" writes one. Calls must be properly nested, since the order is not checked.
void Json::before_value()
{
    if (after_key) {
        after_key = false;
        return;
    }
    if (!first.empty()) {
        if (!first.back())
            out += ',';
        first.back() = false;
    }
}

Json &Json::begin_object()
{
    before_value();
    out += '{';
    // Pushed after before_value has marked the enclosing level as no longer empty.
    first.push_back(true);
    return *this;
}

Json &Json::end_object()
{
    out += '}';
    // Needs a matching begin, as popping an empty vector is undefined.
    first.pop_back();
    return *this;
}

Json &Json::begin_array()
{
    before_value();
    out += '[';
    first.push_back(true);
    return *this;
}

Json &Json::end_array()
{
    out += ']';
    first.pop_back();
    return *this;
}

Json &Json::key(std::string_view name)
{
    before_value();
    out += json_string(name);
    out += ':';
    after_key = true;
    return *this;
}

Json &Json::value(std::string_view text)
{
    before_value();
    out += json_string(text);
    return *this;
}

Json &Json::value(long long number)
{
    before_value();
    out += std::to_string(number);
    return *this;
}

Json &Json::value(double number, int decimals)
{
    // JSON has no NaN or infinity. null() does its own comma handling, so this comes before
    // before_value.
    if (!std::isfinite(number))
        return null();
    before_value();
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, number);
    out += buf;
    return *this;
}

Json &Json::value(bool yes)
{
    before_value();
    out += yes ? "true" : "false";
    return *this;
}

Json &Json::null()
{
    before_value();
    out += "null";
    return *this;
}

Json &Json::raw(std::string_view json)
{
    before_value();
    out += json;
    return *this;
}

// Bytes are read as unsigned so that those of multi-byte UTF-8 characters, 0x80 and up, do not
// turn negative and pass for control characters.
std::string json_string(std::string_view text)
{
    const std::string valid = valid_utf8(text);
    std::string out = "\"";
    for (unsigned char c : valid) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20 || c == 0x7f) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
    return out;
}

void print_line(const Json &json) { write_stdout(json.text() + "\n"); }

} // namespace ctl
