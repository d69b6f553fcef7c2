// Output names, group names and levels on the command line, resolved against a
// program's table of outputs. An entry of such a table has at least
//   name     the output's name ("usb3", "vcc12-1")
//   group    the name of its group ("usb", "vcc12")
//   in_all   whether the group name "all" takes it
// Names, group names and level words are taken in any case, as people write
// them: the window shows "USB1" and "HI".
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "failure.h"
#include "level_words.h"
#include "report.h"

namespace ctl {

inline constexpr std::string_view kAllGroup = "all";

using qm::kLevelWords;
using qm::level_words_text;
using qm::LevelWord;

// Whether two names are the same but for the case of their ASCII letters.
bool same_name(std::string_view a, std::string_view b);

std::optional<int> level_from_word(std::string_view word);
int parse_level(std::string_view word, std::string_view for_name);
std::string_view level_word(int level);
// The usage text's "Levels:" paragraph, wrapped at 80 columns.
std::string levels_usage();

// A table's names as it lists them, group by group.
struct NameGroup {
    std::string_view group;
    std::vector<std::string_view> names;
};

template <class Entry>
std::vector<NameGroup> name_groups(std::span<const Entry> table)
{
    std::vector<NameGroup> groups;
    for (const Entry &e : table) {
        if (groups.empty() || groups.back().group != e.group)
            groups.push_back({e.group, {}});
        groups.back().names.push_back(e.name);
    }
    return groups;
}

// "usb1..usb7, vcc12-1..vcc12-3, vcc24-1, vcc24-2, gpio0..gpio7; groups usb,
// vcc12, vcc24, gpio, all (the twelve outputs)": the names an unknown one is
// told, a group of more than two as a range; about_all, if any, says what
// "all" takes.
std::string known_names(const std::vector<NameGroup> &groups, std::string_view about_all);
// The same as the usage's paragraph: "Names: ...; groups usb, ..., and all
// (about_all)." wrapped at 80 columns.
std::string names_paragraph(const std::vector<NameGroup> &groups, std::string_view about_all);

struct Assignment {
    std::size_t output; // index into the table
    int level;
};

namespace detail {
[[noreturn]] void unknown_name(std::string_view name, std::string_view known);
[[noreturn]] void named_twice(std::string_view name);
} // namespace detail

// Appends the outputs that a name or a group name stands for; unknown names are
// a usage error that lists the known ones.
template <class Entry>
void add_named(std::span<const Entry> table, std::string_view word, bool groups, std::string_view known,
               std::vector<std::size_t> &out)
{
    const std::size_t before = out.size();
    for (std::size_t i = 0; i < table.size(); ++i) {
        const Entry &e = table[i];
        if (same_name(e.name, word) ||
            (groups && (same_name(e.group, word) || (same_name(word, kAllGroup) && e.in_all))))
            out.push_back(i);
    }
    if (out.size() == before)
        detail::unknown_name(word, known);
}

// The outputs of a list of names and groups, each at most once.
template <class Entry>
std::vector<std::size_t> resolve_names(std::span<const Entry> table, std::span<const std::string> words, bool groups,
                                       std::string_view known)
{
    std::vector<std::size_t> out;
    for (const std::string &word : words) {
        if (word.empty())
            usage_error("an empty output name");
        add_named(table, word, groups, known, out);
    }
    std::vector<bool> seen(table.size());
    for (std::size_t i : out) {
        if (seen[i])
            detail::named_twice(table[i].name);
        seen[i] = true;
    }
    return out;
}

// NAME=LEVEL words, each output at most once.
template <class Entry>
std::vector<Assignment> resolve_assignments(std::span<const Entry> table, std::span<const std::string> words,
                                            bool groups, std::string_view known)
{
    std::vector<Assignment> out;
    std::vector<bool> seen(table.size());
    for (const std::string &word : words) {
        const std::size_t eq = word.find('=');
        if (eq == std::string::npos)
            usage_error(in_quotes(word) + " is not NAME=LEVEL");
        const std::string_view name = std::string_view(word).substr(0, eq);
        if (name.empty())
            usage_error(in_quotes(word) + " names no output");
        std::vector<std::size_t> outputs;
        add_named(table, name, groups, known, outputs);
        const int level = parse_level(std::string_view(word).substr(eq + 1), name);
        for (std::size_t i : outputs) {
            if (seen[i])
                detail::named_twice(table[i].name);
            seen[i] = true;
            out.push_back({i, level});
        }
    }
    return out;
}

} // namespace ctl
