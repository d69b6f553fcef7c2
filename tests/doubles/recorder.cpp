// The recording and scripting core shared by both board doubles.
#include "recorder.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>

namespace board_double {
namespace {

std::vector<std::string> recorded;
std::map<std::string, std::string, std::less<>> scripted;

// The scripted value of key: set in-process first, else from QM_DOUBLE_SCRIPT.
std::optional<std::string> lookup(std::string_view key)
{
    if (auto it = scripted.find(key); it != scripted.end())
        return it->second;
    const char *script = std::getenv("QM_DOUBLE_SCRIPT");
    if (!script)
        return std::nullopt;
    std::ifstream in(script);
    std::string line;
    std::optional<std::string> value;
    while (std::getline(in, line)) {
        const auto eq = line.find('=');
        if (eq != std::string::npos && std::string_view(line).substr(0, eq) == key)
            value = line.substr(eq + 1);
    }
    return value;
}

} // namespace

std::vector<std::string> calls() { return recorded; }

void reset()
{
    recorded.clear();
    scripted.clear();
}

void set_result(std::string_view op, int value) { scripted[std::string(op)] = std::to_string(value); }

void set_text(std::string_view op, std::string text) { scripted[std::string(op) + ".text"] = std::move(text); }

void record(std::string call)
{
    if (const char *log = std::getenv("QM_DOUBLE_LOG")) {
        if (FILE *f = std::fopen(log, "a")) {
            std::fprintf(f, "%s\n", call.c_str());
            std::fclose(f);
        }
    }
    recorded.push_back(std::move(call));
}

int result(std::string_view op, int fallback)
{
    const auto value = lookup(op);
    return value ? std::atoi(value->c_str()) : fallback;
}

std::optional<std::string> text(std::string_view op) { return lookup(std::string(op) + ".text"); }

void fill_buffer(std::string_view op, char *buf, std::string_view fallback)
{
    const std::string value = text(op).value_or(std::string(fallback));
    // Up to the 50 bytes the programs hand over, with no terminator added:
    // a 50-byte text leaves the buffer unterminated, as a faulty library might.
    std::memcpy(buf, value.data(), value.size() < 50 ? value.size() : 50);
}

} // namespace board_double
