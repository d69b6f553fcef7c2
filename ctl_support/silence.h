// A board that has stopped answering: nothing answered for kBoardLostAfter,
// over at least three tries in a row. Blink, watch and wait end on it.
#pragma once

#include "clock.h"

namespace ctl {

inline constexpr Nanos kBoardLostAfter = 2 * kSecond;

class Silence {
public:
    // After each try (a period's switches, a read): whether anything answered.
    // True once the board has stopped answering.
    bool lost(bool answered)
    {
        if (answered) {
            since = -1;
            tries = 0;
            return false;
        }
        if (since < 0)
            since = monotonic_now();
        return ++tries >= 3 && monotonic_now() - since >= kBoardLostAfter;
    }

private:
    Nanos since = -1;
    int tries = 0;
};

} // namespace ctl
