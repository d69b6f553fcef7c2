// Finding the QM5810 board's USB-to-serial adapter: a named device first,
// then the usual places, never a path longer than the program can take.
#pragma once

#include <string>

#include "qm5810_contract.h"

namespace qm::qm5810 {

struct SearchPlaces {
    std::string by_id = "/dev/serial/by-id";
    std::string dev = "/dev";
};

// named: the value of QM5810_DEVICE, or null. Gives "" when nothing fits;
// note then (or when a long name was shortened) holds one line for the user.
std::string find_device(const char *named, const SearchPlaces &places, std::string &note);

} // namespace qm::qm5810
