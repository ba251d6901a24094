// The emulated 80 x 25 screen drawn as an SVG picture: each cell's background and glyph in
// its exact PC colour, blinking text that blinks, and the cursor as the PC's underline.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tests/support/pty_harness.h"

namespace screen_pictures {

// What the screen holds at one moment, copied out of a session so that it can be drawn
// after the program has gone on or ended.
struct Snapshot {
  int cols = 0;
  int rows = 0;
  std::vector<pty_testing::Cell> cells;  // row by row, cols * rows
  pty_testing::Position cursor;
  bool cursor_visible = true;

  const pty_testing::Cell& at(int x, int y) const { return cells[(y - 1) * cols + (x - 1)]; }
  pty_testing::Cell& at(int x, int y) { return cells[(y - 1) * cols + (x - 1)]; }
};

Snapshot snapshot(const pty_testing::PtySession& session);

// A blank screen in the start colours, light grey on black.
Snapshot blank_snapshot(int cols, int rows);

// One cell is 9 x 16 pixels, as on the PC's VGA text screen.
inline constexpr int kCellWidth = 9;
inline constexpr int kCellHeight = 16;

// `title` becomes the picture's <title>, which viewers show as its tooltip.
std::string to_svg(const Snapshot& screen, std::string_view title);

}  // namespace screen_pictures
