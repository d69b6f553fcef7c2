// What our board library's results and link state say about the device.
#include "board_answer.h"

#include "contract_types.h"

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
    if (after->state != QM_LINK_CONNECTED || after->failed != before_->failed)
        return "does not answer";
    return "";
}

} // namespace ctl
