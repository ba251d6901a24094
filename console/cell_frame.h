// A console that holds cells of its own (the Windows console): what it shows, kept in the
// model's terms, and the one rectangle a frame writes to bring it to the model. Pure: the
// terminal layer hands the rectangle to the console's cell API.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "console/screen.h"

namespace console {

// A cell as the console takes it: the glyph in UTF-16 and the attribute word (the layout
// of the Windows console's CHAR_INFO). The low byte has the PC's layout, except bit 7,
// which is the background's intensity there.
struct ConsoleCell {
  char16_t character = u' ';
  std::uint16_t attributes = kStartAttribute;
  friend bool operator==(const ConsoleCell&, const ConsoleCell&) = default;
};

// The cell the console shows for a cell of the model.
ConsoleCell console_cell(const Cell& cell);
// A cell found on the console, in the model's terms: a character code page 850 lacks is
// '?', and the background's intensity is dropped (bit 7 is blink in the model, and a
// found light background did not blink).
Cell model_cell(const ConsoleCell& found);

// Columns and rows from 0, both ends included, as the console's SMALL_RECT.
struct CellRect {
  int left = 0;
  int top = 0;
  int right = -1;
  int bottom = -1;
  bool empty() const { return right < left || bottom < top; }
  int width() const { return right - left + 1; }
  int height() const { return bottom - top + 1; }
  friend bool operator==(const CellRect&, const CellRect&) = default;
};

class CellFrame {
 public:
  static constexpr std::size_t kCells = std::size_t{kColumns} * kRows;

  // The console shows these cells (found there at start): they stay until the model
  // changes them.
  void take_found(const Cells& shown);
  // The console no longer shows what was written (its window moved or changed size).
  void invalidate() { known_ = false; }
  // The smallest rectangle that holds every cell where the console differs from the
  // model, its cells in `out` row by row (width() to a row); the console is taken to show
  // the model from then on. Empty when nothing differs.
  CellRect update(const Cells& model, std::span<ConsoleCell, kCells> out);

  // The smallest rectangle that holds every blinking cell (the blink bit on a glyph other
  // than a blank), its cells in `out` as update gives them, the blinking ones in `phase`:
  // the rest of it is what the console already shows. Empty when none blinks. What the
  // frame knows of the console stays the model: the glyph phase is the model's own look.
  static CellRect blink_phase(const Cells& model, BlinkPhase phase,
                              std::span<ConsoleCell, kCells> out);

 private:
  CellRect differences(const Cells& model) const;

  Cells front_{};
  bool known_ = false;
};

}  // namespace console
