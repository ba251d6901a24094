// Whether a terminal emulator shows what the console's screen model holds: each cell's
// glyph, colours and blink and no other attribute, nothing outside the 80 x 25 screen, and
// the cursor where the model has it (kept inside a smaller window, as the renderer keeps
// it). Free of GoogleTest, for the unit tests and the fuzz targets alike.
#pragma once

#include <algorithm>
#include <optional>
#include <sstream>
#include <string>

#include "console/cp850.h"
#include "console/screen.h"
#include "tests/support/emulator.h"

namespace pty_testing {

// The first difference, said in words; nothing when the terminal shows the model.
inline std::optional<std::string> difference_from_model(const Emulator& terminal,
                                                        const console::Screen& model) {
  std::ostringstream why;
  for (int y = 1; y <= terminal.rows(); ++y) {
    for (int x = 1; x <= terminal.cols(); ++x) {
      const Cell got = terminal.cell(x, y);
      if (x > console::kColumns || y > console::kRows) {
        if (got.glyph == U' ') continue;
        why << "(" << x << ", " << y << ") is outside the screen and holds U+" << std::hex
            << std::uint32_t{got.glyph};
        return why.str();
      }
      const console::Cell& want = model.cell(x, y);
      if (got.glyph != console::cp850::kGlyphs[want.ch] || got.combined || got.width != 1 ||
          got.fg != (want.attr & 0x0F) || got.bg != ((want.attr >> 4) & 0x07) ||
          got.blink != ((want.attr & 0x80) != 0) || got.bold || got.underline || got.italic ||
          got.reverse || got.strike) {
        why << "cell (" << x << ", " << y << "): model " << int{want.ch} << "/" << int{want.attr}
            << ", terminal U+" << std::hex << std::uint32_t{got.glyph} << std::dec << " fg "
            << got.fg << " bg " << got.bg << (got.blink ? " blinking" : "")
            << (got.bold || got.underline || got.italic || got.reverse || got.strike
                    ? " with another attribute"
                    : "");
        return why.str();
      }
    }
  }
  const Position want{std::min(model.x(), terminal.cols()), std::min(model.y(), terminal.rows())};
  if (terminal.cursor() != want) {
    why << "cursor at " << terminal.cursor() << ", model at (" << model.x() << ", " << model.y()
        << ")";
    return why.str();
  }
  return std::nullopt;
}

}  // namespace pty_testing
