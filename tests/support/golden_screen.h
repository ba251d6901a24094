// A whole expected screen written as texts at their places, and the check of every cell
// of a session against it: glyphs row by row, colours cell by cell.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "tests/support/pty_harness.h"

namespace pty_testing {

struct Colours {
  int fg;
  int bg;
};

// Texts placed on one row: column -> text.
using Row = std::map<int, std::string>;
// A whole screen: row number -> its texts; rows not given are blank.
using Screen = std::map<int, Row>;

// Columns a UTF-8 text takes: one per glyph.
inline int width(const std::string& text) {
  int columns = 0;
  for (const char ch : text) {
    if ((static_cast<unsigned char>(ch) & 0xC0) != 0x80) ++columns;
  }
  return columns;
}

// A row as PtySession::row reads it: blanks up to each text, trailing blanks dropped.
inline std::string layout(const Row& texts) {
  std::string line;
  int column = 1;
  for (const auto& [x, text] : texts) {
    if (text.empty()) continue;
    line.append(static_cast<std::size_t>(x - column), ' ');
    line += text;
    column = x + width(text);
  }
  return line;
}

// Every cell of the screen: its glyph from `golden`, its colours `colours` except where
// `other` says otherwise, and no blink. One failure per row at most, so that a wrong
// screen stays readable.
inline void expect_screen(const PtySession& s, const Screen& golden, Colours colours,
                          const std::map<std::pair<int, int>, Colours>& other = {}) {
  for (int y = 1; y <= 25; ++y) {
    const auto row = golden.find(y);
    EXPECT_EQ(s.row(y), row == golden.end() ? "" : layout(row->second)) << "row " << y;
    for (int x = 1; x <= 80; ++x) {
      const auto special = other.find({x, y});
      const Colours want = special == other.end() ? colours : special->second;
      const Cell cell = s.cell(x, y);
      if (cell.fg != want.fg || cell.bg != want.bg || cell.blink) {
        ADD_FAILURE() << "cell (" << x << ", " << y << ") has fg " << cell.fg << " bg " << cell.bg
                      << (cell.blink ? " blinking" : "") << ", expected fg " << want.fg << " bg "
                      << want.bg << "\n"
                      << s.screen_text();
        break;
      }
    }
  }
}

// Types `keys` at a menu and waits until it has cleared the screen exactly `redraws`
// more times and is waiting again: a key that is no item redraws the menu once per code.
inline void type_and_expect_redraws(PtySession& s, std::string_view keys, std::size_t redraws) {
  const std::size_t clears = s.count("\033[2J");
  s.type(keys);
  ASSERT_TRUE(
      s.wait_until([&] { return s.count("\033[2J") >= clears + redraws; }, "the menu redrawn"));
  ASSERT_TRUE(s.wait_idle());
  EXPECT_EQ(s.count("\033[2J"), clears + redraws);
}

}  // namespace pty_testing
