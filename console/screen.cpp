/*
 * Turns written codes into cells of the grid, moves the cursor and notes the changes. put() and
 * output() meet in store(), the first with the current attribute, the second with the one already
 * under the cursor. Past the last column store() calls line_feed(), which scrolls when the cursor
 * is on the bottom row. A clear leaves its fill pending, so code that changes cells must first run
 * fill_cleared(), directly or through at_cursor().
 */
#include "console/screen.h"

#include <algorithm>

namespace console {
namespace {

bool on_screen(int x, int y) { return x >= 1 && x <= kColumns && y >= 1 && y <= kRows; }

bool valid_rect(int left, int top, int right, int bottom) {
  return left <= right && top <= bottom && on_screen(left, top) && on_screen(right, bottom);
}

}  // namespace

Screen::Screen() { cells_.fill(Row{}); }

void Screen::fill_cleared() const {
  if (!fill_pending_) return;
  // One row filled, then copied: a program may clear thousands of times a second.
  Row blank;
  blank.fill(Cell{' ', clear_attr_});
  cells_.fill(blank);
  fill_pending_ = false;
}

void Screen::move_to(int x, int y) {
  if (!on_screen(x, y)) return;
  x_ = x;
  y_ = y;
}

void Screen::put(std::uint8_t code) {
  switch (code) {
    case '\r':
      x_ = 1;
      return;
    case '\n':
      // The column stays: from (5, 3) the cursor goes to (5, 4).
      line_feed(attr_);
      return;
    case '\b':
      if (x_ > 1) --x_;
      return;
    case '\a':
      ++changes_.bells;
      return;
    default:
      store(code, attr_, false);
  }
}

void Screen::output(std::uint8_t code) {
  switch (code) {
    case '\n':
      x_ = 1;
      line_feed(at_cursor().attr);
      return;
    case '\a':
      ++changes_.bells;
      return;
    case '\t':
      // Stores at least one blank, so column 9 moves on to 17. From 73 the eighth blank wraps to
      // column 1, which ends the loop too.
      do {
        store(' ', at_cursor().attr, true);
      } while ((x_ - 1) % 8 != 0);
      return;
    default:
      store(code, at_cursor().attr, true);
  }
}

void Screen::erase_back(int cells) {
  for (int i = 0; i < cells; ++i) {
    if (x_ > 1) {
      --x_;
    } else if (y_ > 1) {
      x_ = kColumns;
      --y_;
    } else {
      return;
    }
    // Only the character goes; the cell keeps its attribute. At the top left corner the loop has
    // already returned.
    at_cursor().ch = ' ';
    changes_.touched = true;
  }
}

void Screen::store(std::uint8_t code, std::uint8_t attr, bool fill_from_cursor) {
  at_cursor() = Cell{code, attr};
  changes_.touched = true;
  if (++x_ > kColumns) {
    // Set before at_cursor() is called again: column 81 would index past the row.
    x_ = 1;
    // Standard output fills a scrolled-in row from the cell the cursor comes back to,
    // the console operations with the current attribute.
    line_feed(fill_from_cursor ? at_cursor().attr : attr_);
  }
}

void Screen::line_feed(std::uint8_t fill) {
  if (y_ < kRows) {
    ++y_;
  } else {
    scroll_up(fill);
  }
}

void Screen::scroll_up(std::uint8_t fill) {
  // A fill still pending after the copy would later wipe out the new bottom row.
  fill_cleared();
  std::copy(cells_.begin() + 1, cells_.end(), cells_.begin());
  cells_[kRows - 1].fill(Cell{' ', fill});
  changes_.touched = true;
  // Counted from the last clear or forget_changes(): the 26th scroll overwrites slot 0.
  changes_.scroll_attrs[changes_.scrolls % ScreenChanges::kScrollsKept] = fill;
  ++changes_.scrolls;
}

bool Screen::blinks() const {
  if (fill_pending_) return false;  // all blanks: a blank's phases are the same
  return std::any_of(cells_.begin(), cells_.end(), [](const Row& row) {
    return std::any_of(row.begin(), row.end(),
                       [](const Cell& cell) { return (cell.attr & 0x80) != 0 && cell.ch != ' '; });
  });
}

bool Screen::read_rect(int left, int top, int right, int bottom, std::uint8_t* out) const {
  if (!valid_rect(left, top, right, bottom)) return false;
  for (int y = top; y <= bottom; ++y) {
    for (int x = left; x <= right; ++x) {
      *out++ = cell(x, y).ch;
      *out++ = cell(x, y).attr;
    }
  }
  return true;
}

bool Screen::write_rect(int left, int top, int right, int bottom, const std::uint8_t* in) {
  if (!valid_rect(left, top, right, bottom)) return false;
  // Done first, or the pending fill would later erase the rectangle.
  fill_cleared();
  for (int y = top; y <= bottom; ++y) {
    for (int x = left; x <= right; ++x) {
      cells_[y - 1][x - 1] = Cell{in[0], in[1]};
      in += 2;
    }
  }
  changes_.touched = true;
  return true;
}

}  // namespace console
