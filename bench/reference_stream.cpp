// The reference is reckoned as a renderer that knew each screen in advance would send it.
// The screens are read back from the program's stream through a terminal emulator. From
// one screen to the next the cheapest of a few plans is kept (draw what differs; erase the
// screen, or its blank lower part, in the commonest blank, then draw; scroll or insert
// lines, then draw). A plan draws row by row, in reading order, choosing at each cell that
// differs between writing the run of equal cells that starts there (repeated with REP where
// shorter) and, for a run of blanks, erasing it (ECH, or EL to either end of the row),
// each after the shortest move and the shortest colour change, counting where the cursor
// is left for the next cell. Each choice is local: it is a good stream, not the least.
#include "bench/reference_stream.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <optional>
#include <tuple>
#include <utility>

#include "bench/screen_erases.h"
#include "tests/support/emulator.h"

namespace bench {
namespace {

constexpr int kColumns = 80;
constexpr int kRows = 25;
constexpr std::string_view kErase = "\x1b[2J";
constexpr int kUnknown = -100;
constexpr int kDefault = pty_testing::kDefaultColor;

struct Look {
  int fg = kUnknown, bg = kUnknown;
  bool blink = false;
  friend bool operator==(const Look&, const Look&) = default;
  friend bool operator<(const Look& a, const Look& b) {
    return std::tie(a.fg, a.bg, a.blink) < std::tie(b.fg, b.bg, b.blink);
  }
};
constexpr Look kDefaultLook{kDefault, kDefault, false};

struct Shown {
  char32_t glyph = U' ';
  Look look = kDefaultLook;
  bool blank() const { return glyph == U' '; }
  friend bool operator==(const Shown&, const Shown&) = default;
};

using Cells = std::array<std::array<Shown, kColumns>, kRows>;

struct Frame {
  Cells cells;
  int x = 1, y = 1;
  bool exact = true;  // a screen the program waited at or ended on: every colour counts;
                      // otherwise a clear followed by another: its foreground shows nowhere
  int bells = 0;      // sounded on the way to it
};

// ---- Reading the screens back ------------------------------------------------------------

// Whether bytes show a glyph: anything but escape sequences and control characters.
bool draws_something(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c == 0x1b) {
      if (i + 1 < bytes.size() && bytes[i + 1] == '[') {
        i += 2;
        while (i < bytes.size() && (bytes[i] < 0x40 || bytes[i] > 0x7e)) ++i;
      } else {
        ++i;
      }
    } else if (c >= 0x20 && c != 0x7f) {
      return true;
    }
  }
  return false;
}

Cells area_of(const pty_testing::Emulator& emulator) {
  Cells cells;
  for (int y = 0; y < kRows; ++y) {
    for (int x = 0; x < kColumns; ++x) {
      const pty_testing::Cell c = emulator.cell(x + 1, y + 1);
      cells[y][x] = {c.glyph, {c.fg, c.bg, c.blink}};
    }
  }
  return cells;
}

// The screens a stream shows, read through the tests' emulator as the stream is fed on.
class Replay {
 public:
  Frame up_to(std::string_view stream, std::size_t end, bool exact) {
    Frame f;
    f.exact = exact;
    const int bells_before = emulator_.bells();
    emulator_.feed(stream.substr(fed_, end - fed_));
    fed_ = end;
    f.bells = emulator_.bells() - bells_before;
    f.cells = area_of(emulator_);
    const pty_testing::Position cursor = emulator_.cursor();
    f.x = cursor.x;
    f.y = cursor.y;
    return f;
  }

 private:
  pty_testing::Emulator emulator_{kColumns, kRows};
  std::size_t fed_ = 0;
};

// The screens to go through: one at each wait, one at the end, and each clear that the
// next clear follows with nothing drawn between (a flash: it must reach the terminal).
std::vector<Frame> frames_of(std::string_view stream, const std::vector<std::size_t>& waits) {
  std::map<std::size_t, bool> ends;  // position -> exact
  for (const std::size_t w : waits) ends[w] = true;
  const std::vector<ScreenErase> erases = screen_erases(stream);
  for (std::size_t i = 0; i + 1 < erases.size(); ++i) {
    const std::size_t from = erases[i].end, to = erases[i + 1].begin;
    const auto wait = ends.lower_bound(from);
    const bool waits_between = wait != ends.end() && wait->first < to;
    if (!waits_between && !draws_something(stream.substr(from, to - from))) {
      ends.emplace(from, false);
    }
  }
  ends[stream.size()] = true;
  Replay replay;
  std::vector<Frame> frames;
  for (const auto& [position, exact] : ends)
    frames.push_back(replay.up_to(stream, position, exact));
  return frames;
}

// The terminal's modes the program sets and gives back (ESC [ ? n h / l: the cursor shown
// again, the keys' encoding), and what it asks the terminal at start (its version, DA2 and
// DA1): the same for any renderer. Those before anything else are sent first; the rest of
// the modes go with the hand-back.
struct Modes {
  std::string first, last;
};

constexpr std::string_view kStartQueries[] = {"\x1b[>0q", "\x1b[>c", "\x1b[c"};

// The start's queries, where they stand in the stream before anything else but modes.
std::string queries_of(std::string_view stream) {
  std::string found;
  for (std::size_t at = 0; at < stream.size();) {
    bool matched = false;
    for (const std::string_view q : kStartQueries) {
      if (stream.substr(at, q.size()) == q) {
        found += q;
        at += q.size();
        matched = true;
        break;
      }
    }
    if (matched) continue;
    if (stream.substr(at, 3) != "\x1b[?") break;  // a mode: skipped over
    at = stream.find_first_of("hl", at);
    if (at == std::string_view::npos) break;
    ++at;
  }
  return found;
}

Modes modes_of(std::string_view stream) {
  Modes modes;
  bool only_modes_so_far = true;
  std::size_t after_last = 0;
  for (std::size_t at = stream.find("\x1b[?"); at != std::string_view::npos;
       at = stream.find("\x1b[?", at + 1)) {
    std::size_t end = at + 3;
    while (end < stream.size() &&
           (std::isdigit(static_cast<unsigned char>(stream[end])) != 0 || stream[end] == ';')) {
      ++end;
    }
    if (end >= stream.size() || (stream[end] != 'h' && stream[end] != 'l')) continue;
    only_modes_so_far = only_modes_so_far && at == after_last;
    (only_modes_so_far ? modes.first : modes.last) += stream.substr(at, end + 1 - at);
    after_last = end + 1;
  }
  return modes;
}

// ---- Sequences ---------------------------------------------------------------------------

std::string number(int n) { return std::to_string(n); }

// A CSI sequence whose one parameter is left out where it is 1, its default.
std::string csi(int n, char final) {
  return "\x1b[" + (n == 1 ? std::string() : number(n)) + final;
}

const std::string& shorter(const std::string& a, const std::string& b) {
  return b.size() < a.size() ? b : a;
}

std::string horizontal(int from, int to) {
  if (from == to) return "";
  if (to == 1) return "\r";
  if (to < from) {
    return shorter(
        shorter(std::string(static_cast<std::size_t>(from - to), '\b'), csi(from - to, 'D')),
        csi(to, 'G'));
  }
  return shorter(csi(to - from, 'C'), csi(to, 'G'));
}

std::string vertical(int from, int to) {
  if (from == to) return "";
  if (to > from) {  // line feeds never start on the last row: they would scroll
    return shorter(
        shorter(std::string(static_cast<std::size_t>(to - from), '\n'), csi(to - from, 'B')),
        csi(to, 'd'));
  }
  if (from - to == 1) return "\x1bM";  // reverse index
  return shorter(csi(from - to, 'A'), csi(to, 'd'));
}

std::string absolute(int x, int y) {
  if (x == 1 && y == 1) return "\x1b[H";
  return "\x1b[" + number(y) + (x == 1 ? "" : ";" + number(x)) + "H";
}

// PC colour number -> position in the ANSI order of SGR 30-37 / 40-47.
constexpr std::array<int, 8> kAnsiOrder = {0, 4, 2, 6, 1, 5, 3, 7};

// A colour's SGR field: indexed (30-37, 90-97, 40-47), or the PC palette's own in 24-bit
// colour where the terminal is given the exact palette.
std::string rgb_field(int base, int c) {
  const std::uint32_t rgb = pty_testing::kPcPalette[c];
  return number(base) + ";2;" + number(static_cast<int>(rgb >> 16)) + ";" +
         number(static_cast<int>((rgb >> 8) & 0xFF)) + ";" + number(static_cast<int>(rgb & 0xFF));
}
std::string sgr_fg(int c, bool direct) {
  if (c == kDefault) return "39";
  return direct ? rgb_field(38, c) : number((c < 8 ? 30 : 90) + kAnsiOrder[c & 7]);
}
std::string sgr_bg(int c, bool direct) {
  if (c == kDefault) return "49";
  return direct ? rgb_field(48, c & 7) : number(40 + kAnsiOrder[c & 7]);
}

std::string sgr(const std::vector<std::string>& fields) {
  std::string out = "\x1b[";
  for (std::size_t i = 0; i < fields.size(); ++i) out += (i > 0 ? ";" : "") + fields[i];
  return out + "m";
}

// ---- The terminal as the reference leaves it ---------------------------------------------

class Writer {
 public:
  Writer(const TerminalProfile& profile, const Cells& start) : p_(&profile), cells_(start) {}

  // What this screen's plan has sent so far; taken once the plan is chosen.
  std::size_t size() const { return out_.size(); }
  std::string take() { return std::exchange(out_, std::string()); }
  const Cells& cells() const { return cells_; }
  void raw(std::string_view bytes) { out_ += bytes; }

  // The whole 80 x 25 area is the window: sequences that reach the window's edges (ED,
  // EL to the end, scrolling, inserted and deleted lines) change nothing else.
  bool whole_window() const { return p_->cols == kColumns && p_->rows == kRows; }

  // ---- Pricing, without changing anything

  // glyph: a glyph is written there next, which a cursor waiting to wrap takes there.
  std::string move_to(int x, int y, bool glyph) const {
    if (!wrap_ && x_ == x && y_ == y) return "";
    if (glyph && wraps_to(x, y)) return "";
    std::string best = absolute(x, y);
    if (y_ != 0) {
      if (x_ != 0 && !wrap_) best = shorter(best, horizontal(x_, x) + vertical(y_, y));
      best = shorter(best, "\r" + horizontal(1, x) + vertical(y_, y));
      if (!wrap_ && y_ == y && x_ != 0 && x_ < x) best = shorter(best, rewrite(x));
    }
    return best;
  }

  // The shortest SGR that gives the pen `want` (its foreground only where it shows).
  std::string colour(const Look& want, bool with_fg, Look* after = nullptr) const {
    const bool direct = p_->direct_colour;
    std::vector<std::string> reset{"0"};
    if (with_fg && want.fg != kDefault) reset.push_back(sgr_fg(want.fg, direct));
    if (want.bg != kDefault) reset.push_back(sgr_bg(want.bg, direct));
    if (want.blink) reset.push_back("5");
    Look reset_pen{with_fg ? want.fg : kDefault, want.bg, want.blink};
    std::string best = sgr(reset);
    Look best_pen = reset_pen;
    if (pen_.fg != kUnknown) {
      std::vector<std::string> fields;
      if (with_fg && pen_.fg != want.fg) fields.push_back(sgr_fg(want.fg, direct));
      if (pen_.bg != want.bg) fields.push_back(sgr_bg(want.bg, direct));
      if (pen_.blink != want.blink) fields.push_back(want.blink ? "5" : "25");
      const std::string changed = fields.empty() ? std::string() : sgr(fields);
      if (changed.size() <= best.size()) {
        best = changed;
        best_pen = {with_fg ? want.fg : pen_.fg, want.bg, want.blink};
      }
    }
    if (after != nullptr) *after = best_pen;
    return best;
  }

  // What an erase leaves in a cell with this pen.
  Look erased(const Look& pen) const { return p_->erase_in_colour ? pen : kDefaultLook; }

  // ---- Sending

  void go(int x, int y, bool glyph) {
    out_ += move_to(x, y, glyph);
    if (glyph && wraps_to(x, y)) {  // left to the glyph's wrap
      wrap_ = false;
      x_ = 0;
      y_ = y;
      pending_wrap_to_ = true;
      return;
    }
    x_ = x;
    y_ = y;
    wrap_ = false;
  }

  void set_pen(const Look& want, bool with_fg) {
    Look after;
    out_ += colour(want, with_fg, &after);
    pen_ = after;
  }

  // `count` copies of a glyph from column x, repeated with REP where shorter. The tests'
  // emulator (libvterm 0.1.4) wraps the glyph after a REP that ends on the last column but
  // one, where xterm does not: the last copy then goes out on its own, right for both.
  std::string run(char32_t glyph, int x, int count) const {
    const std::string one = pty_testing::to_utf8(glyph);
    const bool repeats = p_->repeat && (glyph < 0x80 || !p_->repeat_only_ascii);
    if (count == 1 || !repeats) return repeat(one, count);
    if (x + count - 1 == p_->cols - 1) return run(glyph, x, count - 1) + one;
    return one + shorter(repeat(one, count - 1), csi(count - 1, 'b'));
  }

  void glyphs(char32_t glyph, int count) {
    const int x = pending_wrap_to_ ? 1 : x_;
    out_ += run(glyph, x, count);
    pending_wrap_to_ = false;
    for (int i = 0; i < count; ++i) cells_[y_ - 1][x - 1 + i] = {glyph, pen_};
    const int end = x + count - 1;
    wrap_ = end == p_->cols;
    x_ = wrap_ ? 0 : end + 1;
  }

  // Blanks in the pen's colours over [from, to] of the cursor's row.
  void erase_cells(int from, int to, std::string_view sequence) {
    out_ += sequence;
    for (int x = from; x <= to; ++x) cells_[y_ - 1][x - 1] = {U' ', erased(pen_)};
  }
  void erase_rows(int from, int to, std::string_view sequence) {
    out_ += sequence;
    for (int y = from; y <= to; ++y) cells_[y - 1].fill({U' ', erased(pen_)});
  }
  // From the cursor at the area's last column of row `top`: each row to the last erased
  // back to its start, the cursor left at the last column of the last row.
  void erase_rows_back_from_last_column(int top) {
    for (int y = top; y <= kRows; ++y) {
      out_ += y < kRows ? "\x1b[1K\n" : "\x1b[1K";
      cells_[y - 1].fill({U' ', erased(pen_)});
    }
    y_ = kRows;
  }
  // Scrolls the screen by `by` rows (up when positive), blank rows coming in.
  void shift_rows(int by, std::string_view sequence) {
    out_ += sequence;
    if (by > 0) {
      std::move(cells_.begin() + by, cells_.end(), cells_.begin());
      for (int y = kRows - by; y < kRows; ++y) cells_[y].fill({U' ', erased(pen_)});
    } else {
      std::move_backward(cells_.begin(), cells_.end() + by, cells_.end());
      for (int y = 0; y < -by; ++y) cells_[y].fill({U' ', erased(pen_)});
    }
  }

  const TerminalProfile& profile() const { return *p_; }
  const Look& pen() const { return pen_; }
  bool pen_known() const { return pen_.fg != kUnknown; }
  int x() const { return x_; }
  int y() const { return y_; }

 private:
  bool wraps_to(int x, int y) const { return wrap_ && x == 1 && y == y_ + 1 && y_ < p_->rows; }

  static std::string repeat(const std::string& one, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += one;
    return out;
  }

  // Writing again the cells between the cursor and x, when they show the pen's colours.
  std::string rewrite(int x) const {
    std::string out;
    for (int at = x_; at < x; ++at) {
      const Shown& passed = cells_[y_ - 1][at - 1];
      if (!(passed.look == pen_)) return std::string(64, '?');  // not a way there
      out += pty_testing::to_utf8(passed.glyph);
    }
    return out;
  }

  const TerminalProfile* p_;
  std::string out_;
  Cells cells_;
  Look pen_;
  int x_ = 0;  // 0: not known, or waiting to wrap (wrap_)
  int y_ = 0;
  bool wrap_ = false;             // the last column written: a glyph would go to the next row
  bool pending_wrap_to_ = false;  // the cursor was left to wrap onto column 1 of row y_
};

// ---- The cheapest plans ------------------------------------------------------------------

bool same(const Shown& have, const Shown& want, bool exact) {
  if (have.glyph != want.glyph || have.look.bg != want.look.bg ||
      have.look.blink != want.look.blink) {
    return false;
  }
  return have.look.fg == want.look.fg || (!exact && want.blank());
}

bool differs(const Writer& w, const Frame& f, int x, int y) {
  return !same(w.cells()[y - 1][x - 1], f.cells[y - 1][x - 1], f.exact);
}

int next_difference(const Writer& w, const Frame& f, int from, int y) {
  for (int x = from; x <= kColumns; ++x) {
    if (differs(w, f, x, y)) return x;
  }
  return 0;
}

// One way to draw the cells from x on: its bytes, counting the move to the next cell that
// differs after the cells it covers, and how to send it.
struct Choice {
  std::size_t cost = SIZE_MAX;
  int kind = 0;  // 0 glyphs, 1 ECH, 2 EL to the end, 3 EL from the start
  int end = 0;   // the last cell it covers
};

void draw_row(Writer& w, const Frame& f, int y) {
  for (int x = next_difference(w, f, 1, y); x != 0;) {
    const Shown& want = f.cells[y - 1][x - 1];
    const bool with_fg = f.exact || !want.blank();
    int run = x;  // the cells equal to this one, up to the last that differs
    for (int at = x + 1; at <= kColumns && f.cells[y - 1][at - 1] == want; ++at) {
      if (differs(w, f, at, y)) run = at;
    }
    bool blank_to_end = want.blank();
    for (int at = x + 1; at <= kColumns && blank_to_end; ++at) {
      blank_to_end = f.cells[y - 1][at - 1] == want;
    }
    Look pen_after;
    const std::string colours = w.colour(want.look, with_fg, &pen_after);
    const bool erasable = w.profile().erase_blank_runs && want.blank() &&
                          same({U' ', w.erased(pen_after)}, want, f.exact);
    auto priced = [&](int kind, int end, std::size_t bytes, int cursor_x) {
      const int next = end < kColumns ? next_difference(w, f, end + 1, y) : 0;
      std::size_t onward = 0;
      if (next != 0) {
        const int distance = next - cursor_x;
        onward = distance == 0
                     ? 0
                     : std::min(horizontal(cursor_x, next).size(), absolute(next, y).size());
      }
      return Choice{bytes + onward, kind, end};
    };
    const std::size_t run_bytes = w.run(want.glyph, x, run - x + 1).size();
    const std::size_t there = w.move_to(x, y, false).size() + colours.size();
    Choice best =
        priced(0, run, w.move_to(x, y, true).size() + colours.size() + run_bytes, run + 1);
    if (erasable) {
      const Choice ech = priced(1, run, there + csi(run - x + 1, 'X').size(), x);
      if (ech.cost < best.cost) best = ech;
      if (blank_to_end && w.whole_window()) {
        const Choice el = priced(2, kColumns, there + 3, x);
        if (el.cost < best.cost) best = el;
      }
      if (x == 1) {
        const Choice el = priced(3, run, w.move_to(run, y, false).size() + colours.size() + 4, run);
        if (el.cost < best.cost) best = el;
      }
    }
    switch (best.kind) {
      case 0:
        w.go(x, y, true);
        w.set_pen(want.look, with_fg);
        w.glyphs(want.glyph, best.end - x + 1);
        break;
      case 1:
        w.go(x, y, false);
        w.set_pen(want.look, with_fg);
        w.erase_cells(x, best.end, csi(best.end - x + 1, 'X'));
        break;
      case 2:
        w.go(x, y, false);
        w.set_pen(want.look, with_fg);
        w.erase_cells(x, kColumns, "\x1b[K");
        break;
      default:
        w.go(best.end, y, false);
        w.set_pen(want.look, with_fg);
        w.erase_cells(1, best.end, "\x1b[1K");
        break;
    }
    x = best.end < kColumns ? next_difference(w, f, best.end + 1, y) : 0;
  }
}

void draw(Writer& w, const Frame& f) {
  for (int y = 1; y <= kRows; ++y) draw_row(w, f, y);
}

// The colours most of the new screen's blanks have, and from which row on the screen is
// blank in the colours of its last row's first cell.
Look commonest_blank(const Frame& f) {
  std::map<Look, int> blanks;
  for (const auto& row : f.cells) {
    for (const Shown& s : row) blanks[s.look] += s.blank() ? 1 : 0;
  }
  return std::max_element(blanks.begin(), blanks.end(),
                          [](const auto& a, const auto& b) { return a.second < b.second; })
      ->first;
}

int blank_from(const Frame& f) {
  const Shown last = f.cells[kRows - 1][0];
  if (!last.blank()) return 0;
  int top = kRows + 1;
  while (top > 1 && std::all_of(f.cells[top - 2].begin(), f.cells[top - 2].end(),
                                [&](const Shown& s) { return s == last; })) {
    --top;
  }
  return top <= kRows ? top : 0;
}

// Erases rows [top, 25] in `look`, then draws. In a window of the area's size: ED 2, or ED
// from the start of row `top` (from_cursor). In a larger one, whose cells beside and below
// the area stay: a rectangular erase, or (from_cursor) each row from column 80 back to its
// start, going down by line feeds, which any terminal with EL takes.
std::optional<Writer> erase_then_draw(Writer w, const TerminalProfile& p, const Frame& f, int top,
                                      const Look& look, bool from_cursor) {
  if (!p.erase_in_colour && !(look == kDefaultLook)) return std::nullopt;
  if (!w.whole_window() && from_cursor) {
    w.go(kColumns, top, false);
    w.set_pen(look, f.exact);
    w.erase_rows_back_from_last_column(top);
    draw(w, f);
    return w;
  }
  std::string sequence;
  if (w.whole_window()) {
    if (!from_cursor && (top > 1 || !p.erase_keeps_history)) return std::nullopt;
    sequence = from_cursor ? "\x1b[J" : std::string(kErase);
  } else if (p.rectangular_erase) {
    sequence = "\x1b[" + (top == 1 ? std::string() : number(top)) + ";;25;80$z";
  } else {
    return std::nullopt;
  }
  if (sequence == "\x1b[J") w.go(1, top, false);
  w.set_pen(look, f.exact);
  w.erase_rows(top, kRows, sequence);
  draw(w, f);
  return w;
}

// Scrolls the screen by `by` rows (up when positive) in the pen's colours, then draws: SU
// or SD, deleted or inserted lines at the top, or line feeds on the last row (the only way
// where the terminal is not known to take the others).
std::optional<Writer> scroll_then_draw(Writer w, const Frame& f, int by) {
  const int n = by > 0 ? by : -by;
  const std::string scroll = csi(n, by > 0 ? 'S' : 'T');
  const std::string lines = csi(n, by > 0 ? 'M' : 'L');
  const std::string at_top = w.move_to(1, 1, false) + lines;
  const int x = w.x() == 0 ? 1 : w.x();
  const std::string feeds(static_cast<std::size_t>(n), '\n');
  const std::size_t by_feeds = w.move_to(x, kRows, false).size() + feeds.size();
  const bool edits = w.profile().line_edits;
  if (!edits && by < 0) return std::nullopt;
  if (by > 0 && (!edits || by_feeds < std::min(scroll.size(), at_top.size()))) {
    w.go(x, kRows, false);
    w.shift_rows(by, feeds);
  } else if (at_top.size() < scroll.size()) {
    w.go(1, 1, false);
    w.shift_rows(by, lines);
  } else {
    w.shift_rows(by, scroll);
  }
  draw(w, f);
  return w;
}

void step(Writer& w, const TerminalProfile& p, const Frame& f) {
  // A flash's plan that leaves the cursor unknown costs the next one a move: at least ESC [ H.
  const auto score = [&](const Writer& plan) {
    return plan.size() + (!f.exact && plan.y() == 0 ? 3 : 0);
  };
  Writer best = w;
  draw(best, f);
  auto consider = [&](std::optional<Writer> candidate) {
    if (candidate && score(*candidate) < score(best)) best = std::move(*candidate);
  };
  for (const bool from_cursor : {false, true}) {
    consider(erase_then_draw(w, p, f, 1, commonest_blank(f), from_cursor));
    if (const int top = blank_from(f); top > 1) {
      consider(erase_then_draw(w, p, f, top, f.cells[kRows - 1][0].look, from_cursor));
    }
  }
  if (f.exact && w.pen_known() && w.whole_window() && p.erase_in_colour) {
    for (int by = 1; by < kRows; ++by) {
      if (w.cells()[by][0] == f.cells[0][0]) consider(scroll_then_draw(w, f, by));
      if (w.cells()[0][0] == f.cells[by][0]) consider(scroll_then_draw(w, f, -by));
    }
  }
  if (f.exact) best.go(f.x, f.y, false);
  best.raw(std::string(static_cast<std::size_t>(f.bells), '\a'));
  w = std::move(best);
}

// ---- Checking it -------------------------------------------------------------------------

// Replays the reference and compares each screen with the program's, and the cells
// outside the program's area with the blank they started as.
std::string mismatch(const std::string& bytes, const std::vector<std::size_t>& ends,
                     const std::vector<Frame>& frames, const TerminalProfile& p) {
  pty_testing::Emulator emulator(p.cols, p.rows);
  std::size_t fed = 0;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    emulator.feed(std::string_view(bytes).substr(fed, ends[i] - fed));
    fed = ends[i];
    const Frame& f = frames[i];
    const Cells shown = area_of(emulator);
    for (int y = 1; y <= kRows; ++y) {
      for (int x = 1; x <= kColumns; ++x) {
        if (!same(shown[y - 1][x - 1], f.cells[y - 1][x - 1], f.exact)) {
          return "screen " + number(static_cast<int>(i)) + ": cell (" + number(x) + ", " +
                 number(y) + ") differs";
        }
      }
    }
    const pty_testing::Position cursor = emulator.cursor();
    if (f.exact && (cursor.x != f.x || cursor.y != f.y)) {
      return "screen " + number(static_cast<int>(i)) + ": the cursor stands elsewhere";
    }
  }
  for (int y = 1; y <= p.rows; ++y) {
    for (int x = 1; x <= p.cols; ++x) {
      const pty_testing::Cell c = emulator.cell(x, y);
      if ((x > kColumns || y > kRows) && (c.glyph != U' ' || c.bg != kDefault)) {
        return "cell (" + number(x) + ", " + number(y) + ") outside the area was changed";
      }
    }
  }
  return "";
}

}  // namespace

namespace {

// What each terminal honours, and whether the answers at start identify it: what only they
// can tell is not sent to one they do not.
struct Known {
  std::string_view name;
  bool identified, repeat, repeat_only_ascii, rectangular_erase, erase_in_colour,
      erase_keeps_history, direct_colour;
};
constexpr Known kUnidentified{"unidentified", false, false, false, false, true, false, false};
constexpr Known kKnown[] = {
    {"xterm", true, true, false, true, true, true, true},
    {"sakura", true, true, false, false, true, false, true},
    {"kitty", true, true, false, false, true, true, true},
    {"alacritty", true, true, false, false, true, false, true},
    {"tmux", true, true, true, false, true, false, false},
    {"screen", true, false, false, false, false, true, false},
};

TerminalProfile profile(const Known& k, int cols, int rows) {
  TerminalProfile p;
  p.name = std::string(k.name);
  p.cols = cols;
  p.rows = rows;
  p.repeat = k.identified && k.repeat;
  p.repeat_only_ascii = k.repeat_only_ascii;
  p.erase_blank_runs = k.identified;
  p.line_edits = k.identified;
  p.rectangular_erase = k.identified && k.rectangular_erase;
  p.erase_in_colour = k.erase_in_colour;
  p.erase_keeps_history = k.erase_keeps_history;
  p.direct_colour = k.identified && k.direct_colour;
  return p;
}

}  // namespace

TerminalProfile unidentified_profile(int cols, int rows) {
  return profile(kUnidentified, cols, rows);
}

TerminalProfile xterm_profile(int cols, int rows) { return profile(kKnown[0], cols, rows); }

TerminalProfile profile_of(std::string_view terminal, int cols, int rows) {
  for (const Known& k : kKnown) {
    if (k.name == terminal) return profile(k, cols, rows);
  }
  return {};
}

Reference reference_stream(std::string_view stream, const std::vector<std::size_t>& waits,
                           const TerminalProfile& profile) {
  const std::vector<Frame> frames = frames_of(stream, waits);
  const Modes modes = modes_of(stream);
  Replay start;
  Writer w(profile, start.up_to(stream, 0, true).cells);
  Reference r;
  r.bytes = modes.first + queries_of(stream);
  std::vector<std::size_t> ends;
  for (const Frame& f : frames) {
    step(w, profile, f);
    r.bytes += w.take();
    ends.push_back(r.bytes.size());
  }
  r.bytes += "\x1b[0m" + modes.last;
  r.mismatch = mismatch(r.bytes, ends, frames, profile);
  return r;
}

}  // namespace bench
