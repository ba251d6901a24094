// The 80 x 25 screen as the programs see it: cells, the cursor and the current
// attribute, with the PC's rules for writing. Pure: it records what changed for the
// renderer and does no I/O.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace console {

inline constexpr int kColumns = 80;
inline constexpr int kRows = 25;
inline constexpr std::uint8_t kStartAttribute = 7;  // light grey on black

// Attribute byte: bits 0-3 foreground, bits 4-6 background, bit 7 blink.
struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = kStartAttribute;
  friend bool operator==(const Cell&, const Cell&) = default;
};

constexpr int background_of(int attr) { return (attr >> 4) & 0x07; }

// The two looks of a blinking cell, as the PC's display alternates them: its glyph, and
// a blank in its background.
enum class BlinkPhase : std::uint8_t { glyph, blank };

using Row = std::array<Cell, kColumns>;
using Cells = std::array<Row, kRows>;

// What happened since the renderer last looked, beyond the cells' final contents:
// a clear and scrolls are cheaper to replay on the terminal than to redraw.
struct ScreenChanges {
  static constexpr int kScrollsKept = kRows;  // older scrolls are wiped out by later ones
  bool touched = false;                       // some cell was written after any clear
  bool cleared = false;                       // the whole screen was cleared...
  std::uint8_t clear_attr = 0;                // ...in this attribute, before any scroll below
  int scrolls = 0;                            // rows scrolled up since then
  std::array<std::uint8_t, kScrollsKept> scroll_attrs{};  // fill of scroll i, in a ring
  int bells = 0;

  std::uint8_t scroll_attr(int i) const { return scroll_attrs[i % kScrollsKept]; }
  // A clear and nothing after it.
  bool only_a_clear() const { return cleared && !touched && scrolls == 0 && bells == 0; }
};

class Screen {
 public:
  Screen();

  // ---- console operations (current attribute) ----
  // Inline, as the attribute's setters: a program may clear thousands of times a second.
  void clear() {
    clear_attr_ = attr_;
    fill_pending_ = true;
    x_ = y_ = 1;
    changes_.touched = false;  // what was written before is wiped out
    changes_.cleared = true;
    changes_.clear_attr = attr_;
    changes_.scrolls = 0;
  }
  void move_to(int x, int y);  // outside the screen: ignored
  void set_foreground(int color) {
    attr_ = static_cast<std::uint8_t>((attr_ & 0x70) | (color & 0x8F));
  }
  void set_background(int color) {
    attr_ = static_cast<std::uint8_t>((attr_ & 0x8F) | ((color & 7) << 4));
  }
  void put(std::uint8_t code);  // putch: '\r', '\n', '\b' and '\a' act, every other code is stored
  bool read_rect(int left, int top, int right, int bottom, std::uint8_t* out) const;
  bool write_rect(int left, int top, int right, int bottom, const std::uint8_t* in);

  // ---- standard output: the cell keeps its attribute ----
  void output(std::uint8_t code);  // '\n' is CR LF, '\t' blanks to the next stop, '\a' bell
  void erase_back(int cells);      // the line editor's Backspace: blank `cells` cells back

  // ---- reading ----
  const Cell& cell(int x, int y) const { return cells()[y - 1][x - 1]; }
  // A cell's attribute, without filling a clear's cells for it.
  std::uint8_t attribute_at(int x, int y) const {
    return fill_pending_ ? clear_attr_ : cells_[y - 1][x - 1].attr;
  }
  const Cells& cells() const {
    fill_cleared();
    return cells_;
  }
  int x() const { return x_; }
  int y() const { return y_; }
  std::uint8_t attribute() const { return attr_; }
  // Some cell with the blink bit shows a glyph other than a blank: its phases differ.
  bool blinks() const;

  const ScreenChanges& changes() const { return changes_; }
  // The ring of scrolls' fills is read only as far as `scrolls` counts: left as it is.
  void forget_changes() {
    changes_.touched = false;
    changes_.cleared = false;
    changes_.scrolls = 0;
    changes_.bells = 0;
  }

 private:
  Cell& at_cursor() {
    fill_cleared();
    return cells_[y_ - 1][x_ - 1];
  }
  // A clear fills the cells when they are next read or written: a program that clears in
  // a loop, the renderer sending each clear as an erase, never reads them in between.
  void fill_cleared() const;
  void store(std::uint8_t code, std::uint8_t attr, bool fill_from_cursor);  // then advance
  void line_feed(std::uint8_t fill);
  void scroll_up(std::uint8_t fill);

  mutable Cells cells_{};
  mutable bool fill_pending_ = false;  // the cells are blank in clear_attr_, not yet written
  std::uint8_t clear_attr_ = kStartAttribute;
  int x_ = 1;
  int y_ = 1;
  std::uint8_t attr_ = kStartAttribute;
  ScreenChanges changes_{};
};

}  // namespace console
