// Checks on a line's terminal settings and on what a library wrote to stderr,
// shared by both libraries' line tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <termios.h>

namespace qm::test {

inline termios settings_of(int fd)
{
    termios t{};
    ::tcgetattr(fd, &t);
    return t;
}

// HUPCL is left off on purpose (see the serial line); the rest comes back.
inline void expect_same_settings(const termios &a, const termios &b)
{
    EXPECT_EQ(a.c_iflag, b.c_iflag);
    EXPECT_EQ(a.c_oflag, b.c_oflag);
    EXPECT_EQ(a.c_lflag, b.c_lflag);
    EXPECT_EQ(a.c_cflag & ~tcflag_t(HUPCL), b.c_cflag & ~tcflag_t(HUPCL));
    EXPECT_EQ(::cfgetospeed(&a), ::cfgetospeed(&b));
}

inline int count_lines(const std::string &text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

} // namespace qm::test
