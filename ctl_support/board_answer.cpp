// What our board library's results and link state say about the device.
#include "board_answer.h"

#include "contract_types.h"

namespace ctl {

static std::optional<qm_link_state> read_link_state(qm::LinkStateOperation link_state)
{
    qm_link_state state{};
    if (link_state == nullptr || link_state(&state) != 0)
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
    constexpr int kConnected = 1, kGone = 2;
    if (after->state == kGone)
        return "is gone";
    if (after->state != kConnected || after->failed != before_->failed)
        return "does not answer";
    return "";
}

} // namespace ctl
