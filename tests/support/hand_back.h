// The check that a program has handed the user's terminal back: the modes it had before
// (echo, line editing, signal keys), the terminal's own colours, a visible cursor, and
// the console's last bytes saying so.
#pragma once

#include <gtest/gtest.h>
#include <termios.h>

#include <string>
#include <string_view>

#include "tests/support/pty_harness.h"

namespace pty_testing {

// The bytes the console ends with on every way out that still has a terminal.
inline constexpr std::string_view kHandBack = "\x1b[0m\x1b[?25h";

inline bool is_raw(const termios& modes) { return (modes.c_lflag & (ECHO | ICANON | ISIG)) == 0; }

inline std::string last_bytes(std::string_view raw) {
  return escape_bytes(raw.substr(raw.size() > 80 ? raw.size() - 80 : 0));
}

inline void expect_handed_back(const PtySession& s) {
  const termios& before = s.modes_at_start();
  const termios after = s.modes();
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  for (const int key : {VINTR, VQUIT, VERASE, VKILL, VEOF, VSUSP, VSTART, VSTOP, VMIN, VTIME}) {
    EXPECT_EQ(after.c_cc[key], before.c_cc[key]) << "c_cc[" << key << "]";
  }
  EXPECT_TRUE(s.raw().ends_with(kHandBack)) << last_bytes(s.raw());
  EXPECT_EQ(s.pen().fg, kDefaultColor);
  EXPECT_EQ(s.pen().bg, kDefaultColor);
  EXPECT_FALSE(s.pen().blink);
  EXPECT_TRUE(s.cursor_visible());
}

}  // namespace pty_testing
