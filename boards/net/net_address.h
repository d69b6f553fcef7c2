// Network device names: tcp://HOST:PORT (socket:// is the same) for a raw
// TCP port and rfc2217://HOST:PORT for a telnet port with RFC 2217 control,
// each with an optional ?answer_ms=MS.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qm::net {

enum class Scheme {
    Raw,     // tcp://, socket://: the bytes are the line's bytes
    Rfc2217, // rfc2217://: telnet, with the line's settings made on the exporter
};

struct Address {
    Scheme scheme = Scheme::Raw;
    std::string host; // an IPv6 address without its brackets
    std::string port; // digits, 1 to 65535
    // The answer allowance the name asks for, added to each request's answer wait.
    std::optional<unsigned> answer_ms;
};

// The largest ?answer_ms= taken: a longer wait is no network's round trip.
inline constexpr unsigned kMaxAnswerMs = 10000;

// A name of the form "word://...": never a device path, whether or not the
// word is a scheme we take.
bool has_scheme(std::string_view name);

// Reads a network device name. On failure gives false and why: "cannot open
// NAME: ..." with the fault and the forms that are taken.
bool parse_address(std::string_view name, Address &out, std::string &why);

// "HOST:PORT", with brackets around an IPv6 host.
std::string host_port(const Address &address);

} // namespace qm::net
