// Reading a network device name, with a message for each way it can be wrong.
#include "net_address.h"

#include <algorithm>
#include <cctype>

#include "serial_line.h"

namespace qm::net {

namespace {

// Turns a network device name into an Address, or into a message about the first fault found.
// parse_address settles the scheme, reads the settings after the '?', and then splits what is left
// into host and port. The parts are views into the caller's name, and host and port are copied out
// only once both have passed.
constexpr const char *kForms = "tcp://HOST:PORT, socket://HOST:PORT or rfc2217://HOST:PORT";

std::string lower(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

bool all_digits(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

// A number of at most `max`, digits only (no sign, no space, no unit).
std::optional<unsigned long> number(std::string_view text, unsigned long max)
{
    // Nine digits reach at most 999999999, which fits a 32-bit unsigned long, so the sum cannot
    // overflow before it is compared with max. Leading zeros count towards the nine.
    if (!all_digits(text) || text.size() > 9)
        return std::nullopt;
    unsigned long n = 0;
    for (const char c : text)
        n = n * 10 + static_cast<unsigned long>(c - '0');
    if (n > max)
        return std::nullopt;
    return n;
}

bool settings(std::string_view query, Address &out, std::string &fault)
{
    // Each turn takes one item off the front, so a repeated setting ends with its last value:
    // "answer_ms=5&answer_ms=20" leaves 20. An empty query passes, but an empty item before an '&'
    // is an unknown setting.
    while (!query.empty()) {
        const auto amp = query.find('&');
        const std::string_view item = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
        const auto eq = item.find('=');
        const std::string_view key = item.substr(0, eq);
        // A key without '=' gets an empty value, which number refuses because it has no digits.
        const std::string_view value = eq == std::string_view::npos ? std::string_view{} : item.substr(eq + 1);
        if (key != "answer_ms") {
            fault = "unknown setting '" + std::string(key) + "' (the one taken is answer_ms=MS)";
            return false;
        }
        const auto ms = number(value, kMaxAnswerMs);
        if (!ms) {
            fault = "answer_ms takes a whole number of milliseconds from 0 to " + std::to_string(kMaxAnswerMs) +
                    ", not '" + std::string(value) + "'";
            return false;
        }
        out.answer_ms = static_cast<unsigned>(*ms);
    }
    return true;
}

} // namespace

bool has_scheme(std::string_view name)
{
    const auto colon = name.find("://");
    if (colon == std::string_view::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(name[0])))
        return false;
    return std::all_of(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(colon),
                       [](unsigned char c) { return std::isalnum(c) || c == '+' || c == '-' || c == '.'; });
}

bool parse_address(std::string_view name, Address &out, std::string &why)
{
    const std::string shown = serial::escaped(name);
    const auto fail = [&](const std::string &fault) {
        why = "cannot open " + shown + ": " + fault;
        return false;
    };
    // Nothing from an earlier parse stays in out. After a failure it may hold the scheme and
    // answer_ms of the refused name.
    out = {};
    if (!has_scheme(name))
        return fail(std::string("not a network device name; use ") + kForms);
    const auto sep = name.find("://");
    const std::string scheme = lower(name.substr(0, sep));
    if (scheme == "tcp" || scheme == "socket")
        out.scheme = Scheme::Raw;
    else if (scheme == "rfc2217")
        out.scheme = Scheme::Rfc2217;
    else
        return fail("unknown scheme '" + serial::escaped(scheme) + "'; a network device is " + kForms);
    std::string_view rest = name.substr(sep + 3);
    // The settings are cut off first, so a slash or colon in them is not taken for part of the
    // host or port.
    const auto question = rest.find('?');
    std::string_view authority = rest.substr(0, question);
    if (question != std::string_view::npos) {
        std::string fault;
        if (!settings(rest.substr(question + 1), out, fault))
            return fail(fault);
    }
    if (const auto slash = authority.find('/'); slash != std::string_view::npos) {
        if (authority.substr(slash) != "/")
            return fail("unexpected '" + serial::escaped(authority.substr(slash)) + "' after the port; give " + kForms);
        authority = authority.substr(0, slash);
    }
    std::string_view host;
    std::string_view port;
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        if (close == std::string_view::npos)
            return fail("an IPv6 address in brackets lacks its ']'");
        // For "[::1]:4000" the host is "::1", after is ":4000" and the port is "4000".
        host = authority.substr(1, close - 1);
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty() && after.front() != ':')
            return fail("unexpected '" + serial::escaped(after) + "' after the address");
        port = after.empty() ? std::string_view{} : after.substr(1);
        if (after.empty())
            return fail("no port; give " + std::string(kForms));
    } else {
        const auto colon = authority.rfind(':');
        if (colon == std::string_view::npos)
            return fail("no port; give " + std::string(kForms));
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
        // The split was at the last colon, so "::1:4000" gives the host "::1" and the port "4000".
        // A colon still in the host marks an IPv6 address without brackets, and the message shows
        // the name with them.
        if (host.find(':') != std::string_view::npos)
            return fail("an IPv6 address goes in brackets: " + scheme + "://[" + serial::escaped(host) +
                        "]:" + serial::escaped(port));
    }
    if (host.empty())
        return fail("no host; give " + std::string(kForms));
    if (port.empty())
        return fail("no port; give " + std::string(kForms));
    // Text that is no number gets its own message. What fails below is all digits, including a
    // port too long for number to take.
    if (!all_digits(port))
        return fail("the port '" + serial::escaped(port) + "' is not a number");
    if (!number(port, 65535) || *number(port, 65535) == 0)
        return fail("the port " + serial::escaped(port) + " is out of range (1 to 65535)");
    out.host = std::string(host);
    // Writing the number back drops leading zeros, so "0080" becomes "80".
    out.port = std::to_string(*number(port, 65535));
    return true;
}

std::string host_port(const Address &address)
{
    // parse_address lets a colon into the host only from inside brackets, so a colon here is
    // enough to put them back.
    return address.host.find(':') != std::string::npos ? "[" + address.host + "]:" + address.port
                                                       : address.host + ":" + address.port;
}

} // namespace qm::net
