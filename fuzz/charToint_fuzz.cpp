// Fuzz target: charToint over any text a period entry can hold, checked against
// exact place-value arithmetic wherever the value fits an int.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "charToint.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    // An entry's text ends at its first zero byte.
    const std::string text(reinterpret_cast<const char *>(data), size);
    const std::string entry = text.substr(0, text.find('\0'));
    const int got = charToint(entry.c_str());

    // Each byte, as a signed 8-bit value, counts (byte - 48) at its decimal place;
    // 128-bit arithmetic holds the exact sum of texts up to 36 bytes.
    if (entry.size() > 36)
        return 0;
    __int128 exact = 0;
    for (char c : entry)
        exact = exact * 10 + (static_cast<int>(static_cast<signed char>(c)) - 48);
    if (exact >= INT32_MIN && exact <= INT32_MAX && got != static_cast<int>(exact))
        std::abort();
    return 0;
}
