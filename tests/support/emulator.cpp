/*
 * Turns the bytes a program sends to its terminal into a screen that tests can read cell by cell,
 * with libvterm doing the interpreting. Bytes enter through feed, which holds back each escape
 * sequence until it is known not to be a rectangle erase; that one is rewritten here as simpler
 * sequences, and the rest reach libvterm unchanged. Reading goes the other way: cells, pen and
 * cursor are fetched from libvterm and converted to 1-based coordinates and PC colours. A Snapshot
 * is a detached copy, and shares its text helpers with the live Emulator.
 */
#include "tests/support/emulator.h"

#include <vterm.h>

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace pty_testing {

namespace {

// Gives the colour in two forms: the returned PC colour, worked out from the colour as libvterm
// holds it, and in `rgb` the value it is shown with, packed as 0xRRGGBB.
int pc_color(const VTermScreen* screen, VTermColor color, bool foreground, bool& is_rgb,
             std::uint32_t& rgb) {
  const bool is_default =
      foreground ? VTERM_COLOR_IS_DEFAULT_FG(&color) : VTERM_COLOR_IS_DEFAULT_BG(&color);
  is_rgb = !is_default && VTERM_COLOR_IS_RGB(&color);
  // The conversion overwrites its argument, so it works on a copy: `color` must keep its default,
  // indexed or RGB kind for the call below.
  VTermColor shown = color;
  vterm_screen_convert_color_to_rgb(screen, &shown);
  rgb = (std::uint32_t{shown.rgb.red} << 16) | (std::uint32_t{shown.rgb.green} << 8) |
        std::uint32_t{shown.rgb.blue};
  return pty_testing::pc_color(color, foreground);
}

// The text helpers, for anything that gives a cell at (x, y).
template <class CellAt>
std::string text_of(const CellAt& cell, int cols, int x, int y, int length) {
  // `length` counts cells, not bytes, and the text is cut at the right edge: x = 78 and length = 5
  // on 80 columns give cells 78 to 80.
  std::string out;
  for (int i = x; i < x + length && i <= cols; ++i) out += to_utf8(cell(i, y).glyph);
  return out;
}

template <class CellAt>
std::string row_of(const CellAt& cell, int cols, int y) {
  // Trailing blanks are dropped whatever their colours, so a blank row gives an empty string.
  int last = cols;
  while (last > 0 && cell(last, y).glyph == U' ') --last;
  return text_of(cell, cols, 1, y, last);
}

template <class CellAt>
std::string screen_text_of(const CellAt& cell, int cols, int rows, Position cursor, bool visible) {
  std::ostringstream out;
  for (int y = 1; y <= rows; ++y) {
    char number[16];
    std::snprintf(number, sizeof number, "%2d|", y);
    out << number << row_of(cell, cols, y) << "\n";
  }
  out << "cursor " << cursor << (visible ? "" : " (hidden)") << "\n";
  return out.str();
}

}  // namespace

// libvterm hands back as `user` the pointer registered in the constructor, so an Emulator must
// stay at one address while its terminal lives.
struct EmulatorCallbacks {
  static int bell(void* user) {
    ++static_cast<Emulator*>(user)->bells_;
    return 1;
  }
  static int settermprop(VTermProp prop, VTermValue* value, void* user) {
    if (prop == VTERM_PROP_CURSORVISIBLE) {
      static_cast<Emulator*>(user)->cursor_visible_ = value->boolean != 0;
    }
    return 1;
  }
  static void output(const char* bytes, std::size_t length, void* user) {
    const auto& answer = static_cast<Emulator*>(user)->answer_;
    if (answer) answer(std::string_view(bytes, length));
  }
};

namespace {
// libvterm keeps a pointer to this table instead of copying it, hence an object with static
// lifetime.
const VTermScreenCallbacks kScreenCallbacks = {
    .damage = nullptr,
    .moverect = nullptr,
    .movecursor = nullptr,
    .settermprop = EmulatorCallbacks::settermprop,
    .bell = EmulatorCallbacks::bell,
    .resize = nullptr,
    .sb_pushline = nullptr,
    .sb_popline = nullptr,
};
}  // namespace

std::ostream& operator<<(std::ostream& out, const Position& p) {
  return out << "(" << p.x << ", " << p.y << ")";
}

// ---- Snapshot ----------------------------------------------------------------------

bool same_pc_cells(const Snapshot& a, const Snapshot& b) {
  // The sizes are compared first because std::equal gets no end for b's cells. The cursor takes no
  // part.
  return a.cols == b.cols && a.rows == b.rows &&
         std::equal(a.cells.begin(), a.cells.end(), b.cells.begin(), same_pc_cell);
}

std::string Snapshot::text(int x, int y, int length) const {
  return text_of([this](int cx, int cy) -> const Cell& { return at(cx, cy); }, cols, x, y, length);
}

std::string Snapshot::row(int y) const {
  return row_of([this](int cx, int cy) -> const Cell& { return at(cx, cy); }, cols, y);
}

std::string Snapshot::screen_text() const {
  return screen_text_of([this](int cx, int cy) -> const Cell& { return at(cx, cy); }, cols, rows,
                        cursor, cursor_visible);
}

// ---- Emulator ----------------------------------------------------------------------

Emulator::Emulator(int cols, int rows) : cols_(cols), rows_(rows) {
  // libvterm takes rows before columns, the reverse of this class.
  vt_ = vterm_new(rows, cols);
  vterm_set_utf8(vt_, 1);
  vterm_output_set_callback(vt_, EmulatorCallbacks::output, this);
  screen_ = vterm_obtain_screen(vt_);
  state_ = vterm_obtain_state(vt_);
  vterm_screen_set_callbacks(screen_, &kScreenCallbacks, this);
  vterm_screen_enable_altscreen(screen_, 1);
  vterm_screen_reset(screen_, 1);  // without it the first write crashes
}

Emulator::~Emulator() { vterm_free(vt_); }

void Emulator::write(std::string_view bytes) {
  if (!bytes.empty()) vterm_input_write(vt_, bytes.data(), bytes.size());
}

// Outside an escape, text goes straight through; from an ESC on, bytes are judged one at a time.
// `held_` survives between calls, so a sequence split across two reads is still recognised, and an
// unfinished one does not show on the screen yet.
void Emulator::feed(std::string_view bytes) {
  while (!bytes.empty()) {
    if (held_.empty()) {
      const std::size_t escape = bytes.find('\x1b');
      write(bytes.substr(0, escape));
      if (escape == std::string_view::npos) return;
      bytes.remove_prefix(escape);
    }
    held_ += bytes.front();
    bytes.remove_prefix(1);
    take_held_byte();
  }
}

// ESC [, the parameters (digits and semicolons), $ and z: a DECERA, carried out; anything
// else goes to libvterm as it came, but an escape that may begin the next one.
void Emulator::take_held_byte() {
  constexpr std::string_view kParameters = "0123456789;";
  const std::size_t last = held_.size() - 1;
  const char c = held_[last];
  const bool dollar = last >= 2 && held_[last - 1] == '$';
  // Still a possible rectangle erase: a lone ESC, ESC [, or parameters up to the $. At 40 bytes
  // the wait ends and what is held is passed on.
  if (last == 0 || (last == 1 && c == '[') ||
      (last >= 2 && !dollar && (kParameters.find(c) != std::string::npos || c == '$'))) {
    if (held_.size() < 40) return;
  } else if (dollar && c == 'z') {
    // Drops ESC [ in front and $z behind: 12 held bytes ending in "2;3;4;10$z" leave the 8 of
    // "2;3;4;10". The view points into `held_`, so clearing must come after.
    erase_rectangle(std::string_view(held_).substr(2, held_.size() - 4));
    held_.clear();
    return;
  }
  const bool next_escape = last > 0 && c == '\x1b';
  write(std::string_view(held_).substr(0, next_escape ? last : held_.size()));
  held_ = next_escape ? "\x1b" : "";
}

// Top, left, bottom, right: absent or 0 is the window's edge; beyond it, cut to it.
void Emulator::erase_rectangle(std::string_view parameters) {
  int edges[4] = {0, 0, 0, 0};
  for (int i = 0; i < 4 && !parameters.empty(); ++i) {
    const std::size_t end = std::min(parameters.find(';'), parameters.size());
    for (const char digit : parameters.substr(0, end)) {
      // The cap keeps a long run of digits from overflowing int; edges are cut to the screen below
      // anyway.
      edges[i] = std::min(edges[i] * 10 + (digit - '0'), 10000);
    }
    parameters.remove_prefix(std::min(end + 1, parameters.size()));
  }
  const int top = std::max(edges[0], 1), left = std::max(edges[1], 1);
  const int bottom = edges[2] == 0 ? rows_ : std::min(edges[2], rows_);
  const int right = edges[3] == 0 ? cols_ : std::min(edges[3], cols_);
  if (top > bottom || left > right) return;
  const Position cursor = this->cursor();
  // Each row becomes a cursor move and an ECH, which blanks cells without moving the cursor:
  // 2;3;4;10 sends, for rows 2 to 4, a move to column 3 and an erase of 8 cells. The final move
  // puts the cursor back where it was.
  std::string erases;
  for (int y = top; y <= bottom; ++y) {
    erases += "\x1b[" + std::to_string(y) + ";" + std::to_string(left) + "H\x1b[" +
              std::to_string(right - left + 1) + "X";
  }
  erases += "\x1b[" + std::to_string(cursor.y) + ";" + std::to_string(cursor.x) + "H";
  write(erases);
}

void Emulator::resize(int cols, int rows) {
  cols_ = cols;
  rows_ = rows;
  vterm_set_size(vt_, rows, cols);
}

Cell Emulator::cell(int x, int y) const {
  Cell result;
  VTermScreenCell c{};
  if (!has_cell(x, y) || vterm_screen_get_cell(screen_, VTermPos{y - 1, x - 1}, &c) == 0) {
    return result;
  }
  // libvterm marks an empty cell with 0 and the right half of a wide character with 0xFFFFFFFF;
  // both read as a space.
  result.glyph = c.chars[0] == 0 || c.chars[0] == 0xFFFFFFFFu ? U' ' : char32_t{c.chars[0]};
  result.fg = pc_color(screen_, c.fg, true, result.fg_is_rgb, result.fg_rgb);
  result.bg = pc_color(screen_, c.bg, false, result.bg_is_rgb, result.bg_rgb);
  result.blink = c.attrs.blink != 0;
  result.bold = c.attrs.bold != 0;
  result.reverse = c.attrs.reverse != 0;
  result.underline = c.attrs.underline != 0;
  result.italic = c.attrs.italic != 0;
  result.strike = c.attrs.strike != 0;
  result.width = c.width;
  result.combined = c.chars[0] != 0 && c.chars[1] != 0;
  return result;
}

// Borrows Cell to carry the attributes the next character would be written with; only the colours,
// blink, bold and reverse are filled in.
Cell Emulator::pen() const {
  Cell result;
  VTermValue value{};
  vterm_state_get_penattr(state_, VTERM_ATTR_FOREGROUND, &value);
  result.fg = pc_color(screen_, value.color, true, result.fg_is_rgb, result.fg_rgb);
  vterm_state_get_penattr(state_, VTERM_ATTR_BACKGROUND, &value);
  result.bg = pc_color(screen_, value.color, false, result.bg_is_rgb, result.bg_rgb);
  vterm_state_get_penattr(state_, VTERM_ATTR_BLINK, &value);
  result.blink = value.boolean != 0;
  vterm_state_get_penattr(state_, VTERM_ATTR_BOLD, &value);
  result.bold = value.boolean != 0;
  vterm_state_get_penattr(state_, VTERM_ATTR_REVERSE, &value);
  result.reverse = value.boolean != 0;
  return result;
}

Position Emulator::cursor() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(state_, &pos);
  return {pos.col + 1, pos.row + 1};
}

std::string Emulator::text(int x, int y, int length) const {
  return text_of([this](int cx, int cy) { return cell(cx, cy); }, cols_, x, y, length);
}

std::string Emulator::row(int y) const {
  return row_of([this](int cx, int cy) { return cell(cx, cy); }, cols_, y);
}

std::string Emulator::screen_text() const {
  return screen_text_of([this](int cx, int cy) { return cell(cx, cy); }, cols_, rows_, cursor(),
                        cursor_visible_);
}

Snapshot Emulator::snapshot() const {
  Snapshot s;
  s.cols = cols_;
  s.rows = rows_;
  s.cells.reserve(static_cast<std::size_t>(cols_ * rows_));
  // Cells are stored row by row, left to right, so (x, y) lands at index (y - 1) * cols + x - 1.
  for (int y = 1; y <= rows_; ++y) {
    for (int x = 1; x <= cols_; ++x) s.cells.push_back(cell(x, y));
  }
  s.cursor = cursor();
  s.cursor_visible = cursor_visible_;
  return s;
}

Snapshot replay(std::string_view bytes, int cols, int rows) {
  Emulator emulator(cols, rows);
  emulator.feed(bytes);
  return emulator.snapshot();
}

// ---- Text --------------------------------------------------------------------------

std::string to_utf8(char32_t c) {
  std::string out;
  const auto u = static_cast<std::uint32_t>(c);
  // The ranges choose one to four bytes, the lead byte taking the top bits and each later byte six
  // more: U+2588 becomes E2 96 88.
  if (u < 0x80) {
    out += static_cast<char>(u);
  } else if (u < 0x800) {
    out += static_cast<char>(0xC0 | (u >> 6));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else if (u < 0x10000) {
    out += static_cast<char>(0xE0 | (u >> 12));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (u >> 18));
    out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  }
  return out;
}

std::string escape_bytes(std::string_view bytes) {
  std::string out;
  for (const char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    if (b == 0x1B) {
      out += "\\e";
    } else if (b < 0x20 || b == 0x7F) {
      // Bytes from 0x80 up are not escaped, so UTF-8 text stays readable; a newline comes out as
      // \x0A.
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      out += hex;
    } else {
      out += ch;
    }
  }
  return out;
}

}  // namespace pty_testing
