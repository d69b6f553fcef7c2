// What our board library says about the device on the port: a failed open or
// firmware read names a board of the other kind, or nothing of ours, and the
// link state tells whether a call reached a board that was there.
#pragma once

#include <optional>
#include <string>

#include "link_state_lookup.h"

namespace ctl {

enum class Answerer {
    Unknown,    // nothing answered, or the library does not say
    OtherBoard, // a board of the other kind
    NotABoard,  // something that is no board of ours
};

// result: what the operation gave; link_state: the library's link-state
// operation (qm::find_link_state), null with the maker's library. Only a
// library that has it gives these values; with any other the answer is Unknown.
Answerer answerer(int result, qm::LinkStateOperation link_state);

// The link state around one call. A call that failed, or gave a value that
// stands for "no reading", did not reach a board that was there when the
// state after it is not connected or counts one more failed operation. A
// library without the operation cannot tell: every call is taken as answered.
class CallWatch {
public:
    explicit CallWatch(qm::LinkStateOperation link_state);
    // After the call: "is gone" or "does not answer" when the board was away;
    // empty when it was there, or when that cannot be told.
    std::string away() const;

private:
    qm::LinkStateOperation link_state_;
    std::optional<qm_link_state> before_;
};

} // namespace ctl
