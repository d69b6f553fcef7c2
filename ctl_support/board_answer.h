// What a failed open or firmware read says about the device on the port, for
// a board library of ours: a board of the other kind, or nothing of ours.
#pragma once

#include <string_view>

namespace ctl {

enum class Answerer {
    Unknown,    // nothing answered, or the library does not say
    OtherBoard, // a board of the other kind
    NotABoard,  // something that is no board of ours
};

// result: what the operation gave. Only a library that has the link-state
// operation (looked up by name with dlsym, as the maker's lacks it) gives these
// values; with any other library the answer is Unknown.
Answerer answerer(int result, std::string_view link_state_operation);

} // namespace ctl
