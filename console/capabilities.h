// What the terminal can show, as plain data for the renderer: read once at start from the
// terminal database and the locale (terminal_database.h), or handed over whole by a front
// end that knows its terminal without either.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "console/cp850.h"

namespace console {

enum class ColorMode : std::uint8_t {
  eight,    // SGR 30-37 / 40-47; a bright foreground is bold (the Linux console)
  sixteen,  // SGR 30-37, 90-97 / 40-47
  direct,   // the exact PC palette in 24-bit colour
};

// The bytes one cell code is written as.
struct GlyphBytes {
  std::array<char, 4> bytes{};
  std::uint8_t size = 0;
  bool line_drawing = false;  // bytes are a character of the line-drawing set
};
using GlyphTable = std::array<GlyphBytes, 256>;

// A terminal control string from the database, short enough to keep by value (the
// hand-back copies it inside signal handlers).
struct ControlString {
  static constexpr std::size_t kCapacity = 15;
  std::array<char, kCapacity + 1> text{};
  std::uint8_t size = 0;

  bool empty() const { return size == 0; }
  static ControlString of(const char* s);  // too long or null: empty
};

GlyphTable utf8_glyphs();

struct TerminalCapabilities {
  ColorMode colors = ColorMode::sixteen;
  // Erases (ESC [ 2 J, ESC [ X) fill with the current background; without it they leave
  // the terminal's default colours, and blanks have to be written.
  bool back_color_erase = true;
  bool erase_characters = true;     // ESC [ N X
  bool erase_to_line_start = true;  // ESC [ 1 K
  // The row a scroll brings in at the bottom takes the current background, as an erase's
  // blanks; kitty erases in colour but scrolls its rows in in its default colours.
  bool scrolled_rows_take_background = true;
  // A glyph written in the last column leaves the cursor waiting there (`xenl`) and the
  // next glyph goes on at the start of the next row (`am`): a row drawn to its end is
  // followed by the next row's cells with no move between them.
  bool automatic_margins = true;
  bool waits_at_last_column = true;
  // Rows deleted (ESC [ n M) are replaced by blank ones in the current background, as an
  // erase's (xterm, VTE, alacritty; kitty brings in its default colours): a clear on a
  // taller window is then one sequence. Known only from who the terminal is.
  bool deleted_rows_take_background = false;
  // A rectangle of cells is erased in the current background (DECERA, ESC [ t ; l ; b ; r $ z):
  // on a window wider than the screen, one sequence erases the screen alone. Entries do
  // not tell it, and xterm has it only while it emulates a VT420 or later: known only from
  // who the terminal is and the level it answers.
  bool erases_rectangles = false;
  // REP (ESC [ n b) repeats the last glyph: rxvt-unicode 9.30 and GNU screen 4.9 ignore it
  // though entries that name them offer it, and would show a run one glyph long.
  bool repeats_last_glyph = false;
  bool repeats_only_ascii = false;  // tmux 3.3 ignores REP after any other glyph
  // A run of blanks may be erased (ESC [ n X, or ESC [ K where it reaches the row's end)
  // instead of written, where erases fill with the current background.
  bool erases_blank_runs = false;
  GlyphTable glyphs = utf8_glyphs();
  ControlString enable_line_drawing;  // sent once before the first switch into the set
  ControlString enter_line_drawing;
  ControlString exit_line_drawing;
};

// The glyphs of a locale's character set: each code in that set where it has the
// character, else through the line-drawing set (acsc: pairs of the VT100 name and the
// terminal's byte; null: none) for the box-drawing characters, else a plain stand-in.
// `convert` writes a code point's bytes in the set and returns how many (0: not there).
using CharsetConverter = std::size_t (*)(void* context, char32_t c, char* out, std::size_t room);
GlyphTable charset_glyphs(CharsetConverter convert, void* context, const char* acsc);

}  // namespace console
