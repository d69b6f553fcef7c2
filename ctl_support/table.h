// Aligned text tables on standard output: columns padded to their widest cell,
// two spaces apart; numbers can be set to the right.
#pragma once

#include <string>
#include <vector>

namespace ctl {

using Row = std::vector<std::string>;

// right[i]: column i is aligned to the right. The last column is never padded.
void print_table(const std::vector<Row> &rows, const std::vector<bool> &right = {});

} // namespace ctl
