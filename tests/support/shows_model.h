// Whether a terminal emulator shows what the console's screen model holds: each cell's
// glyph in the blink phase at hand (the console draws blink itself: the terminal never
// blinks) and colours, and no other attribute, nothing outside the 80 x 25 screen, and
// the cursor where the model has it (off a smaller window: at the start of a row, never on
// the window's last cell). Free of GoogleTest, for the unit tests and the fuzz targets alike.
#pragma once

#include <algorithm>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "console/cp850.h"
#include "console/screen.h"
#include "tests/support/emulator.h"

namespace pty_testing {

// The character set the program writes its glyphs in.
enum class Charset { utf8, latin1, ascii };

// What the terminal makes of the renderer's bytes, beyond UTF-8 and sixteen colours.
struct TerminalKind {
  bool bright_as_bold = false;  // eight colours: a bright foreground is its dark one, bold
  Charset charset = Charset::utf8;
};

// What the terminal shows for a glyph: itself where the set has it, the line-drawing
// set's single lines for the frames, else a plain stand-in.
inline bool shown_as(Charset charset, char32_t want, char32_t shown) {
  const char32_t last_of_set = charset == Charset::utf8     ? 0x10FFFF
                               : charset == Charset::latin1 ? 0xFF
                                                            : 0x7F;
  if (want <= last_of_set) return shown == want;
  constexpr std::u32string_view kDouble = U"═║╔╗╚╝╠╣╦╩╬", kSingle = U"─│┌┐└┘├┤┬┴┼";
  if (const std::size_t at = kDouble.find(want); at != std::u32string_view::npos) {
    return shown == kSingle[at];
  }
  if (kSingle.find(want) != std::u32string_view::npos) return shown == want;
  return (shown >= 0x20 && shown < 0x7F) || shown == U'▒' || shown == U'◆' || shown == U'·' ||
         shown == U'°';
}

// Where the terminal's cursor stands for the model's at (x, y).
inline Position shown_cursor(int x, int y, int cols, int rows) {
  if (x <= cols && y <= rows) return {x, y};
  return {1, std::min(x > cols ? y + 1 : y, rows)};
}

// The first difference, said in words; nothing when the terminal shows the model.
inline std::optional<std::string> difference_from_model(const Emulator& terminal,
                                                        const console::Screen& model,
                                                        TerminalKind kind = {},
                                                        console::BlinkPhase phase = {}) {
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
      const bool hidden = phase == console::BlinkPhase::blank && (want.attr & 0x80) != 0;
      const char32_t glyph = hidden ? U' ' : console::cp850::kGlyphs[want.ch];
      const bool bold = kind.bright_as_bold && (want.attr & 0x08) != 0;
      const int fg = want.attr & (kind.bright_as_bold ? 0x07 : 0x0F);
      if (!shown_as(kind.charset, glyph, got.glyph) || got.combined || got.width != 1 ||
          got.fg != fg || got.bg != ((want.attr >> 4) & 0x07) || got.blink || got.bold != bold ||
          got.underline || got.italic || got.reverse || got.strike) {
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
  const Position want = shown_cursor(model.x(), model.y(), terminal.cols(), terminal.rows());
  if (terminal.cursor() != want) {
    why << "cursor at " << terminal.cursor() << ", model at (" << model.x() << ", " << model.y()
        << ")";
    return why.str();
  }
  return std::nullopt;
}

}  // namespace pty_testing
