// What our board library's results and link state say about the device.
#include "board_answer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>

#include "contract_types.h"
#include "failure.h"
#include "numbers.h"

namespace ctl {

static std::optional<qm_link_state> read_link_state(qm::LinkStateOperation link_state)
{
    qm_link_state state;
    qm_link_state_prepare(&state);
    if (link_state == nullptr || link_state(&state) != QM_LINK_STATE_FILLED)
        return std::nullopt;
    return state;
}

Answerer answerer(int result, qm::LinkStateOperation link_state)
{
    if (result != qm::kOtherBoard && result != qm::kNotABoard)
        return Answerer::Unknown;
    if (link_state == nullptr)
        return Answerer::Unknown;
    return result == qm::kOtherBoard ? Answerer::OtherBoard : Answerer::NotABoard;
}

CallWatch::CallWatch(qm::LinkStateOperation link_state) : link_state_(link_state), before_(read_link_state(link_state))
{
}

std::string CallWatch::away() const
{
    const auto after = read_link_state(link_state_);
    if (!before_ || !after)
        return "";
    // The failed count starts again when the board leaves, so it is compared
    // only while the board is there.
    if (after->state == QM_LINK_GONE)
        return "is gone";
    if (after->state == QM_LINK_NOT_ANSWERING && after->refused[0] != '\0')
        return "is not the one that left (" +
               std::string(after->refused, strnlen(after->refused, sizeof after->refused)) + ")";
    if (after->state != QM_LINK_CONNECTED || after->failed != before_->failed)
        return "does not answer";
    return "";
}

static qm::LinkStateOperation &tool_link_state()
{
    static qm::LinkStateOperation operation = nullptr;
    return operation;
}

void set_link_state_operation(qm::LinkStateOperation link_state) { tool_link_state() = link_state; }

// Set once a board was opened: before, there is nothing the link could say of it.
static bool &opened_once()
{
    static bool opened = false;
    return opened;
}

std::optional<LinkFigures> link_figures()
{
    if (!opened_once())
        return std::nullopt;
    const auto state = read_link_state(tool_link_state());
    if (!state)
        return std::nullopt;
    return LinkFigures{state->repeated, state->answer_ms, state->latency_ms,
                       state->state,    state->changes,   state->away_ms};
}

void show_link_figures(Json &json, std::vector<Row> &rows)
{
    const auto link = link_figures();
    if (!link)
        return;
    json.key("answer_ms").value(link->answer_ms).key("latency_ms").value(link->latency_ms);
    // The table shows them only where they change the waits.
    if (link->answer_ms)
        rows.push_back({"answer_ms", std::to_string(link->answer_ms)});
    if (link->latency_ms)
        rows.push_back({"latency_ms", std::to_string(link->latency_ms)});
}

void apply_answer_allowance(const CommandLine &line, const char *setting, void (*known)(), std::string_view op)
{
    opened_once() = true;
    std::string text;
    std::string what = "--answer-ms";
    if (const auto given = line.value("answer-ms")) {
        text = *given;
    } else if (const char *env = std::getenv(setting); env && *env) {
        text = env;
        what = setting;
    } else {
        return;
    }
    const int ms = static_cast<int>(parse_whole(text, what, 0, qm::kMaxAnswerMs));
    using Allowance = int (*)(int);
    const auto allow = reinterpret_cast<Allowance>(qm::find_operation(known, op));
    if (allow == nullptr) {
        if (what != setting)
            std::fprintf(stderr, "%s: the board library has no answer allowance; --answer-ms is ignored\n",
                         program_invocation_short_name);
        return;
    }
    allow(ms);
}

} // namespace ctl
