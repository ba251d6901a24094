#include "console/renderer.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <type_traits>

#include "console/cp850.h"
#include "console/decimal.h"
#include "console/pc_palette.h"

namespace console {
namespace {

// PC colour number -> position in the ANSI order of SGR 30-37 / 40-47.
constexpr std::array<int, 8> kAnsiOrder = {0, 4, 2, 6, 1, 5, 3, 7};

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

// An escape sequence built in place before it is sent or kept (the hand-back is built in
// signal-safe code: no allocation). Each use sizes its room for the longest it builds,
// with the arithmetic beside it; a write beyond the room is refused and marks the whole
// sequence spoiled, so that a slip shows as a missing sequence, never as memory overrun.
template <std::size_t N>
struct ShortSequence {
  std::array<char, N> bytes{};
  std::size_t size = 0;
  bool spoiled = false;

  void put(char c) {
    if (size == N) {
      spoiled = true;
      return;
    }
    bytes[size++] = c;
  }
  void put(std::string_view text) {
    for (const char c : text) put(c);
  }
  template <std::size_t M>
  void put(const ShortSequence<M>& other) {
    put(std::string_view(other.bytes.data(), other.size));
    spoiled = spoiled || other.spoiled;
  }
  void number(int value) {
    char digits[kDecimalRoom];
    put(std::string_view(digits, write_decimal(value, digits)));
  }
  void repeat(char c, int times) {
    for (int i = 0; i < times; ++i) put(c);
  }
  // CSI n <final>, the count left out where it is the default 1.
  void csi(int n, char final) {
    put("\x1b[");
    if (n != 1) number(n);
    put(final);
  }
};

constexpr std::size_t decimal_digits(int n) { return n < 10 ? 1 : 1 + decimal_digits(n / 10); }

// The parameters of one colour in SGR: "38;2;R;G;B" at the longest.
constexpr std::size_t kColorCodeRoom = 5 + 3 * 3 + 2;
using ColorCode = ShortSequence<kColorCodeRoom>;

ColorCode color_code(ColorMode colors, bool is_foreground, int color) {
  ColorCode code;
  if (colors == ColorMode::direct) {
    code.put(is_foreground ? "38;2;" : "48;2;");
    const auto& rgb = kPcPalette[color];
    for (int i = 0; i < 3; ++i) {
      if (i > 0) code.put(';');
      code.number(rgb[i]);
    }
    return code;
  }
  const bool bright = is_foreground && color >= 8 && colors == ColorMode::sixteen;
  const int base = is_foreground ? (bright ? 90 : 30) : 40;
  code.number(base + kAnsiOrder[color & 7]);
  return code;
}

constexpr std::size_t kPenChangeRoom = Renderer::kLongestPenChange;
using PenChange = ShortSequence<kPenChangeRoom>;
static_assert(kPenChangeRoom >= 2 + 2 + 3 + kColorCodeRoom + 1 + kColorCodeRoom + 3 + 1);

// The SGR that takes the terminal's pen `from` (empty: not known) to attr.
PenChange pen_change(std::optional<std::uint8_t> from, std::uint8_t attr, ColorMode colors) {
  PenChange out;
  const bool known = from.has_value();
  const int pen = from.value_or(0);
  out.put("\x1b[");
  // An unknown pen may also carry bold, reverse or underline (left by the shell, or by
  // whatever ran while we were stopped): start it from nothing.
  if (!known) out.put("0;");
  bool first = true;
  auto separate = [&] {
    if (!first) out.put(';');
    first = false;
  };
  if (!known || foreground(pen) != foreground(attr)) {
    // Bold is how eight colours show a bright foreground, and some terminals turn it on
    // with SGR 90-97 too and keep it through SGR 30-37: a dark colour after a bright one
    // takes it off. The reset of an unknown pen has done that already.
    const bool was_bright = known && foreground(pen) >= 8;
    const bool bright = foreground(attr) >= 8;
    if (was_bright && !bright && colors != ColorMode::direct) {
      separate();
      out.put("22");
    } else if (bright && !was_bright && colors == ColorMode::eight) {
      separate();
      out.put('1');
    }
    separate();
    out.put(color_code(colors, true, foreground(attr)));
  }
  if (!known || background_of(pen) != background_of(attr)) {
    separate();
    out.put(color_code(colors, false, background_of(attr)));
  }
  out.put('m');
  return out;
}

// A whole pen, from whatever the terminal had: CSI 0 ; [1 ;] fg ; bg m.
constexpr std::size_t kWholePenRoom = 4 + 2 + 2 * kColorCodeRoom + 1 + 1;
template <std::size_t N>
void put_whole_pen(ColorMode colors, std::uint8_t attr, ShortSequence<N>& sequence) {
  sequence.put("\x1b[0;");
  if (foreground(attr) >= 8 && colors == ColorMode::eight) sequence.put("1;");
  sequence.put(color_code(colors, true, foreground(attr)));
  sequence.put(';');
  sequence.put(color_code(colors, false, background_of(attr)));
  sequence.put('m');
}

constexpr std::size_t kPlaceRoom = 2 + decimal_digits(kRows) + 1 + decimal_digits(kColumns) + 1;
template <std::size_t N>
void put_place(int x, int y, ShortSequence<N>& sequence) {
  sequence.put("\x1b[");
  sequence.number(y);
  sequence.put(';');
  sequence.number(x);
  sequence.put('H');
}

// The hand-back but for the blinking glyphs drawn back: a held clear (a whole pen, and
// CSI H CSI J or CSI 2 J), the region's reset, the cursor's place, the exit from the
// line-drawing set and the colours' reset with the cursor shown: what the renderer keeps
// built. The glyphs have the rest of the room.
static_assert(Renderer::kLongestHandBack >=
              (kWholePenRoom + 6) + 3 + kPlaceRoom + ControlString::kCapacity + 10);
static_assert(Renderer::kRestoreRoom > Renderer::kLongestHandBack);
constexpr std::size_t kBlinkRestoreRoom = Renderer::kRestoreRoom - Renderer::kLongestHandBack;

// What the terminal shows of a cell in a blink phase (the blink bit is kept: it is the
// model's, and the terminal is never sent it).
Cell in_phase(const Cell& cell, BlinkPhase phase) {
  return phase == BlinkPhase::blank && blinking(cell.attr) ? Cell{' ', cell.attr} : cell;
}

// The attribute as the terminal is sent it: the console draws blink itself.
std::uint8_t shown(std::uint8_t attr) { return static_cast<std::uint8_t>(attr & 0x7F); }

// A cursor move, built before it is chosen: each form is tried and the shortest sent.
// Its counts are columns and rows of the screen (a column at most one past the last,
// where a glyph leaves the cursor): the absolute form is CSI row ; column H, the longest
// relative one a carriage return and a CSI count in each direction.
constexpr std::size_t kMoveRoom = 24;
static_assert(kMoveRoom >= 2 + decimal_digits(kRows) + 1 + decimal_digits(kColumns + 1) + 1);
static_assert(kMoveRoom >= 1 + 2 * (2 + decimal_digits(kColumns + 1) + 1));
using Move = ShortSequence<kMoveRoom>;

constexpr std::size_t kNoMove = 1000;

constexpr std::size_t csi_size(int n) { return n == 1 ? 3 : 2 + decimal_digits(n) + 1; }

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

// The shortest way from the cursor at (from_x, from_y), as far as it is known, to (x, y).
Move shortest_move(std::optional<int> from_x, std::optional<int> from_y, int x, int y,
                   int region_bottom) {
  Move best;
  // The absolute form is always right, also where the cursor's place is not known.
  best.put("\x1b[");
  if (y != 1 || x != 1) best.number(y);
  if (x != 1) {
    best.put(';');
    best.number(x);
  }
  best.put('H');
  if (!from_y) return best;
  // From where the cursor is, or from the start of its row (a carriage return also ends
  // a wait to wrap at the last column).
  for (const bool from_start : {false, true}) {
    if (!from_start && !from_x) continue;
    Move m;
    if (from_start) m.put('\r');
    horizontal(from_start ? 1 : *from_x, x, m);
    vertical(*from_y, y, region_bottom, m);
    if (!m.spoiled && m.size < best.size) best = m;
  }
  return best;
}

}  // namespace

// ---- OutputBuffer -----------------------------------------------------------------

void OutputBuffer::append_in_parts(const char* data, std::size_t size) {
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
  char digits[kDecimalRoom];
  append(digits, write_decimal(value, digits));
}

// ---- Renderer ---------------------------------------------------------------------

void Renderer::start(TerminalShape shape, const TerminalCapabilities& capabilities) {
  kept_key_.reset();
  shape_ = shape;
  caps_ = capabilities;
  known_hand_backs_ = {};  // built for other capabilities
  known_pen_changes_ = {};
  // Most programs start once, on the rooms as built: these are left untouched then.
  if (held_erases_kept_) known_held_erases_ = {};
  held_erases_kept_ = false;
  front_state_ = Front::inherited;
  forget_pen_cursor_and_erase();
  unknown_rows_.reset();
  glyph_set_ = GlyphSet::ordinary;  // the shell leaves the terminal in its ordinary set
  line_drawing_enabled_ = false;
  blink_phase_ = BlinkPhase::glyph;
}

void Renderer::set_shape(TerminalShape shape) {
  shape_ = shape;
  invalidate();
}

void Renderer::invalidate() {
  kept_key_.reset();
  front_state_ = Front::lost;
  forget_pen_cursor_and_erase();
  blink_phase_ = BlinkPhase::glyph;  // the whole screen is drawn again, its glyphs with it
  if (!caps_.exit_line_drawing.empty()) {
    glyph_set_.reset();
    line_drawing_enabled_ = false;
  }
}

void Renderer::forget_pen_cursor_and_erase() {
  blank_front_.reset();
  erase_held_ = false;
  pen_.reset();
  forget_cursor();
}

int Renderer::visible_columns() const { return std::min(shape_.columns, kColumns); }
int Renderer::visible_rows() const { return std::min(shape_.rows, kRows); }

inline Renderer::Place Renderer::parked(Place cursor) const {
  const int columns = std::max(shape_.columns, 1);
  const int rows = std::max(shape_.rows, 1);
  if (cursor.x <= columns && cursor.y <= rows) return cursor;
  return {1, std::min(cursor.x > columns ? cursor.y + 1 : cursor.y, rows)};
}

void Renderer::render_other(Screen& screen, OutputBuffer& out) {
  const ScreenChanges& changes = screen.changes();
  const Place cursor = parked({screen.x(), screen.y()});
  if (erase_held_ && changes.only_a_clear()) {
    hold_clear(changes.clear_attr, out);
    keep_key_of_held_clear(cursor);
  } else {
    kept_key_.reset();
    render_changes(screen, changes, out);
  }
  program_cursor_ = cursor;
  screen.forget_changes();
}

void Renderer::render_changes(const Screen& screen, const ScreenChanges& changes,
                              OutputBuffer& out) {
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
  // Every terminal checked keeps the wait to wrap through a bell; bells are too few to
  // be worth relying on that.
  if (changes.bells > 0) wraps_to_next_row_ = false;
  for (int i = 0; i < changes.bells; ++i) out.put('\a');
}

void Renderer::place_cursor(const Screen& screen, OutputBuffer& out) {
  kept_key_.reset();
  if (erase_held_) send_erase(true, out);
  const Place cursor = parked({screen.x(), screen.y()});
  move_cursor(cursor.x, cursor.y, out);
}

// Off a smaller window, the cursor's cell has no place on the terminal: the real cursor
// waits at the start of a row, where what the shell writes after the program does not
// wrap (the last cell of the window would scroll at the shell's second character).
void Renderer::show_blink_phase(const Screen& screen, BlinkPhase phase, OutputBuffer& out) {
  kept_key_.reset();
  if (phase == blink_phase_ || front_state_ != Front::known) return;
  if (phase == BlinkPhase::blank && !prepare_blink_restore(screen)) return;
  blink_phase_ = phase;
  draw_differences(screen, out);
  place_cursor(screen, out);
}

// The bytes that draw the blinking glyphs back over the blank phase, for the hand-back.
// A way out may write them after the blank phase or just before it: they take nothing
// from where the terminal stands (each run of cells is placed and given a whole pen, and
// the character set is switched before its first glyph). False when there is nothing to
// draw back, or no room for it.
bool Renderer::prepare_blink_restore(const Screen& screen) {
  ShortSequence<kBlinkRestoreRoom> sequence;
  std::optional<std::uint8_t> pen;
  std::optional<GlyphSet> set;
  bool enabled = line_drawing_enabled_;
  for (int y = 1; y <= visible_rows(); ++y) {
    std::optional<int> cursor_x;
    for (int x = 1; x <= visible_columns(); ++x) {
      const Cell& cell = screen.cell(x, y);
      if (in_phase(cell, BlinkPhase::blank) == cell) continue;
      if (cursor_x != x) put_place(x, y, sequence);
      if (pen != shown(cell.attr)) {
        pen = shown(cell.attr);
        put_whole_pen(caps_.colors, *pen, sequence);
      }
      const GlyphBytes& glyph = caps_.glyphs[cell.ch];
      if (set_of(glyph) != set) {
        set = set_of(glyph);
        if (set == GlyphSet::line_drawing && !enabled) {
          sequence.put(std::string_view(caps_.enable_line_drawing.text.data(),
                                        caps_.enable_line_drawing.size));
          enabled = true;
        }
        const ControlString& change =
            set == GlyphSet::line_drawing ? caps_.enter_line_drawing : caps_.exit_line_drawing;
        sequence.put(std::string_view(change.text.data(), change.size));
      }
      sequence.put(std::string_view(glyph.bytes.data(), glyph.size));
      cursor_x = x < shape_.columns ? std::optional<int>(x + 1) : std::nullopt;
    }
  }
  if (set == GlyphSet::line_drawing) {
    const ControlString& exit = caps_.exit_line_drawing;
    sequence.put(std::string_view(exit.text.data(), exit.size));
  }
  if (sequence.size == 0 || sequence.spoiled) return false;
  std::copy(sequence.bytes.begin(), sequence.bytes.begin() + sequence.size, blink_restore_.begin());
  blink_restore_size_ = sequence.size;
  return true;
}

void Renderer::redraw_all(const Screen& screen, OutputBuffer& out) {
  fit_scroll_region(out);
  if (erase_everything(most_common_blank(screen), out)) {
    unknown_rows_.reset();
  } else {
    unknown_rows_.set();
  }
  front_state_ = Front::known;
  draw_differences(screen, out);
}

void Renderer::fit_scroll_region(OutputBuffer& out) {
  // Set again on every full redraw: a resize or another program may have reset it (most
  // terminals do on a resize, libvterm does not, so it is never taken as gone). Left from
  // a taller window, a region may now end above the last row (libvterm cuts it down on a
  // shrink and keeps it so): a line feed there would scroll, so it is reset.
  static_assert(kRows == 25, "the region's sequence names the screen's last row");
  const bool wanted = shape_.rows > kRows;
  if (!wanted && !region_set_) return;
  out.append(wanted ? std::string_view("\x1b[1;25r") : std::string_view("\x1b[r"));
  region_set_ = wanted;
  forget_cursor();  // setting or resetting the region homes the cursor
}

// The copy of the terminal stays blank in `attr` until a render needs its cells. False
// when the terminal has no erase that fills with the colour: the blanks are then left for
// draw_differences to write.
bool Renderer::erase_everything(std::uint8_t attr, OutputBuffer& out) {
  const bool row_part_erase =
      caps_.erase_to_line_start || caps_.erase_characters || caps_.erases_rectangles;
  if (!caps_.back_color_erase || (shape_.columns > kColumns && !row_part_erase)) return false;
  hold_clear(attr, out);
  return true;
}

// Out of line, as set_new_pen: the erase sent as ever, and its bytes kept.
[[gnu::noinline]] void Renderer::keep_held_erase(std::uint16_t from_pen, KnownHeldErase& known,
                                                 OutputBuffer& out) {
  const OutputBuffer::Mark mark = out.mark();
  send_erase(false, out);
  const std::string_view sent = out.since(mark);
  if (sent.empty() || sent.size() > known.bytes.size() || !pen_) return;
  std::copy(sent.begin(), sent.end(), known.bytes.begin());
  known.size = static_cast<std::uint8_t>(sent.size());
  known.pen = *pen_;
  known.from_pen = from_pen;
  held_erases_kept_ = true;
}

void Renderer::send_erase(bool with_foreground, OutputBuffer& out) {
  const std::uint8_t attr = *blank_front_;
  set_pen(with_foreground || !pen_
              ? attr
              : static_cast<std::uint8_t>(foreground(*pen_) | background_and_blink(attr)),
          out);
  wraps_to_next_row_ = false;  // xterm's erases end the wait to wrap
  if (shape_.columns <= kColumns && shape_.rows <= kRows) {
    erase_whole_window(out);
  } else if (shape_.columns <= kColumns) {
    erase_above_the_rest(out);
  } else if (caps_.erases_rectangles) {
    erase_rectangle(out);
  } else {
    erase_row_by_row(out);
  }
  // The blanks are the model's, blink bit and all, in the colours the erase gave them.
  blank_front_ = static_cast<std::uint8_t>(*pen_ | (attr & 0x80));
  erase_held_ = false;
}

// ESC [ 2 J pushes the screen into the scrollback on VTE, alacritty and tmux, which fills
// the user's history with blank screens in a loop of clears. From the top left corner
// ESC [ J erases the same window on every terminal and pushes nothing.
void Renderer::erase_whole_window(OutputBuffer& out) {
  home_cursor(out);
  out.append("\x1b[J");
}

// A taller window keeps the rows below the screen. Rows 1-25 go either by deleting them
// inside the scroll region, where the rows brought in take the background, or by an erase
// from the start of the window to the screen's last cell (kitty brings in deleted rows in
// its default colours, and a terminal nobody identified may too): whichever is shorter
// from where the cursor stands.
void Renderer::erase_above_the_rest(OutputBuffer& out) {
  constexpr std::string_view kHome = "\x1b[H";
  constexpr std::string_view kEraseAbove = "\x1b[1J";
  const int last_x = std::min(kColumns, shape_.columns);
  const bool home = cursor_x_ == 1 && cursor_y_ == 1;
  const std::size_t deleting = (home ? 0 : kHome.size()) + csi_size(kRows);
  const std::size_t erasing =
      shortest_move(cursor_x_, cursor_y_, last_x, kRows, visible_rows()).size + kEraseAbove.size();
  if (caps_.deleted_rows_take_background && deleting <= erasing) {
    erase_screen_rows(out);
    return;
  }
  move_cursor(last_x, kRows, out);
  out.append(kEraseAbove);
}

// Inside the scroll region of rows 1-25 of a window at most 80 columns wide, deleting the
// screen's rows brings in as many blank ones and touches nothing outside; deleted rows
// never go into a scrollback.
void Renderer::erase_screen_rows(OutputBuffer& out) {
  home_cursor(out);
  out.append("\x1b[");
  out.number(visible_rows());
  out.put('M');
}

// Beside a wider window's screen no standard sequence erases a part of many rows at once
// (DECERA is a VT420's): the rows are erased one by one, going down by line feeds
// inside the scroll region of rows 1-25, where a line feed cannot scroll and keeps the
// column (the terminal layer sends no carriage return with it). From column 80 back to
// the row's start is 5 bytes a row with the line feed; without it, 80 cells from column 1
// are 6.
void Renderer::erase_row_by_row(OutputBuffer& out) {
  static_assert(kColumns == 80, "the erases beside a wider window name the screen's width");
  const bool back_from_80 = caps_.erase_to_line_start;
  move_cursor(back_from_80 ? kColumns : 1, 1, out);
  const std::string_view row_erase = back_from_80 ? "\x1b[1K" : "\x1b[80X";
  for (int y = 1; y <= visible_rows(); ++y) {
    if (y > 1) out.put('\n');
    out.append(row_erase);
  }
  cursor_y_ = visible_rows();
}

// The screen's rows and columns 1-80 of a wider window at once: the cells beside and below
// stay, nothing goes into the scrollback and the cursor does not move. No margins are
// needed for it, and xterm takes it faster than the same rows deleted inside margins.
void Renderer::erase_rectangle(OutputBuffer& out) {
  static_assert(kColumns == 80, "the rectangle names the screen's last column");
  out.append("\x1b[;;");
  out.number(visible_rows());
  out.append(";80$z");
}

void Renderer::home_cursor(OutputBuffer& out) {
  if (cursor_x_ != 1 || cursor_y_ != 1) out.append("\x1b[H");
  cursor_at(1, 1);
}

// True when the terminal shows the clear afterwards.
bool Renderer::erase(std::uint8_t attr, OutputBuffer& out) {
  if (blank_front_ == attr) return true;
  if (erase_held_) return erase_everything(attr, out);
  if (!blank_front_ && unknown_rows_.none() && front_is_blank(attr)) return true;
  return erase_everything(attr, out);
}

// Out of line, as set_new_pen: a clear on a clear never looks at the cells.
[[gnu::noinline]] bool Renderer::front_is_blank(std::uint8_t attr) const {
  const Row blank = blank_row(attr);
  return std::all_of(front_.begin(), front_.end(),
                     [&blank](const Row& row) { return same_cells(row, blank, kColumns); });
}

void Renderer::fill_front() {
  if (!blank_front_) return;
  front_.fill(blank_row(*blank_front_));
  blank_front_.reset();
}

void Renderer::scroll(std::uint8_t fill, OutputBuffer& out) {
  // A terminal shorter than the screen has no room for rows 1-25 to scroll, and on a wider
  // one the scroll would move what stands beside the screen too: the cells that moved are
  // then drawn again instead.
  if (shape_.rows < kRows || shape_.columns > kColumns) return;
  fill_front();
  set_pen(fill, out);
  if (cursor_y_ != kRows || !cursor_x_) move_cursor(cursor_x_.value_or(1), kRows, out);
  out.put('\n');
  std::copy(front_.begin() + 1, front_.end(), front_.begin());
  front_[kRows - 1].fill(Cell{' ', fill});
  unknown_rows_ >>= 1;  // bit i is row i + 1: the rows moved up one
  if (!caps_.back_color_erase || !caps_.scrolled_rows_take_background) {
    unknown_rows_[kRows - 1] = true;
  }
}

void Renderer::draw_differences(const Screen& screen, OutputBuffer& out) {
  const int columns = visible_columns();
  const int rows = visible_rows();
  // Most renders change a few cells or none: rows that match are passed over at memory
  // speed instead of cell by cell.
  if (blank_front_ && unknown_rows_.none()) {
    const Row blank = blank_row(*blank_front_);
    const auto shown = screen.cells().begin();
    if (std::all_of(shown, shown + rows,
                    [&](const Row& row) { return same_cells(row, blank, columns); })) {
      return;
    }
    if (erase_held_) send_erase(true, out);
    fill_front();
  }
  Row in_blank_phase;
  for (int y = 1; y <= rows; ++y) {
    const Row& model = screen.cells()[y - 1];
    if (blink_phase_ == BlinkPhase::blank) {
      std::transform(model.begin(), model.end(), in_blank_phase.begin(),
                     [](const Cell& cell) { return in_phase(cell, BlinkPhase::blank); });
    }
    const Row& want = blink_phase_ == BlinkPhase::blank ? in_blank_phase : model;
    Row& have = front_[y - 1];
    const bool unknown = unknown_rows_[static_cast<std::size_t>(y - 1)];
    if (!unknown && same_cells(want, have, columns)) continue;
    for (int x = 1; x <= columns; ++x) {
      const Cell& cell = want[x - 1];
      if (!unknown && cell == have[x - 1]) continue;
      go_to_cell(want, x, y, out);
      set_pen(cell.attr, out);
      const int drawn = draw_run(want, x, columns, out);
      std::fill_n(have.begin() + (x - 1), drawn, cell);
      x += drawn - 1;
    }
  }
  unknown_rows_.reset();
}

// The cell at x and as many of the equal cells after it as one sequence shows: an erase
// for blanks, a repeat for a glyph, where the terminal has them and they are shorter.
// Returns how many cells it drew; the pen is the cell's already.
int Renderer::draw_run(const Row& want, int x, int columns, OutputBuffer& out) {
  const Cell& cell = want[x - 1];
  int length = 1;
  while (x + length <= columns && want[x + length - 1] == cell) ++length;
  if (length > 1 && cursor_x_ == x) {
    if (cell.ch == ' ' && erase_blank_run(x, length, out)) return length;
    if (const int repeated = repeat_glyph(cell, x, length, out); repeated > 0) return repeated;
  }
  put_glyph(cell, out);
  return 1;
}

// The cursor stays at x: what follows on the row is reached by a move, priced here as
// long as the count.
bool Renderer::erase_blank_run(int x, int length, OutputBuffer& out) {
  if (!caps_.erases_blank_runs || !caps_.back_color_erase) return false;
  const auto blanks = static_cast<std::size_t>(length) * caps_.glyphs[' '].size;
  if (x + length - 1 == shape_.columns) {  // the row's end: of the terminal, not only the screen
    if (blanks <= 3) return false;
    out.append("\x1b[K");
    return true;
  }
  if (!caps_.erase_characters || 2 * csi_size(length) >= blanks) return false;
  out.append("\x1b[");
  out.number(length);
  out.put('X');
  return true;
}

// The cells drawn, 0 where a repeat is not shorter. A repeat stops before the last two
// columns: the cursor then waits to wrap on some terminals and not on others (libvterm
// 0.1.4 wraps the next glyph after one that ends on the last column but one), so the
// glyphs there are written out.
int Renderer::repeat_glyph(const Cell& cell, int x, int length, OutputBuffer& out) {
  if (!caps_.repeats_last_glyph) return 0;
  const GlyphBytes& bytes = caps_.glyphs[cell.ch];
  const bool ascii = bytes.size == 1 && !bytes.line_drawing && bytes.bytes[0] > 0;
  if (caps_.repeats_only_ascii && !ascii) return 0;
  const int repeats = std::min(x + length - 1, shape_.columns - 2) - x;
  const std::size_t glyph = bytes.size;
  if (repeats < 1 || csi_size(repeats) >= static_cast<std::size_t>(repeats) * glyph) return 0;
  put_glyph(cell, out);
  out.append("\x1b[");
  out.number(repeats);
  out.put('b');
  *cursor_x_ += repeats;
  return repeats + 1;
}

void Renderer::put_glyph(const Cell& cell, OutputBuffer& out) {
  const GlyphBytes& glyph = caps_.glyphs[cell.ch];
  const GlyphSet wanted = set_of(glyph);
  if (glyph_set_ != wanted) {
    const bool line_drawing = wanted == GlyphSet::line_drawing;
    if (line_drawing && !line_drawing_enabled_) {
      out.append(caps_.enable_line_drawing.text.data(), caps_.enable_line_drawing.size);
      line_drawing_enabled_ = true;
    }
    const ControlString& change = line_drawing ? caps_.enter_line_drawing : caps_.exit_line_drawing;
    out.append(change.text.data(), change.size);
    glyph_set_ = wanted;
  }
  out.append(glyph.bytes.data(), glyph.size);
  advance_past_glyph();
}

// At the terminal's last column the cursor waits to wrap. Where the wrap can neither
// scroll nor land on anything but the next row's first cell, the row's end is the next
// row's start; elsewhere the column is not known.
void Renderer::advance_past_glyph() {
  if (wraps_to_next_row_) {
    wraps_to_next_row_ = false;
    cursor_x_ = 1;
    ++*cursor_y_;
  }
  if (!cursor_x_) return;
  if (*cursor_x_ < shape_.columns) {
    ++*cursor_x_;
    return;
  }
  wraps_to_next_row_ = wraps_without_scrolling(*cursor_y_);
  cursor_x_.reset();
}

// On the last row of the screen, which is that of the window or of the scroll region,
// the wrap would scroll.
bool Renderer::wraps_without_scrolling(int y) const {
  return caps_.automatic_margins && caps_.waits_at_last_column && y < visible_rows();
}

// Where the next glyph sent would be drawn, where known.
std::optional<Renderer::Place> Renderer::next_glyph_place() const {
  if (wraps_to_next_row_) return Place{1, *cursor_y_ + 1};
  if (cursor_x_) return Place{*cursor_x_, *cursor_y_};
  return std::nullopt;
}

// The cursor to (x, y) on the way to drawing there: nothing where the next glyph lands
// there anyway, the start of the next row included. Cells it passes over on the same row
// already show what they should; writing them again in the pen at hand is sometimes
// shorter than any move (one blank instead of ESC [ C).
void Renderer::go_to_cell(const Row& want, int x, int y, OutputBuffer& out) {
  const std::optional<Place> next = next_glyph_place();
  if (next == Place{x, y}) return;
  if (next && next->y == y && next->x < x) {
    const int from = next->x;
    const std::size_t move = shortest_move(cursor_x_, cursor_y_, x, y, visible_rows()).size;
    std::size_t rewrite = 0;
    for (int at = from; at < x && rewrite < move; ++at) {
      const Cell& cell = want[at - 1];
      const GlyphBytes& glyph = caps_.glyphs[cell.ch];
      const bool same_set = glyph_set_ == set_of(glyph);
      rewrite = shown(cell.attr) == pen_ && same_set ? rewrite + glyph.size : kNoMove;
    }
    if (rewrite < move) {
      for (int at = from; at < x; ++at) put_glyph(want[at - 1], out);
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
  if (m.spoiled) {
    forget_cursor();
    return;
  }
  out.append(m.bytes.data(), m.size);
  cursor_at(x, y);
}

Renderer::GlyphSet Renderer::set_of(const GlyphBytes& glyph) {
  return glyph.line_drawing ? GlyphSet::line_drawing : GlyphSet::ordinary;
}

void Renderer::forget_cursor() {
  cursor_x_.reset();
  cursor_y_.reset();
  wraps_to_next_row_ = false;
}

// A program changes between a few attributes, over and over (destellos' thirteen
// clears): each change's SGR is built once and kept.
void Renderer::set_pen(std::uint8_t model_attr, OutputBuffer& out) {
  const std::uint8_t attr = shown(model_attr);
  if (pen_ == attr) return;
  const std::uint32_t key = (pen_ ? *pen_ : 0x100u) << 8 | attr;
  // Fibonacci hashing: the top bits of the product, so that keys a step apart spread.
  const std::uint32_t slot = (key * 2654435769u) >> (32 - kKnownPenChangeBits);
  KnownPenChange& known = known_pen_changes_[slot];
  if (known.key != key) return set_new_pen(key, attr, known, out);
  pen_ = attr;
  out.append_kept(known.bytes, known.size);
}

// Out of line, and called last, so that the path of a change already built needs no frame
// for this one's sequence.
[[gnu::noinline]] void Renderer::set_new_pen(std::uint32_t key, std::uint8_t attr,
                                             KnownPenChange& known, OutputBuffer& out) {
  const PenChange change = pen_change(pen_, attr, caps_.colors);
  std::memcpy(known.bytes.data(), change.bytes.data(), change.size);
  known.size = change.size;
  known.key = key;
  pen_ = attr;
  out.append_kept(known.bytes, known.size);
}

// What the hand-back depends on. It is asked for after every render, and changes seldom:
// a clear in a loop changes only the held clear's colours, one of a few.
Renderer::HandBackKey Renderer::hand_back_key() const {
  const bool held_clear =
      erase_held_ && caps_.back_color_erase && shape_.columns <= kColumns && shape_.rows <= kRows;
  const bool glyphs_drawn_back = blink_phase_ == BlinkPhase::blank;
  // Flags as arithmetic rather than branches: this runs after every render.
  HandBackKey key = (held_clear ? kHeldClear | *blank_front_ : 0) |
                    static_cast<HandBackKey>(region_set_) * kRegionSet |
                    static_cast<HandBackKey>(glyphs_drawn_back) * kGlyphsDrawnBack |
                    static_cast<HandBackKey>(glyph_set_ != GlyphSet::ordinary) * kExitLineDrawing;
  if (!program_cursor_) return key;
  // The held clear's erase from the corner leaves the cursor there, and so may the
  // glyphs drawn back.
  const bool cursor_elsewhere = cursor_x_ != program_cursor_->x || cursor_y_ != program_cursor_->y;
  if (region_set_ || held_clear || glyphs_drawn_back || cursor_elsewhere) {
    key |= kCursorPutBack | static_cast<HandBackKey>(program_cursor_->x) << kCursorXShift |
           static_cast<HandBackKey>(program_cursor_->y) << kCursorYShift;
  }
  return key;
}

[[gnu::noinline]] Renderer::KeptHandBack Renderer::hand_back_afresh() const {
  if (!kept_key_) kept_key_ = hand_back_key();
  const HandBackKey key = *kept_key_;
  if ((key & kGlyphsDrawnBack) != 0) return blink_hand_back(key);
  const std::size_t slot = (key & 0xFF) % kKnownHandBacks;
  KnownHandBack& known = known_hand_backs_[slot];
  if (!known.built || known.key != key) {
    known.key = key;
    known.size = build_hand_back(key, known.bytes.data(), known.bytes.size());
    known.built = true;
    known.serial = ++hand_back_builds_;
  }
  return {std::string_view(known.bytes.data(), known.size), known.serial, static_cast<int>(slot)};
}

std::size_t Renderer::restore_sequence(char* out, std::size_t room) const {
  const std::string_view bytes = hand_back().bytes;
  if (bytes.size() > room) return 0;
  std::memcpy(out, bytes.data(), bytes.size());
  return bytes.size();
}

// The blank phase's own hand-back, built afresh (its glyphs are each phase's), handed on
// under a new serial only when its bytes change.
Renderer::KeptHandBack Renderer::blink_hand_back(HandBackKey key) const {
  std::array<char, kRestoreRoom> bytes;
  const std::size_t size = build_hand_back(key, bytes.data(), bytes.size());
  if (size != blink_hand_back_size_ ||
      !std::equal(bytes.begin(), bytes.begin() + size, blink_hand_back_.begin())) {
    std::copy(bytes.begin(), bytes.begin() + size, blink_hand_back_.begin());
    blink_hand_back_size_ = size;
    blink_hand_back_serial_ = ++hand_back_builds_;
  }
  return {std::string_view(blink_hand_back_.data(), blink_hand_back_size_),
          blink_hand_back_serial_};
}

std::size_t Renderer::build_hand_back(HandBackKey key, char* out, std::size_t room) const {
  ShortSequence<kRestoreRoom> sequence;
  // A clear still held is the last thing the program did: a signal that ends it now
  // leaves the screen cleared, in the clear's colours.
  if ((key & kHeldClear) != 0) {
    put_whole_pen(caps_.colors, static_cast<std::uint8_t>(key & 0xFF), sequence);
    sequence.put("\x1b[H\x1b[J");
  }
  if ((key & kGlyphsDrawnBack) != 0) {
    sequence.put(std::string_view(blink_restore_.data(), blink_restore_size_));
  }
  // Resetting the region homes the cursor; and a program ended by a signal may have left
  // it where its last glyph was drawn. Either way it goes where the program left it.
  if ((key & kRegionSet) != 0) sequence.put("\x1b[r");
  if ((key & kCursorPutBack) != 0) {
    put_place(static_cast<int>(key >> kCursorXShift & 0xFF),
              static_cast<int>(key >> kCursorYShift & 0xFF), sequence);
  }
  if ((key & kExitLineDrawing) != 0) {
    const ControlString& exit = caps_.exit_line_drawing;
    sequence.put(std::string_view(exit.text.data(), exit.size));
  }
  sequence.put("\x1b[0m\x1b[?25h");
  if (sequence.spoiled || sequence.size > room) return 0;
  std::memcpy(out, sequence.bytes.data(), sequence.size);
  return sequence.size;
}

}  // namespace console
