// What a failed result of our board library says about the device.
#include "board_answer.h"

#include <dlfcn.h>
#include <string>

#include "contract_types.h"

namespace ctl {

Answerer answerer(int result, std::string_view link_state_operation)
{
    if (result != qm::kOtherBoard && result != qm::kNotABoard)
        return Answerer::Unknown;
    if (!::dlsym(RTLD_DEFAULT, std::string(link_state_operation).c_str()))
        return Answerer::Unknown;
    return result == qm::kOtherBoard ? Answerer::OtherBoard : Answerer::NotABoard;
}

} // namespace ctl
