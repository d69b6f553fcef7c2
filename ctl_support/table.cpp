// Aligned text tables on standard output.
#include "table.h"

#include <algorithm>

#include "standard_output.h"

namespace ctl {

// Width on a terminal: one column per character, not per byte.
static std::size_t width(const std::string &text)
{
    // A UTF-8 continuation byte has the form 10xxxxxx, so masking it with 0xC0 gives 0x80 and it
    // is not counted: "é" is two bytes but one column.
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

void print_table(const std::vector<Row> &rows, const std::vector<bool> &right)
{
    std::vector<std::size_t> widths;
    for (const Row &row : rows) {
        // Rows may differ in length. The list only grows, and a new column starts at 0.
        widths.resize(std::max(widths.size(), row.size()));
        for (std::size_t i = 0; i < row.size(); ++i)
            widths[i] = std::max(widths[i], width(row[i]));
    }
    std::string text;
    for (const Row &row : rows) {
        std::string line;
        for (std::size_t i = 0; i < row.size(); ++i) {
            const bool last = i + 1 == row.size();
            const std::string pad(widths[i] - width(row[i]), ' ');
            const bool to_right = i < right.size() && right[i];
            if (to_right)
                line += pad + row[i];
            else
                line += last ? row[i] : row[i] + pad;
            if (!last)
                line += "  ";
        }
        // Strips the padding left by empty cells at the end. For a line of blanks only,
        // find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole line goes.
        line.erase(line.find_last_not_of(' ') + 1);
        text += line + "\n";
    }
    write_stdout(text);
}

} // namespace ctl
