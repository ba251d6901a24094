// libvterm, the terminal emulator that every test replays bytes through, read back in the
// console's terms: 1-based (x, y) positions, glyphs as code points and colours as PC
// colour numbers. Free of GoogleTest, so that the fuzz targets use it as well.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/vterm_colors.h"

struct VTerm;
struct VTermScreen;
struct VTermState;

namespace pty_testing {

struct Position {
  int x = 0;
  int y = 0;
  friend bool operator==(const Position&, const Position&) = default;
};
std::ostream& operator<<(std::ostream& out, const Position& p);

struct Cell {
  char32_t glyph = U' ';   // an erased cell reads as a blank
  int fg = kDefaultColor;  // PC colour 0-15, kDefaultColor or kOtherColor
  int bg = kDefaultColor;
  bool blink = false;
  bool bold = false;
  bool reverse = false;
  bool fg_is_rgb = false;  // the colour was sent as 24-bit colour
  bool bg_is_rgb = false;
  std::uint32_t fg_rgb = 0;  // 0xRRGGBB as the emulator would show it
  std::uint32_t bg_rgb = 0;
  bool underline = false;
  bool italic = false;
  bool strike = false;
  int width = 1;          // columns the glyph takes
  bool combined = false;  // more than one code point in the cell
  friend bool operator==(const Cell&, const Cell&) = default;
};

// What a PC cell holds: the glyph, its two colours and the blink.
inline bool same_pc_cell(const Cell& a, const Cell& b) {
  return a.glyph == b.glyph && a.fg == b.fg && a.bg == b.bg && a.blink == b.blink;
}

struct Snapshot;
// Every cell the same by same_pc_cell: the screens a PC would show are the same.
bool same_pc_cells(const Snapshot& a, const Snapshot& b);

// What a screen holds at one moment, copied out so that it can be compared or drawn after
// the emulator has gone on.
struct Snapshot {
  int cols = 0;
  int rows = 0;
  std::vector<Cell> cells;  // row by row, cols * rows
  Position cursor;
  bool cursor_visible = true;

  const Cell& at(int x, int y) const { return cells[index(x, y)]; }
  Cell& at(int x, int y) { return cells[index(x, y)]; }
  std::string text(int x, int y, int length) const;  // UTF-8
  std::string row(int y) const;                      // UTF-8, trailing blanks dropped
  std::string screen_text() const;                   // every row, numbered, and the cursor
  friend bool operator==(const Snapshot&, const Snapshot&) = default;

 private:
  std::size_t index(int x, int y) const { return static_cast<std::size_t>((y - 1) * cols + x - 1); }
};

class Emulator {
 public:
  Emulator(int cols, int rows);
  ~Emulator();
  Emulator(const Emulator&) = delete;
  Emulator& operator=(const Emulator&) = delete;

  // libvterm 0.1.4 ignores DECERA (ESC [ t ; l ; b ; r $ z), which xterm has: it is carried
  // out here, as xterm does it (the rectangle blank in the current colours, the cursor
  // unmoved), so that what the console sends xterm can be replayed too.
  void feed(std::string_view bytes);
  void resize(int cols, int rows);
  // Where the emulator's answers to queries (cursor position reports and the like) go;
  // without this they are dropped.
  void answer_to(std::function<void(std::string_view)> write) { answer_ = std::move(write); }

  int cols() const { return cols_; }
  int rows() const { return rows_; }
  bool has_cell(int x, int y) const { return x >= 1 && y >= 1 && x <= cols_ && y <= rows_; }
  Cell cell(int x, int y) const;  // a blank outside the window
  Position cursor() const;
  bool cursor_visible() const { return cursor_visible_; }
  // The attributes the emulator would give the next character written.
  Cell pen() const;
  int bells() const { return bells_; }
  std::string text(int x, int y, int length) const;
  std::string row(int y) const;
  std::string screen_text() const;
  Snapshot snapshot() const;

 private:
  friend struct EmulatorCallbacks;
  void write(std::string_view bytes);
  void take_held_byte();
  void erase_rectangle(std::string_view parameters);
  int cols_;
  int rows_;
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  VTermState* state_ = nullptr;
  std::function<void(std::string_view)> answer_;
  int bells_ = 0;
  bool cursor_visible_ = true;
  // The start of what may be a DECERA, held until it is one or cannot be: an unfinished
  // CSI shows nothing in libvterm either.
  std::string held_;
};

// The screen that `bytes` leave on a fresh emulator of that size.
Snapshot replay(std::string_view bytes, int cols = 80, int rows = 25);

std::string to_utf8(char32_t c);
// Control bytes and escapes made readable, for failure messages.
std::string escape_bytes(std::string_view bytes);

}  // namespace pty_testing
