// The emulated 80 x 25 screen drawn as an SVG picture: each cell's background and glyph in
// its exact PC colour, blinking text that blinks, and the cursor as the PC's underline.
#pragma once

#include <string>
#include <string_view>

#include "tests/support/emulator.h"

namespace screen_pictures {

using pty_testing::Snapshot;

// A blank screen in the start colours, light grey on black.
Snapshot blank_snapshot(int cols, int rows);

// One cell is 9 x 16 pixels, as on the PC's VGA text screen.
inline constexpr int kCellWidth = 9;
inline constexpr int kCellHeight = 16;

// `title` becomes the picture's <title>, which viewers show as its tooltip.
std::string to_svg(const Snapshot& screen, std::string_view title);

}  // namespace screen_pictures
