// What a test record says of the test it belongs to: the unit under test, the
// station, the operator (each from its option, else QM_UNIT, QM_STATION,
// QM_OPERATOR) and the test id that groups the records of several runs into
// one test (--test-id, else QM_TEST_ID, else a fresh one for this run).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "command_line.h"

namespace ctl {

// The longest unit, station or operator text, in bytes.
inline constexpr std::size_t kFieldBytes = 128;
// The longest test id; it is made of ASCII letters, digits and these.
inline constexpr std::size_t kTestIdBytes = 64;
inline constexpr std::string_view kTestIdPunctuation = "._:-";

// Where each field comes from: its option, else its variable (qmboard's
// plugin takes the same variables).
struct IdentitySource {
    const char *field;
    const char *option;
    const char *variable;
};
inline constexpr IdentitySource kIdentitySources[] = {
    {"unit", "unit", "QM_UNIT"},
    {"station", "station", "QM_STATION"},
    {"operator", "operator", "QM_OPERATOR"},
    {"test_id", "test-id", "QM_TEST_ID"},
};

struct TestIdentity {
    std::optional<std::string> unit;
    std::optional<std::string> station;
    std::optional<std::string> operator_name;
    std::string test_id;
    bool test_id_made = false; // fresh, not given
};

// A usage error for a text that is too long, not UTF-8 or holds a control
// character, or for a test id of other characters.
TestIdentity test_identity(const CommandLine &line);

// 32 hexadecimal digits from the kernel's random source.
std::string fresh_test_id();

} // namespace ctl
