#include "console/renderer.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "console/cp850.h"

namespace console {
namespace {

// PC colour number -> position in the ANSI order of SGR 30-37 / 40-47.
constexpr std::array<int, 8> kAnsiOrder = {0, 4, 2, 6, 1, 5, 3, 7};

constexpr std::array<std::array<int, 3>, 16> kPcPalette = {{
    {0x00, 0x00, 0x00},
    {0x00, 0x00, 0xAA},
    {0x00, 0xAA, 0x00},
    {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00},
    {0xAA, 0x00, 0xAA},
    {0xAA, 0x55, 0x00},
    {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55},
    {0x55, 0x55, 0xFF},
    {0x55, 0xFF, 0x55},
    {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55},
    {0xFF, 0x55, 0xFF},
    {0xFF, 0xFF, 0x55},
    {0xFF, 0xFF, 0xFF},
}};

// Cells are compared as bytes: a cell must be its two bytes and nothing else.
static_assert(sizeof(Cell) == 2 && std::has_unique_object_representations_v<Cell>);

bool same_cells(const Row& a, const Row& b, int columns) {
  return std::memcmp(a.data(), b.data(), sizeof(Cell) * static_cast<std::size_t>(columns)) == 0;
}

Row blank_row(std::uint8_t attr) {
  Row row;
  row.fill(Cell{' ', attr});
  return row;
}

int foreground(int attr) { return attr & 0x0F; }
int background_and_blink(int attr) { return attr & 0xF0; }
int background(int attr) { return (attr >> 4) & 0x07; }
bool blinking(int attr) { return (attr & 0x80) != 0; }

// The attribute most blank cells have: erasing in it leaves the fewest cells to draw.
std::uint8_t most_common_blank(const Screen& screen) {
  std::array<int, 256> blanks{};
  for (const Row& row : screen.cells()) {
    for (const Cell& cell : row) {
      if (cell.ch == ' ') ++blanks[cell.attr];
    }
  }
  const auto most = std::max_element(blanks.begin(), blanks.end());
  return static_cast<std::uint8_t>(blanks[kStartAttribute] == *most ? kStartAttribute
                                                                    : most - blanks.begin());
}

// Appends a decimal number without a formatting library (restore_sequence runs in
// signal handlers).
std::size_t append_number(char* out, int value) {
  char digits[12];
  std::size_t n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  for (std::size_t i = 0; i < n; ++i) out[i] = digits[n - 1 - i];
  return n;
}

// A cursor move, built before it is chosen: each form is tried and the shortest sent.
struct Move {
  std::array<char, 24> bytes{};
  std::size_t size = 0;

  void put(char c) { bytes[size++] = c; }
  void put(const char* text) {
    for (; *text != '\0'; ++text) put(*text);
  }
  void repeat(char c, int times) {
    for (int i = 0; i < times; ++i) put(c);
  }
  // CSI n <final>, the count left out where it is the default 1.
  void csi(int n, char final) {
    put("\x1b[");
    if (n != 1) size += append_number(bytes.data() + size, n);
    put(final);
  }
};

constexpr std::size_t kNoMove = 1000;

std::size_t csi_size(int n) { return n == 1 ? 3 : n < 10 ? 4 : n < 100 ? 5 : 6; }

// From row `from` to row `to`, the column kept. A line feed is the shortest way down
// while it cannot scroll, that is while the target row is inside the scroll region.
void vertical(int from, int to, int region_bottom, Move& m) {
  if (to > from) {
    const int n = to - from;
    if (to <= region_bottom && static_cast<std::size_t>(n) <= csi_size(n)) {
      m.repeat('\n', n);
    } else {
      m.csi(n, 'B');
    }
  } else if (to < from) {
    const int n = from - to;
    if (n == 1) {
      m.put("\x1bM");  // reverse index: never at the top margin here, so it cannot scroll
    } else if (csi_size(to) < csi_size(n)) {
      m.csi(to, 'd');
    } else {
      m.csi(n, 'A');
    }
  }
}

// From column `from` to column `to` on the same row.
void horizontal(int from, int to, Move& m) {
  if (to == from) return;
  if (to == 1) {
    m.put('\r');
  } else if (to < from) {
    const int n = from - to;
    if (static_cast<std::size_t>(n) <= std::min(csi_size(n), csi_size(to))) {
      m.repeat('\b', n);
    } else if (csi_size(to) < csi_size(n)) {
      m.csi(to, 'G');
    } else {
      m.csi(n, 'D');
    }
  } else {
    const int n = to - from;
    if (csi_size(to) < csi_size(n)) {
      m.csi(to, 'G');
    } else {
      m.csi(n, 'C');
    }
  }
}

// The shortest way from the cursor at (from_x, from_y) to (x, y); 0 stands for a place
// not known (a column while the cursor waits to wrap).
Move shortest_move(int from_x, int from_y, int x, int y, int region_bottom) {
  Move best;
  // The absolute form is always right, also where the cursor's place is not known.
  best.put("\x1b[");
  if (y != 1 || x != 1) best.size += append_number(best.bytes.data() + best.size, y);
  if (x != 1) {
    best.put(';');
    best.size += append_number(best.bytes.data() + best.size, x);
  }
  best.put('H');
  if (from_y == 0) return best;
  // From where the cursor is, or from the start of its row (a carriage return also ends
  // a wait to wrap at the last column).
  for (const bool from_start : {false, true}) {
    if (!from_start && from_x == 0) continue;
    Move m;
    if (from_start) m.put('\r');
    horizontal(from_start ? 1 : from_x, x, m);
    vertical(from_y, y, region_bottom, m);
    if (m.size < best.size) best = m;
  }
  return best;
}

}  // namespace

// ---- OutputBuffer -----------------------------------------------------------------

void OutputBuffer::append(const char* data, std::size_t size) {
  while (size > 0) {
    if (size_ == kCapacity) flush();
    const std::size_t n = std::min(size, kCapacity - size_);
    std::memcpy(data_.data() + size_, data, n);
    size_ += n;
    data += n;
    size -= n;
  }
}

void OutputBuffer::number(int value) {
  char digits[12];
  append(digits, append_number(digits, value));
}

void OutputBuffer::flush() {
  if (size_ == 0) return;
  sink_(context_, data_.data(), size_);
  size_ = 0;
}

// ---- Renderer ---------------------------------------------------------------------

void Renderer::start(TerminalShape shape, const TerminalCapabilities& capabilities) {
  shape_ = shape;
  caps_ = capabilities;
  front_state_ = Front::inherited;
  blank_front_ = -1;
  erase_held_ = false;
  unknown_rows_ = 0;
  pen_ = -1;
  cursor_x_ = cursor_y_ = 0;
  line_drawing_ = 0;  // the shell leaves the terminal in its ordinary set
  line_drawing_enabled_ = false;
}

void Renderer::set_shape(TerminalShape shape) {
  shape_ = shape;
  invalidate();
}

void Renderer::invalidate() {
  front_state_ = Front::lost;
  blank_front_ = -1;
  erase_held_ = false;
  pen_ = -1;
  cursor_x_ = cursor_y_ = 0;
  if (!caps_.exit_line_drawing.empty()) {
    line_drawing_ = -1;
    line_drawing_enabled_ = false;
  }
}

int Renderer::visible_columns() const { return std::min(shape_.columns, kColumns); }
int Renderer::visible_rows() const { return std::min(shape_.rows, kRows); }

void Renderer::render(Screen& screen, OutputBuffer& out) {
  const ScreenChanges& changes = screen.changes();
  switch (front_state_) {
    case Front::inherited:
      // What the terminal showed before us stays until the program first draws.
      if (changes.touched || changes.cleared) redraw_all(screen, out);
      break;
    case Front::lost:
      redraw_all(screen, out);
      break;
    case Front::known: {
      // A terminal that cannot erase in colour gets the clear's blanks as cells.
      const bool erased = !changes.cleared || erase(changes.clear_attr, out);
      if (changes.scrolls > 0 && erase_held_) send_erase(true, out);
      const int replayed = std::min(changes.scrolls, ScreenChanges::kScrollsKept);
      for (int i = changes.scrolls - replayed; i < changes.scrolls; ++i) {
        scroll(changes.scroll_attr(i), out);
      }
      // Without a cell written since the clear or the last render, the erase (or nothing)
      // already made the terminal match: a program that clears in a loop, or only moves
      // the cursor, costs no comparison of the cells.
      if (changes.touched || !erased) draw_differences(screen, out);
      break;
    }
  }
  for (int i = 0; i < changes.bells; ++i) out.put('\a');
  program_x_ = screen.x();
  program_y_ = screen.y();
  parked_cursor(program_x_, program_y_);
  screen.forget_changes();
}

void Renderer::place_cursor(const Screen& screen, OutputBuffer& out) {
  if (erase_held_) send_erase(true, out);
  int x = screen.x(), y = screen.y();
  parked_cursor(x, y);
  move_cursor(x, y, out);
}

// Off a smaller window, the cursor's cell has no place on the terminal: the real cursor
// waits at the start of a row, where what the shell writes after the program does not
// wrap (the last cell of the window would scroll at the shell's second character).
void Renderer::parked_cursor(int& x, int& y) const {
  const int columns = std::max(shape_.columns, 1);
  const int rows = std::max(shape_.rows, 1);
  if (x <= columns && y <= rows) return;
  y = std::min(x > columns ? y + 1 : y, rows);
  x = 1;
}

void Renderer::redraw_all(const Screen& screen, OutputBuffer& out) {
  fit_scroll_region(out);
  unknown_rows_ = erase_everything(most_common_blank(screen), out) ? 0 : ~std::uint32_t{0};
  front_state_ = Front::known;
  draw_differences(screen, out);
}

void Renderer::fit_scroll_region(OutputBuffer& out) {
  // Set again on every full redraw: a resize or another program may have reset it (most
  // terminals do on a resize, libvterm does not, so it is never taken as gone).
  if (shape_.rows > kRows) {
    out.append("\x1b[1;25r", 7);
    region_set_ = true;
    cursor_x_ = cursor_y_ = 0;  // setting the region homes the cursor
  } else if (region_set_) {
    // Left from a taller window, a region may now end above the last row (libvterm cuts
    // it down on a shrink and keeps it so): a line feed there would scroll.
    out.append("\x1b[r", 3);
    region_set_ = false;
    cursor_x_ = cursor_y_ = 0;
  }
}

// The copy of the terminal stays blank in `attr` until a render needs its cells. False
// when the terminal has no erase that fills with the colour: the blanks are then left for
// draw_differences to write.
bool Renderer::erase_everything(std::uint8_t attr, OutputBuffer& out) {
  const bool row_part_erase = caps_.erase_to_line_start || caps_.erase_characters;
  if (!caps_.back_color_erase || (shape_.columns > kColumns && !row_part_erase)) return false;
  if (erase_held_) {
    // Nothing was drawn on the clear before: it shows only its background.
    if (background_and_blink(blank_front_) == background_and_blink(attr)) {
      blank_front_ = attr;
      return true;
    }
    send_erase(false, out);
  }
  blank_front_ = attr;
  erase_held_ = true;
  return true;
}

void Renderer::send_erase(bool with_foreground, OutputBuffer& out) {
  const auto attr = static_cast<std::uint8_t>(blank_front_);
  set_pen(with_foreground || pen_ < 0
              ? attr
              : static_cast<std::uint8_t>(foreground(pen_) | background_and_blink(attr)),
          out);
  if (shape_.columns <= kColumns && shape_.rows <= kRows) {
    out.append("\x1b[2J", 4);
  } else {
    // A larger window keeps what stands beside and below the screen: its rows are erased
    // one by one, going down by line feeds inside the scroll region of rows 1-25 (where a
    // line feed cannot scroll). Beside a wider window's screen, from column 80 back to the
    // start of the row is the shortest erase; else 80 cells from column 1.
    const bool within_row = shape_.columns <= kColumns;
    const bool back_from_80 = !within_row && caps_.erase_to_line_start;
    out.append(back_from_80 ? "\x1b[1;80H" : "\x1b[H", back_from_80 ? 7 : 3);
    for (int y = 1; y <= visible_rows(); ++y) {
      if (y > 1) out.append(back_from_80 ? "\n" : "\r\n", back_from_80 ? 1 : 2);
      if (within_row) {
        out.append("\x1b[K", 3);
      } else if (back_from_80) {
        out.append("\x1b[1K", 4);
      } else {
        out.append("\x1b[80X", 5);
      }
    }
    cursor_x_ = back_from_80 ? kColumns : 1;
    cursor_y_ = visible_rows();
  }
  blank_front_ = pen_;
  erase_held_ = false;
}

// True when the terminal shows the clear afterwards.
bool Renderer::erase(std::uint8_t attr, OutputBuffer& out) {
  if (blank_front_ == attr) return true;
  if (erase_held_) return erase_everything(attr, out);
  if (blank_front_ < 0 && unknown_rows_ == 0) {
    const Row blank = blank_row(attr);
    const bool already_blank = std::all_of(front_.begin(), front_.end(), [&blank](const Row& row) {
      return same_cells(row, blank, kColumns);
    });
    if (already_blank) return true;
  }
  return erase_everything(attr, out);
}

void Renderer::fill_front() {
  if (blank_front_ < 0) return;
  front_.fill(blank_row(static_cast<std::uint8_t>(blank_front_)));
  blank_front_ = -1;
}

void Renderer::scroll(std::uint8_t fill, OutputBuffer& out) {
  // A terminal shorter than the screen has no room for rows 1-25 to scroll, and on a wider
  // one the scroll would move what stands beside the screen too: the cells that moved are
  // then drawn again instead.
  if (shape_.rows < kRows || shape_.columns > kColumns) return;
  fill_front();
  set_pen(fill, out);
  if (cursor_y_ != kRows || cursor_x_ == 0) move_cursor(cursor_x_ == 0 ? 1 : cursor_x_, kRows, out);
  out.put('\n');
  std::copy(front_.begin() + 1, front_.end(), front_.begin());
  front_[kRows - 1].fill(Cell{' ', fill});
  unknown_rows_ >>= 1;
  if (!caps_.back_color_erase) unknown_rows_ |= std::uint32_t{1} << (kRows - 1);
}

void Renderer::draw_differences(const Screen& screen, OutputBuffer& out) {
  const int columns = visible_columns();
  const int rows = visible_rows();
  // Most renders change a few cells or none: rows that match are passed over at memory
  // speed instead of cell by cell.
  if (blank_front_ >= 0 && unknown_rows_ == 0) {
    const Row blank = blank_row(static_cast<std::uint8_t>(blank_front_));
    const auto shown = screen.cells().begin();
    if (std::all_of(shown, shown + rows,
                    [&](const Row& row) { return same_cells(row, blank, columns); })) {
      return;
    }
    if (erase_held_) send_erase(true, out);
    fill_front();
  }
  for (int y = 1; y <= rows; ++y) {
    const Row& want = screen.cells()[y - 1];
    Row& have = front_[y - 1];
    const bool unknown = ((unknown_rows_ >> (y - 1)) & 1) != 0;
    if (!unknown && same_cells(want, have, columns)) continue;
    for (int x = 1; x <= columns; ++x) {
      const Cell& cell = want[x - 1];
      if (!unknown && cell == have[x - 1]) continue;
      go_to_cell(want, x, y, out);
      set_pen(cell.attr, out);
      put_glyph(cell, out);
      have[x - 1] = cell;
    }
  }
  unknown_rows_ = 0;
}

void Renderer::put_glyph(const Cell& cell, OutputBuffer& out) {
  const GlyphBytes& glyph = caps_.glyphs[cell.ch];
  const std::int8_t wanted = glyph.line_drawing ? 1 : 0;
  if (line_drawing_ != wanted) {
    if (wanted == 1 && !line_drawing_enabled_) {
      out.append(caps_.enable_line_drawing.text.data(), caps_.enable_line_drawing.size);
      line_drawing_enabled_ = true;
    }
    const ControlString& change = wanted == 1 ? caps_.enter_line_drawing : caps_.exit_line_drawing;
    out.append(change.text.data(), change.size);
    line_drawing_ = wanted;
  }
  out.append(glyph.bytes.data(), glyph.size);
  // At the terminal's last column the cursor waits to wrap: its place is not known.
  cursor_x_ = cursor_x_ < shape_.columns ? cursor_x_ + 1 : 0;
}

// The cursor to (x, y) on the way to drawing there. Cells it passes over on the same row
// already show what they should; writing them again in the pen at hand is sometimes
// shorter than any move (one blank instead of ESC [ C).
void Renderer::go_to_cell(const Row& want, int x, int y, OutputBuffer& out) {
  if (cursor_y_ == y && cursor_x_ != 0 && cursor_x_ < x) {
    const std::size_t move = shortest_move(cursor_x_, cursor_y_, x, y, visible_rows()).size;
    std::size_t rewrite = 0;
    for (int at = cursor_x_; at < x && rewrite < move; ++at) {
      const Cell& cell = want[at - 1];
      const GlyphBytes& glyph = caps_.glyphs[cell.ch];
      const bool same_set = (glyph.line_drawing ? 1 : 0) == line_drawing_;
      rewrite = cell.attr == pen_ && same_set ? rewrite + glyph.size : kNoMove;
    }
    if (rewrite < move) {
      for (int at = cursor_x_; at < x; ++at) put_glyph(want[at - 1], out);
      return;
    }
  }
  move_cursor(x, y, out);
}

void Renderer::move_cursor(int x, int y, OutputBuffer& out) {
  x = std::min(x, std::max(shape_.columns, 1));
  y = std::min(y, std::max(shape_.rows, 1));
  if (cursor_x_ == x && cursor_y_ == y) return;
  const Move m = shortest_move(cursor_x_, cursor_y_, x, y, visible_rows());
  out.append(m.bytes.data(), m.size);
  cursor_x_ = x;
  cursor_y_ = y;
}

void Renderer::set_pen(std::uint8_t attr, OutputBuffer& out) {
  if (pen_ == attr) return;
  const bool known = pen_ >= 0;
  out.append("\x1b[", 2);
  // An unknown pen may also carry bold, reverse or underline (left by the shell, or by
  // whatever ran while we were stopped): start it from nothing.
  if (!known) out.append("0;", 2);
  bool first = true;
  auto separate = [&] {
    if (!first) out.put(';');
    first = false;
  };
  if (!known || foreground(pen_) != foreground(attr)) {
    // Bold is how eight colours show a bright foreground, and some terminals turn it on
    // with SGR 90-97 too and keep it through SGR 30-37: a dark colour after a bright one
    // takes it off. The reset of an unknown pen has done that already.
    const bool was_bright = known && foreground(pen_) >= 8;
    const bool bright = foreground(attr) >= 8;
    if (was_bright && !bright && caps_.colors != ColorMode::direct) {
      separate();
      out.append("22", 2);
    } else if (bright && !was_bright && caps_.colors == ColorMode::eight) {
      separate();
      out.put('1');
    }
    separate();
    color_code(true, foreground(attr), out);
  }
  if (!known || background(pen_) != background(attr)) {
    separate();
    color_code(false, background(attr), out);
  }
  // After the reset a pen does not blink.
  if (known ? blinking(pen_) != blinking(attr) : blinking(attr)) {
    separate();
    if (blinking(attr)) {
      out.put('5');
    } else {
      out.append("25", 2);
    }
  }
  out.put('m');
  pen_ = attr;
}

void Renderer::color_code(bool is_foreground, int color, OutputBuffer& out) const {
  char code[20];
  out.append(code, color_code(is_foreground, color, code));
}

std::size_t Renderer::color_code(bool is_foreground, int color, char* out) const {
  if (caps_.colors == ColorMode::direct) {
    std::memcpy(out, is_foreground ? "38;2;" : "48;2;", 5);
    std::size_t n = 5;
    const auto& rgb = kPcPalette[color];
    for (int i = 0; i < 3; ++i) {
      if (i > 0) out[n++] = ';';
      n += append_number(out + n, rgb[i]);
    }
    return n;
  }
  const bool bright = is_foreground && color >= 8 && caps_.colors == ColorMode::sixteen;
  const int base = is_foreground ? (bright ? 90 : 30) : 40;
  return append_number(out, base + kAnsiOrder[color & 7]);
}

std::size_t Renderer::restore_sequence(char* out, std::size_t room) const {
  char sequence[128];
  std::size_t n = 0;
  auto add = [&](const char* text) {
    for (; *text != '\0'; ++text) sequence[n++] = *text;
  };
  // A clear still held is the last thing the program did: a signal that ends it now
  // leaves the screen cleared, in the clear's colours.
  if (erase_held_ && caps_.back_color_erase && shape_.columns <= kColumns && shape_.rows <= kRows) {
    add("\x1b[0;");
    if (foreground(blank_front_) >= 8 && caps_.colors == ColorMode::eight) add("1;");
    n += color_code(true, foreground(blank_front_), sequence + n);
    add(";");
    n += color_code(false, background(blank_front_), sequence + n);
    if (blinking(blank_front_)) add(";5");
    add("m\x1b[2J");
  }
  // Resetting the region homes the cursor; and a program ended by a signal may have left
  // it where its last glyph was drawn. Either way it goes where the program left it.
  if (region_set_) add("\x1b[r");
  if (program_y_ != 0 && (region_set_ || cursor_x_ != program_x_ || cursor_y_ != program_y_)) {
    add("\x1b[");
    n += append_number(sequence + n, program_y_);
    add(";");
    n += append_number(sequence + n, program_x_);
    add("H");
  }
  if (line_drawing_ != 0) {
    for (std::size_t i = 0; i < caps_.exit_line_drawing.size; ++i) {
      sequence[n++] = caps_.exit_line_drawing.text[i];
    }
  }
  add("\x1b[0m\x1b[?25h");
  if (n > room) return 0;
  std::memcpy(out, sequence, n);
  return n;
}

}  // namespace console
