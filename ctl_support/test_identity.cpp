// The unit, station, operator and test id of a record.
#include "test_identity.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/random.h>

#include "failure.h"
#include "plain_text.h"
#include "report.h"

namespace ctl {

namespace {

using Source = IdentitySource;

// The option's value, else the variable's; an empty variable is none.
std::optional<std::string> given(const CommandLine &line, const Source &source)
{
    // An option wins even when its text is empty, so field() can refuse it, while an empty
    // variable counts as not set.
    if (auto value = line.value(source.option))
        return value;
    const char *env = std::getenv(source.variable);
    if (env && *env)
        return std::string(env);
    return std::nullopt;
}

std::string origin(const CommandLine &line, const Source &source)
{
    // Follows the same precedence as given(), so a message names the place the refused text really
    // came from.
    return line.has(source.option) ? std::string("--") + source.option : std::string(source.variable);
}

std::optional<std::string> field(const CommandLine &line, const Source &source)
{
    std::optional<std::string> text = given(line, source);
    if (!text)
        return text;
    // Only an option can get here empty, since given() drops an empty variable; hence the message
    // names the option outright.
    if (text->empty())
        usage_error("--" + std::string(source.option) + ": an empty text");
    if (text->size() > kFieldBytes)
        usage_error(origin(line, source) + ": " + in_quotes(*text) + " is longer than " + std::to_string(kFieldBytes) +
                    " bytes");
    // Text that printable() would change is refused rather than altered, so the record holds
    // exactly what was given.
    if (printable(*text) != *text)
        usage_error(origin(line, source) + ": " + in_quotes(*text) +
                    " is not plain text (a control character, or not UTF-8)");
    return text;
}

bool id_character(char c)
{
    // Spelled out as ASCII ranges, so the locale has no say and the bytes of a non-ASCII letter
    // fail.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           kTestIdPunctuation.find(c) != std::string_view::npos;
}

} // namespace

std::string fresh_test_id()
{
    unsigned char bytes[16] = {};
    std::size_t done = 0;
    while (done < sizeof bytes) {
        // getrandom may give fewer bytes than asked for, or be interrupted by a signal. The loop
        // goes on from done in both cases, and any other error ends in a Failure.
        const ssize_t n = ::getrandom(bytes + done, sizeof bytes - done, 0);
        if (n > 0)
            done += static_cast<std::size_t>(n);
        else if (n < 0 && errno != EINTR)
            fail(ErrorKind::output, std::string("no random bytes for a test id: ") + std::strerror(errno));
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string id;
    for (unsigned char b : bytes) {
        // High half first: the byte 0xA7 becomes "a7", and 16 bytes make 32 digits.
        id += kHex[b >> 4];
        id += kHex[b & 15];
    }
    return id;
}

TestIdentity test_identity(const CommandLine &line)
{
    TestIdentity identity;
    // The indexes here and below rely on the order of kIdentitySources; reordering that table
    // would swap the fields.
    identity.unit = field(line, kIdentitySources[0]);
    identity.station = field(line, kIdentitySources[1]);
    identity.operator_name = field(line, kIdentitySources[2]);
    const Source &id_source = kIdentitySources[3];
    if (const auto id = given(line, id_source)) {
        // An empty --test-id is refused here, whereas an empty variable leads to a fresh id below.
        bool plain = !id->empty() && id->size() <= kTestIdBytes;
        for (char c : *id)
            plain = plain && id_character(c);
        if (!plain)
            usage_error(origin(line, id_source) + ": " + in_quotes(*id) + " is not a test id (1 to " +
                        std::to_string(kTestIdBytes) + " letters, digits, '.', '_', ':' or '-')");
        identity.test_id = *id;
    } else {
        identity.test_id = fresh_test_id();
        identity.test_id_made = true;
    }
    return identity;
}

} // namespace ctl
