// What our board library says about the device on the port: a failed open or
// firmware read names a board of the other kind, or nothing of ours, and the
// link state tells whether a call reached a board that was there.
#pragma once

#include <optional>
#include <string>

#include <vector>

#include "command_line.h"
#include "json.h"
#include "link_state_lookup.h"
#include "table.h"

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
    // After the call: "is gone", "does not answer", or "is not the one that
    // left (another board (...))" when the board was away; empty when it was
    // there, or when that cannot be told.
    std::string away() const;

private:
    qm::LinkStateOperation link_state_;
    std::optional<qm_link_state> before_;
};

// A link state as the record, the results and qmboard name it.
constexpr const char *link_state_name(int state)
{
    switch (state) {
    case QM_LINK_CLOSED: return "closed";
    case QM_LINK_CONNECTED: return "connected";
    case QM_LINK_GONE: return "gone";
    case QM_LINK_NOT_ANSWERING: return "not answering";
    }
    return "unknown";
}

// The tool's link-state operation, once it is known: null with a library that lacks it.
void set_link_state_operation(qm::LinkStateOperation link_state);

// What the link says of the line, for a result and the record: nothing with a
// library that does not say.
struct LinkFigures {
    long long repeated = 0;   // requests sent once more, their answer lost or damaged
    long long answer_ms = 0;  // the answer allowance in force
    long long latency_ms = 0; // the adapter's latency timer, allowed for too
    int state = QM_LINK_CLOSED;
    unsigned changes = 0; // a new value is a new state
    long long away_ms = 0;
};
std::optional<LinkFigures> link_figures();
// info's answer_ms and latency_ms, in the result and as rows of its table.
void show_link_figures(Json &json, std::vector<Row> &rows);

// --answer-ms, else the setting (e.g. QM5810_ANSWER_MS), checked (a usage
// error when bad) and handed to the library's operation of that name before
// the open; with a library that lacks it, a given allowance is said to be ignored.
void apply_answer_allowance(const CommandLine &line, const char *setting, void (*known)(), std::string_view op);

} // namespace ctl
