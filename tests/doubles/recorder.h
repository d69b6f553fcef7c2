// A recording board double: every library call is recorded with its arguments
// and answered with a scripted result. Tests in the same process use the
// board_double functions; a whole program under test is steered through the
// environment: QM_DOUBLE_LOG names a file that receives one line per call, and
// QM_DOUBLE_SCRIPT names a file of "key=value" lines, read afresh at each call
// (keys: an operation's name for its result, "<operation>.text" for the text
// it leaves in a buffer or gives back, "search_USB_Device.null=1" for a null path).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace board_double {

std::vector<std::string> calls();
void reset();
void set_result(std::string_view op, int value);
void set_text(std::string_view op, std::string text);

// Used by the doubles' operations.
void record(std::string call);
int result(std::string_view op, int fallback);
std::optional<std::string> text(std::string_view op);
void fill_buffer(std::string_view op, char *buf, std::string_view fallback);

} // namespace board_double
