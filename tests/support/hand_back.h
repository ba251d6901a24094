// The check that a program has handed the user's terminal back: the modes it had before
// (echo, line editing, signal keys), the terminal's own colours, a visible cursor, and
// the console's last bytes saying so; and the screen as the program left it.
#pragma once

#include <gtest/gtest.h>
#include <termios.h>

#include <chrono>
#include <string>
#include <string_view>
#include <thread>

#include "tests/support/pty_harness.h"

namespace pty_testing {

// The bytes the console ends with on every way out that still has a terminal: default
// colours, a visible cursor, and xterm's Alt key sending its eight-bit form again.
inline constexpr std::string_view kHandBack = "\x1b[0m\x1b[?25h\x1b[?1036l";
// What the console asks first, once raw mode is on: Alt+key as Esc + key.
inline constexpr std::string_view kAltSendsEscape = "\x1b[?1036h";
// Then, before its first screen, who the terminal is: XTVERSION, DA2, and DA1 last.
inline constexpr std::string_view kStartQuery = "\x1b[>0q\x1b[>c\x1b[c";

inline bool is_raw(const termios& modes) { return (modes.c_lflag & (ECHO | ICANON | ISIG)) == 0; }

// Waits, reading nothing of what the program writes, until its terminal is in raw mode:
// it has sent the start's query (or is about to) and waits for the answers.
inline bool wait_raw_unread(const PtySession& s) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!is_raw(s.modes()) && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  return is_raw(s.modes());
}

// A terminal that answers the start's query at once and then reads nothing: the answer
// typed as the terminal would send it, once the program waits for it.
inline bool answer_start_unread(PtySession& s, std::string_view answer = "\x1b[?1;2c") {
  if (!wait_raw_unread(s)) return false;
  s.type(answer);
  return true;
}

inline std::string last_bytes(std::string_view raw) {
  return escape_bytes(raw.substr(raw.size() > 80 ? raw.size() - 80 : 0));
}

// The terminal's modes are the ones it had before the program started.
inline void expect_modes_given_back(const PtySession& s) {
  const termios& before = s.modes_at_start();
  const termios after = s.modes();
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  for (const int key : {VINTR, VQUIT, VERASE, VKILL, VEOF, VSUSP, VSTART, VSTOP, VMIN, VTIME}) {
    EXPECT_EQ(after.c_cc[key], before.c_cc[key]) << "c_cc[" << key << "]";
  }
}

inline void expect_handed_back(const PtySession& s) {
  expect_modes_given_back(s);
  EXPECT_TRUE(s.raw().starts_with(kAltSendsEscape)) << escape_bytes(s.raw().substr(0, 40));
  EXPECT_TRUE(s.raw().ends_with(kHandBack)) << last_bytes(s.raw());
  EXPECT_EQ(s.pen().fg, kDefaultColor);
  EXPECT_EQ(s.pen().bg, kDefaultColor);
  EXPECT_FALSE(s.pen().blink);
  EXPECT_TRUE(s.cursor_visible());
}

// The screen as the program left it: what it sent up to its hand-back, replayed on a
// fresh emulator of the session's size. Keys typed after the hand-back are echoed by
// the terminal itself, and what they show is not the program's doing.
struct LeftScreen : Snapshot {
  bool handed_back = false;  // the hand-back bytes were sent at all
};

inline LeftScreen screen_left_by(const PtySession& s) {
  const std::size_t end = s.raw().find(kHandBack);
  LeftScreen left;
  left.handed_back = end != std::string::npos;
  static_cast<Snapshot&>(left) =
      replay(std::string_view(s.raw()).substr(0, end), s.cols(), s.rows());
  return left;
}

}  // namespace pty_testing
