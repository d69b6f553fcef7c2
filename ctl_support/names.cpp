// Levels on the command line, and the usage errors of output names.
#include "names.h"

namespace ctl {

// Matches level words without regard to case and words the messages and help paragraphs about
// levels, output names and groups. The name texts share the same small builders, so the error for
// an unknown output and the usage text describe the groups alike. Only A to Z are folded, whatever
// the locale.
static char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_name(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i]))
            return false;
    return true;
}

// Gives nothing for an unknown word and leaves the error to the caller; parse_level turns that
// into a usage error.
std::optional<int> level_from_word(std::string_view word)
{
    for (const auto &[text, level] : kLevelWords)
        if (same_name(text, word))
            return level;
    return std::nullopt;
}

// Needs no return at the end, because usage_error throws.
int parse_level(std::string_view word, std::string_view for_name)
{
    if (const auto level = level_from_word(word))
        return *level;
    usage_error(std::string(for_name) + ": " + in_quotes(word) + " is not a level (" + level_words_text() + ")");
}

// Any level other than 0 reads as "hi".
std::string_view level_word(int level) { return level ? "hi" : "lo"; }

// A paragraph of the usage text, wrapped at 80 columns.
static std::string wrapped(const std::string &text)
{
    std::string out;
    std::size_t column = 0;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find(' ', at);
        if (end == std::string::npos)
            end = text.size();
        const std::size_t length = end - at;
        // The 1 is the space before the word: at column 75 a word of 4 letters just fills the 80,
        // and one of 5 starts a new line. A word longer than 80 is never split.
        if (column > 0 && column + 1 + length > 80) {
            out += '\n';
            column = 0;
        } else if (column > 0) {
            out += ' ';
            ++column;
        }
        out.append(text, at, length);
        column += length;
        // Steps over the space; after the last word this passes the end of the text and stops the
        // loop.
        at = end + 1;
    }
    return out + "\n";
}

std::string levels_usage()
{
    return wrapped("Levels: " + level_words_text() + "; names and groups too are taken in any case.");
}

static std::string name_ranges(const std::vector<NameGroup> &groups)
{
    std::string text;
    for (const NameGroup &g : groups) {
        // Three or more names shrink to first..last, so r1, r2, r3 reads r1..r3. This relies on
        // the group listing its names in running order. One or two names are written out.
        if (g.names.size() > 2) {
            text.append(text.empty() ? "" : ", ").append(g.names.front()).append("..").append(g.names.back());
            continue;
        }
        for (std::string_view name : g.names)
            text.append(text.empty() ? "" : ", ").append(name);
    }
    return text;
}

// The group of all outputs is not in the list and is added last, after a joint the caller picks.
static std::string group_list(const std::vector<NameGroup> &groups, std::string_view before_all)
{
    std::string text;
    for (const NameGroup &g : groups)
        text.append(text.empty() ? "" : ", ").append(g.group);
    return text.append(before_all).append(kAllGroup);
}

static std::string about(std::string_view about_all)
{
    // Brings its own leading space, so an empty note leaves no gap.
    return about_all.empty() ? std::string() : " (" + std::string(about_all) + ")";
}

std::string known_names(const std::vector<NameGroup> &groups, std::string_view about_all)
{
    return name_ranges(groups) + "; groups " + group_list(groups, ", ") + about(about_all);
}

std::string names_paragraph(const std::vector<NameGroup> &groups, std::string_view about_all)
{
    // The comma before "and" appears only with two or more groups ahead of it.
    return wrapped("Names: " + name_ranges(groups) + "; groups " +
                   group_list(groups, groups.size() > 1 ? ", and " : " and ") + about(about_all) + ".");
}

namespace detail {

void unknown_name(std::string_view name, std::string_view known)
{
    usage_error("unknown output " + in_quotes(name) + " (known: " + std::string(known) + ")");
}

void named_twice(std::string_view name) { usage_error(std::string(name) + " is named twice"); }

} // namespace detail

} // namespace ctl
