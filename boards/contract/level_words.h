// The words a level is written with, wherever a person writes one: the tools'
// command lines and step files, and qmboard (which reads them from the board
// facts). Taken in any case, as the window spells them ("HI", "USB1:HI").
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace qm {

struct LevelWord {
    std::string_view word;
    int level; // 1 high, 0 low
};

// High first, each level's short word first.
inline constexpr std::array<LevelWord, 10> kLevelWords{{
    {"hi", 1},
    {"high", 1},
    {"1", 1},
    {"on", 1},
    {"true", 1},
    {"lo", 0},
    {"low", 0},
    {"0", 0},
    {"off", 0},
    {"false", 0},
}};

// "hi, high, 1, on or true for high; lo, low, 0, off or false for low, in any
// case": what a usage text or error says of them.
inline std::string level_words_text()
{
    std::string text;
    for (int level : {1, 0}) {
        std::string_view last;
        std::string words;
        for (const LevelWord &w : kLevelWords) {
            if (w.level != level)
                continue;
            if (!last.empty())
                words.append(words.empty() ? "" : ", ").append(last);
            last = w.word;
        }
        text.append(text.empty() ? "" : "; ").append(words).append(" or ").append(last);
        text.append(level ? " for high" : " for low");
    }
    return text + ", in any case";
}

} // namespace qm
