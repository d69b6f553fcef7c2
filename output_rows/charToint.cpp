// Place-value conversion of a text to an int, with no check of its characters.
#include "charToint.h"

#include <cstdint>
#include <cstring>

// Each byte, taken as signed 8-bit, counts (byte - 48) at its decimal place.
// The sum is built from the last byte towards the first in unsigned 32-bit
// arithmetic, so it is exact whenever the result fits an int and wraps cleanly
// (no overflow) for texts whose value leaves the int range, however long.
int charToint(const char *text)
{
    const std::size_t n = std::strlen(text);
    std::uint32_t place = 1;
    std::uint32_t sum = 0;
    for (std::size_t k = n; k-- > 0;) {
        const auto digit = static_cast<std::int32_t>(static_cast<std::int8_t>(text[k])) - 48;
        sum += static_cast<std::uint32_t>(digit) * place;
        place *= 10u;
    }
    return static_cast<int>(static_cast<std::int32_t>(sum));
}
