// The answer allowance: milliseconds a user adds to every answer's wait for
// what lies between the board and us beyond the wire (a relay, a slow or
// remote line), set as <BOARD>_ANSWER_MS or by the program.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "contract_types.h"

namespace qm::proto {

using qm::kMaxAnswerMs;

// The text as a whole number of milliseconds from 0 to kMaxAnswerMs, or nothing.
std::optional<unsigned> parse_answer_ms(std::string_view text);

// The setting's name for the board of this HELLO id: "QM5810_ANSWER_MS".
std::string answer_setting_name(uint8_t board_id);

// What is wrong with a setting's text, for a user: one line.
std::string answer_setting_error(std::string_view name, std::string_view text);

} // namespace qm::proto
