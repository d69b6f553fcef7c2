// One table of a board's absences, run against either library: hung up and
// back after 5 s, back but silent for 10 s, a board of the other kind at its
// path meanwhile, back with 3 corrupt answers, gone and back silent twice more.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "qm_link_state.h"

namespace qm::test {

struct LibraryUnderTest {
    const char *emulator;       // its board's emulator program
    const char *other_emulator; // the other kind's
    const char *prefix;         // of its stderr lines, "libQM5810"
    const char *other_name;     // the other kind, as its lines name it
    const char *own_name;
    const char *hello;       // how its emulator logs a HELLO
    const char *other_hello; // how the other's does
    std::function<bool(const std::string &path)> open;
    std::function<bool()> call; // one operation: true when the board answered it
    int (*link_state)(qm_link_state *);
    std::function<void()> close;
    std::function<std::string()> firmware; // its firmware text, "" when the read failed
    std::string_view firmware_read;        // how its emulator logs that read
};

// Calls every 50 ms through each absence, as a blinking row or a poll does: at
// most three lines for it, the link's states in order, HELLO at most once a
// second while it is back but silent, the other kind asked only once, and the
// states entered again counted on the line of the return.
void expect_each_absence_in_three_lines(const LibraryUnderTest &library);

// Board A's link removed and, a second later, pointed at board B of the same
// kind with another firmware text: B is refused in one line naming both texts,
// asked nothing but HELLO and the firmware read, and A is taken back at its
// return.
void expect_a_swapped_board_refused(const LibraryUnderTest &library);

} // namespace qm::test
