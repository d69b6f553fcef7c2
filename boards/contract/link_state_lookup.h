// Finding a board library's optional link-state operation: ours exports it,
// the maker's lacks it, and a program does without it then.
#pragma once

#include <string_view>

#include "qm_link_state.h"

namespace qm {

using LinkStateOperation = int (*)(qm_link_state *);

// The operation called name in the shared library that holds known (one of the
// board library's own operations, as the program's calls reach it), or null
// when that library has none. No other loaded object is looked in, so a
// library put in place of ours is asked, not ours beside it.
LinkStateOperation find_link_state(void (*known)(), std::string_view name);
// Any other optional operation of ours, looked up in the same way.
void *find_operation(void (*known)(), std::string_view name);

} // namespace qm
