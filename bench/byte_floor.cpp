// The floor is reckoned as a renderer that knew each screen in advance would send it:
// the screens are read back from the stream itself through a terminal emulator, and from
// one screen to the next the cheapest of three ways is taken (draw what differs; erase in
// the commonest blank, then draw; scroll, then draw), each drawn in reading order with the
// shortest move to each cell (or the cells passed over written again) and the shortest
// colour change before it.
#include "bench/byte_floor.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <map>
#include <tuple>

#include "tests/support/emulator.h"

namespace bench {
namespace {

constexpr int kColumns = 80;
constexpr int kRows = 25;
constexpr std::string_view kErase = "\x1b[2J";
constexpr std::size_t kColoursBack = 4;  // ESC [ 0 m, in the hand-back
constexpr int kUnknown = -100;

struct Look {
  int fg = kUnknown, bg = kUnknown;
  bool blink = false;
  friend bool operator==(const Look&, const Look&) = default;
  friend bool operator<(const Look& a, const Look& b) {
    return std::tie(a.fg, a.bg, a.blink) < std::tie(b.fg, b.bg, b.blink);
  }
};

struct Shown {
  char32_t glyph = U' ';
  Look look;
  int length = 1;  // bytes of its UTF-8 form
  bool blank() const { return glyph == U' '; }
};

using Cells = std::array<std::array<Shown, kColumns>, kRows>;

struct Frame {
  Cells cells;
  int x = 1, y = 1;
  bool exact = true;  // a screen the program waited at or ended on: every colour counts;
                      // otherwise a clear followed by another: its foreground shows nowhere
  int bells = 0;      // sounded on the way to it
};

int utf8_length(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }
int digits(int n) { return n < 10 ? 1 : n < 100 ? 2 : 3; }
int csi(int n) { return n == 1 ? 3 : 3 + digits(n); }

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
    for (int y = 0; y < kRows; ++y) {
      for (int x = 0; x < kColumns; ++x) {
        const pty_testing::Cell c = emulator_.cell(x + 1, y + 1);
        Shown& s = f.cells[y][x];
        s.glyph = c.glyph;
        s.length = utf8_length(s.glyph);
        s.look = {c.fg, c.bg, c.blink};
      }
    }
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
  std::vector<std::size_t> erases;
  for (std::size_t at = stream.find(kErase); at != std::string_view::npos;
       at = stream.find(kErase, at + 1)) {
    erases.push_back(at + kErase.size());
  }
  for (std::size_t i = 0; i + 1 < erases.size(); ++i) {
    const std::size_t from = erases[i], to = erases[i + 1] - kErase.size();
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

// ---- The cheapest way through them ---------------------------------------------------------

struct Terminal {
  Cells cells;
  Look pen;   // fg kUnknown: not known
  int x = 0;  // 0: not known (also while waiting to wrap at the last column)
  int y = 0;
};

bool same(const Shown& have, const Shown& want, bool exact) {
  if (have.glyph != want.glyph || have.look.bg != want.look.bg ||
      have.look.blink != want.look.blink) {
    return false;
  }
  return have.look.fg == want.look.fg || (!exact && want.blank());
}

int horizontal(int from, int to) {
  if (from == to) return 0;
  if (to == 1) return 1;
  if (to < from) return std::min({from - to, csi(from - to), csi(to)});
  return std::min(csi(to - from), csi(to));
}

int vertical(int from, int to) {
  if (from == to) return 0;
  if (to > from) return std::min(to - from, csi(to - from));  // line feeds: never the last row
  if (from - to == 1) return 2;                               // reverse index
  return std::min(csi(from - to), csi(to));
}

int move_cost(const Terminal& t, int x, int y) {
  if (t.x == x && t.y == y) return 0;
  int best = 3 + (x == 1 && y == 1 ? 0 : digits(y)) + (x == 1 ? 0 : 1 + digits(x));
  if (t.y != 0) {
    if (t.x != 0) best = std::min(best, horizontal(t.x, x) + vertical(t.y, y));
    best = std::min(best, 1 + horizontal(1, x) + vertical(t.y, y));
  }
  return best;
}

// The shortest SGR that gives the pen what the cell needs (its foreground only where it
// shows), and the pen it leaves.
int colour_cost(Look& pen, const Look& want, bool with_fg) {
  if (pen.fg == kUnknown) {  // a full reset first: the pen may carry anything
    pen = want;
    return 4 + (with_fg ? 3 : 0) + 3 + (want.blink ? 2 : 0);
  }
  int fields = 0, size = 0;
  if (with_fg && pen.fg != want.fg) fields += 1, size += 2;
  if (pen.bg != want.bg) fields += 1, size += 2;
  if (pen.blink != want.blink) fields += 1, size += want.blink ? 1 : 2;
  if (with_fg) pen.fg = want.fg;
  pen.bg = want.bg;
  pen.blink = want.blink;
  return fields == 0 ? 0 : 3 + size + fields - 1;
}

// Draws every cell that differs, in reading order.
long draw(Terminal& t, const Frame& f) {
  long cost = 0;
  for (int y = 1; y <= kRows; ++y) {
    for (int x = 1; x <= kColumns; ++x) {
      const Shown& want = f.cells[y - 1][x - 1];
      if (same(t.cells[y - 1][x - 1], want, f.exact)) continue;
      int move = move_cost(t, x, y);
      if (t.y == y && t.x != 0 && t.x < x) {
        int rewrite = 0;
        for (int at = t.x; at < x && rewrite < move; ++at) {
          const Shown& passed = t.cells[y - 1][at - 1];
          rewrite = passed.look == t.pen ? rewrite + passed.length : INT_MAX / 2;
        }
        move = std::min(move, rewrite);
      }
      cost += move + colour_cost(t.pen, want.look, f.exact || !want.blank()) + want.length;
      Shown drawn = want;
      drawn.look = t.pen;
      t.cells[y - 1][x - 1] = drawn;
      t.x = x < kColumns ? x + 1 : 0;
      t.y = y;
    }
  }
  return cost;
}

long erase_then_draw(Terminal& t, const Frame& f) {
  std::map<Look, int> blanks;
  for (const auto& row : f.cells) {
    for (const Shown& s : row) blanks[s.look] += s.blank() ? 1 : 0;
  }
  const Look fill =
      std::max_element(blanks.begin(), blanks.end(), [](const auto& a, const auto& b) {
        return a.second < b.second;
      })->first;
  long cost = colour_cost(t.pen, fill, f.exact) + static_cast<long>(kErase.size());
  for (auto& row : t.cells) row.fill(Shown{U' ', t.pen, 1});
  return cost + draw(t, f);
}

long scroll_then_draw(Terminal& t, const Frame& f, int rows) {
  long cost = move_cost(t, t.x == 0 ? 1 : t.x, kRows) + rows;
  t.x = t.x == 0 ? 1 : t.x;
  t.y = kRows;
  std::copy(t.cells.begin() + rows, t.cells.end(), t.cells.begin());
  for (int y = kRows - rows; y < kRows; ++y) t.cells[y].fill(Shown{U' ', t.pen, 1});
  return cost + draw(t, f);
}

long step(Terminal& t, const Frame& f) {
  Terminal best = t;
  long least = draw(best, f);
  auto consider = [&](Terminal candidate, long cost) {
    if (cost < least) {
      least = cost;
      best = candidate;
    }
  };
  {
    Terminal e = t;
    const long cost = erase_then_draw(e, f);
    consider(e, cost);
  }
  if (f.exact && t.pen.fg != kUnknown) {
    for (int rows = 1; rows < kRows; ++rows) {
      if (!same(t.cells[rows][0], f.cells[0][0], true)) continue;
      Terminal s = t;
      const long cost = scroll_then_draw(s, f, rows);
      consider(s, cost);
    }
  }
  if (f.exact) {
    least += move_cost(best, f.x, f.y);
    best.x = f.x;
    best.y = f.y;
  }
  t = best;
  return least + f.bells;
}

// The terminal's modes the program sets and gives back (ESC [ ? n h / l: the cursor shown
// again, the keys' encoding): the same for any renderer.
std::size_t mode_bytes(std::string_view stream) {
  std::size_t total = 0;
  for (std::size_t at = stream.find("\x1b[?"); at != std::string_view::npos;
       at = stream.find("\x1b[?", at + 1)) {
    std::size_t end = at + 3;
    while (end < stream.size() &&
           (std::isdigit(static_cast<unsigned char>(stream[end])) != 0 || stream[end] == ';')) {
      ++end;
    }
    if (end < stream.size() && (stream[end] == 'h' || stream[end] == 'l')) total += end + 1 - at;
  }
  return total;
}

}  // namespace

std::size_t byte_floor(std::string_view stream, const std::vector<std::size_t>& waits) {
  const std::vector<Frame> frames = frames_of(stream, waits);
  Replay start;
  Terminal t;
  t.cells = start.up_to(stream, 0, true).cells;
  long total = static_cast<long>(kColoursBack + mode_bytes(stream));
  for (const Frame& f : frames) total += step(t, f);
  return static_cast<std::size_t>(total);
}

}  // namespace bench
