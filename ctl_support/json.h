// A small JSON writer: objects, arrays, strings, numbers, true/false/null, with
// the commas placed by itself. Strings are escaped, and bytes that are not
// UTF-8 become U+FFFD, so a board's text can never break the document.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ctl {

class Json {
public:
    Json &begin_object();
    Json &end_object();
    Json &begin_array();
    Json &end_array();
    Json &key(std::string_view name);

    Json &value(std::string_view text);
    Json &value(const char *text) { return value(std::string_view(text)); }
    Json &value(long long number);
    Json &value(int number) { return value(static_cast<long long>(number)); }
    Json &value(unsigned long number) { return value(static_cast<long long>(number)); }
    Json &value(double number, int decimals);
    Json &value(bool yes);
    Json &null();

    // A value written elsewhere, already JSON.
    Json &raw(std::string_view json);

    const std::string &text() const { return out; }

private:
    void before_value();

    std::string out;
    std::vector<bool> first; // per open object or array: nothing written in it yet
    bool after_key = false;
};

// Text as a JSON string, quotes included.
std::string json_string(std::string_view text);

// Prints the document and a newline on standard output.
void print_line(const Json &json);

} // namespace ctl
