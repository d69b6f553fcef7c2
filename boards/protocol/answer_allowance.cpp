// The answer allowance's setting, read as the libraries and the tools read it.
#include "answer_allowance.h"

#include <charconv>

#include "commands.h"
#include "serial_line.h"

namespace qm::proto {

std::optional<unsigned> parse_answer_ms(std::string_view text)
{
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value > kMaxAnswerMs)
        return std::nullopt;
    return value;
}

std::string answer_setting_name(uint8_t board_id)
{
    const char *board = board_name(board_id);
    return std::string(board ? board : "QM") + "_ANSWER_MS";
}

std::string answer_setting_error(std::string_view name, std::string_view text)
{
    // A setting is quoted back whole only while it is short.
    const std::string shown = text.size() > 40 ? std::string(text.substr(0, 40)) + "..." : std::string(text);
    return std::string(name) + "=\"" + serial::escaped(shown) + "\" is not a whole number of milliseconds from 0 to " +
           std::to_string(kMaxAnswerMs);
}

} // namespace qm::proto
