// A board that has stopped answering: nothing answered for kBoardLostAfter,
// over at least three tries in a row, counted from the board's last return, so
// that the time a device was away does not count as its silence. A device that
// is gone (unplugged) is waited for up to kBoardGoneAfter. Blink, watch and
// wait end on either.
#pragma once

#include "board_answer.h"
#include "clock.h"

namespace ctl {

inline constexpr Nanos kBoardLostAfter = 2 * kSecond;
inline constexpr Nanos kBoardGoneAfter = 5 * kSecond;

class Silence {
public:
    // After each try (a period's switches, a read): whether anything answered.
    // True once the board has stopped answering, or has been gone too long.
    bool lost(bool answered)
    {
        if (answered) {
            since = gone_since = -1;
            tries = 0;
            return false;
        }
        const Nanos now = monotonic_now();
        // Only our library says where the device is; with any other, silence is all there is.
        if (const auto link = link_figures()) {
            if (link->state == QM_LINK_GONE) {
                if (gone_since < 0)
                    gone_since = now;
                since = -1;
                tries = 0;
                return now - gone_since >= kBoardGoneAfter;
            }
            gone_since = -1;
            if (link->changes != changes) {
                // Back, or fallen silent: its silence starts now.
                changes = link->changes;
                since = -1;
                tries = 0;
            }
        }
        if (since < 0)
            since = now;
        return ++tries >= 3 && now - since >= kBoardLostAfter;
    }

private:
    Nanos since = -1;
    Nanos gone_since = -1;
    unsigned changes = 0;
    int tries = 0;
};

} // namespace ctl
