#include "tests/support/screen_svg.h"

#include <cstdint>
#include <cstdio>
#include <map>

namespace screen_pictures {

using pty_testing::Cell;
using pty_testing::kDefaultColor;
using pty_testing::kPcPalette;

namespace {

// The console takes an untouched terminal as light grey on black, so cells the program
// never coloured are drawn in those.
constexpr int kStartForeground = 7;
constexpr int kStartBackground = 0;

// A text baseline sits this far below the top of its cell: the font's ascent at 15 px.
constexpr int kBaseline = 12;

// The PC blinks text and its cursor by hiding them; half a period visible, half hidden.
constexpr std::string_view kTextBlink =
    "<animate attributeName=\"opacity\" values=\"1;0\" dur=\"1.07s\" calcMode=\"discrete\" "
    "repeatCount=\"indefinite\"/>";
constexpr std::string_view kCursorBlink =
    "<animate attributeName=\"opacity\" values=\"1;0\" dur=\"0.53s\" calcMode=\"discrete\" "
    "repeatCount=\"indefinite\"/>";

std::uint32_t rgb_of(int pc, bool sent_as_rgb, std::uint32_t rgb, int unset) {
  if (sent_as_rgb) return rgb;
  if (pc >= 0 && pc < 16) return kPcPalette[pc];
  if (pc == kDefaultColor) return kPcPalette[unset];
  return rgb;  // a colour off the PC palette, as the emulator shows it
}

struct Colours {
  std::uint32_t fg;
  std::uint32_t bg;
};

Colours colours_of(const Cell& c) {
  Colours colours{rgb_of(c.fg, c.fg_is_rgb, c.fg_rgb, kStartForeground),
                  rgb_of(c.bg, c.bg_is_rgb, c.bg_rgb, kStartBackground)};
  if (c.reverse) std::swap(colours.fg, colours.bg);
  return colours;
}

std::string hex(std::uint32_t rgb) {
  char text[8];
  std::snprintf(text, sizeof text, "#%06X", static_cast<unsigned>(rgb & 0xFFFFFF));
  return text;
}

bool is_blank(char32_t glyph) { return glyph == U' ' || glyph == 0; }

// XML 1.0 has no place for most control characters; the console never leaves one in a cell,
// but a picture must stay readable whatever the emulator holds.
void append_glyph(std::string& out, char32_t glyph) {
  switch (glyph) {
    case U'&':
      out += "&amp;";
      return;
    case U'<':
      out += "&lt;";
      return;
    case U'>':
      out += "&gt;";
      return;
    default:
      out += pty_testing::to_utf8(glyph < 0x20 ? U'\uFFFD' : glyph);
  }
}

// ---- Box drawing ----
// A font's line glyphs seldom fill its cell exactly, so a frame drawn with them shows gaps
// between cells. The single and double lines of code page 850 are drawn as strokes instead,
// reaching each cell's edges, so that neighbours join.

enum Arm { kLeft, kRight, kUp, kDown };

struct BoxGlyph {
  char32_t glyph;
  int weight;    // 1 single line, 2 double line
  bool arms[4];  // left, right, up, down
};

constexpr BoxGlyph kBoxGlyphs[] = {
    {U'─', 1, {1, 1, 0, 0}}, {U'│', 1, {0, 0, 1, 1}}, {U'┌', 1, {0, 1, 0, 1}},
    {U'┐', 1, {1, 0, 0, 1}}, {U'└', 1, {0, 1, 1, 0}}, {U'┘', 1, {1, 0, 1, 0}},
    {U'├', 1, {0, 1, 1, 1}}, {U'┤', 1, {1, 0, 1, 1}}, {U'┬', 1, {1, 1, 0, 1}},
    {U'┴', 1, {1, 1, 1, 0}}, {U'┼', 1, {1, 1, 1, 1}}, {U'═', 2, {1, 1, 0, 0}},
    {U'║', 2, {0, 0, 1, 1}}, {U'╔', 2, {0, 1, 0, 1}}, {U'╗', 2, {1, 0, 0, 1}},
    {U'╚', 2, {0, 1, 1, 0}}, {U'╝', 2, {1, 0, 1, 0}}, {U'╠', 2, {0, 1, 1, 1}},
    {U'╣', 2, {1, 0, 1, 1}}, {U'╦', 2, {1, 1, 0, 1}}, {U'╩', 2, {1, 1, 1, 0}},
    {U'╬', 2, {1, 1, 1, 1}},
};

const BoxGlyph* box_glyph(char32_t glyph) {
  for (const BoxGlyph& box : kBoxGlyphs) {
    if (box.glyph == glyph) return &box;
  }
  return nullptr;
}

// Line centres sit on half pixels so that one-pixel strokes stay sharp.
constexpr double kMidX = 4.5;
constexpr double kMidY = 7.5;
constexpr double kGap = 2;  // from the middle to each line of a double line

std::string number(double value) {
  char text[16];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// How far from the cell's middle, towards its own arm, a line of a double arm stops: at the
// inner corner when an arm turns off on the line's side, at the middle when the line runs on
// into the opposite arm, and back at the outer corner when an arm turns off only on the
// other side.
double stop_offset(bool turn_here, bool runs_on, bool turn_there) {
  if (turn_here) return kGap;
  if (runs_on) return 0;
  return turn_there ? -kGap : 0;
}

// The path of one cell's lines, in screen pixels.
std::string box_path(const BoxGlyph& box, int x, int y) {
  const double left = (x - 1) * kCellWidth;
  const double top = (y - 1) * kCellHeight;
  const bool* arm = box.arms;
  std::string d;
  auto horizontal = [&](double row, double from, double to) {
    d += "M" + number(left + from) + " " + number(top + row) + "H" + number(left + to);
  };
  auto vertical = [&](double column, double from, double to) {
    d += "M" + number(left + column) + " " + number(top + from) + "V" + number(top + to);
  };
  if (box.weight == 1) {
    if (arm[kLeft]) horizontal(kMidY, 0, kMidX);
    if (arm[kRight]) horizontal(kMidY, kMidX, kCellWidth);
    if (arm[kUp]) vertical(kMidX, 0, kMidY);
    if (arm[kDown]) vertical(kMidX, kMidY, kCellHeight);
    return d;
  }
  for (const int side : {-1, 1}) {
    const bool here = arm[side < 0 ? kUp : kDown];
    const bool there = arm[side < 0 ? kDown : kUp];
    const double row = kMidY + side * kGap;
    if (arm[kRight]) horizontal(row, kMidX + stop_offset(here, arm[kLeft], there), kCellWidth);
    if (arm[kLeft]) horizontal(row, 0, kMidX - stop_offset(here, arm[kRight], there));
  }
  for (const int side : {-1, 1}) {
    const bool here = arm[side < 0 ? kLeft : kRight];
    const bool there = arm[side < 0 ? kRight : kLeft];
    const double column = kMidX + side * kGap;
    if (arm[kDown]) vertical(column, kMidY + stop_offset(here, arm[kUp], there), kCellHeight);
    if (arm[kUp]) vertical(column, 0, kMidY - stop_offset(here, arm[kDown], there));
  }
  return d;
}

std::uint32_t most_common_background(const Snapshot& screen) {
  std::map<std::uint32_t, int> seen;
  for (const Cell& c : screen.cells) ++seen[colours_of(c).bg];
  std::uint32_t best = kPcPalette[kStartBackground];
  int best_count = -1;
  for (const auto& [rgb, count] : seen) {
    if (count > best_count) {
      best = rgb;
      best_count = count;
    }
  }
  return best;
}

void append_backgrounds(std::string& out, const Snapshot& screen, std::uint32_t page) {
  for (int y = 1; y <= screen.rows; ++y) {
    for (int x = 1; x <= screen.cols;) {
      const std::uint32_t bg = colours_of(screen.at(x, y)).bg;
      int end = x + 1;
      while (end <= screen.cols && colours_of(screen.at(end, y)).bg == bg) ++end;
      if (bg != page) {
        out += "<rect x=\"" + std::to_string((x - 1) * kCellWidth) + "\" y=\"" +
               std::to_string((y - 1) * kCellHeight) + "\" width=\"" +
               std::to_string((end - x) * kCellWidth) + "\" height=\"" +
               std::to_string(kCellHeight) + "\" fill=\"" + hex(bg) + "\"/>\n";
      }
      x = end;
    }
  }
}

// One <text> per run of glyphs in one colour; each glyph is placed on its own cell, so the
// picture keeps the grid whatever width the viewer's font gives the glyphs. The line glyphs
// go into one path per colour.
void append_glyphs(std::string& out, const Snapshot& screen, bool blinking) {
  auto drawn_as_text = [&](const Cell& c) {
    return !is_blank(c.glyph) && c.blink == blinking && box_glyph(c.glyph) == nullptr;
  };
  std::map<std::uint32_t, std::string> lines;  // colour -> path
  for (int y = 1; y <= screen.rows; ++y) {
    for (int x = 1; x <= screen.cols;) {
      const Cell& first = screen.at(x, y);
      if (!drawn_as_text(first)) {
        const BoxGlyph* box = box_glyph(first.glyph);
        if (box != nullptr && first.blink == blinking) {
          lines[colours_of(first).fg] += box_path(*box, x, y);
        }
        ++x;
        continue;
      }
      const std::uint32_t fg = colours_of(first).fg;
      std::string positions;
      std::string glyphs;
      for (; x <= screen.cols; ++x) {
        const Cell& c = screen.at(x, y);
        if (!drawn_as_text(c) || colours_of(c).fg != fg) break;
        if (!positions.empty()) positions += ' ';
        positions += std::to_string((x - 1) * kCellWidth);
        append_glyph(glyphs, c.glyph);
      }
      out += "<text x=\"" + positions + "\" y=\"" +
             std::to_string((y - 1) * kCellHeight + kBaseline) + "\" fill=\"" + hex(fg) + "\">" +
             glyphs + "</text>\n";
    }
  }
  for (const auto& [fg, path] : lines) {
    out += "<path d=\"" + path + "\" stroke=\"" + hex(fg) +
           "\" stroke-width=\"1\" stroke-linecap=\"square\" fill=\"none\"/>\n";
  }
}

void append_cursor(std::string& out, const Snapshot& screen) {
  const auto [x, y] = screen.cursor;
  if (!screen.cursor_visible || x < 1 || y < 1 || x > screen.cols || y > screen.rows) return;
  // The PC's cursor is two scan lines near the bottom of the cell, in the cell's text colour.
  out += "<rect x=\"" + std::to_string((x - 1) * kCellWidth) + "\" y=\"" +
         std::to_string((y - 1) * kCellHeight + 13) + "\" width=\"" + std::to_string(kCellWidth) +
         "\" height=\"2\" fill=\"" + hex(colours_of(screen.at(x, y)).fg) + "\">" +
         std::string(kCursorBlink) + "</rect>\n";
}

}  // namespace

Snapshot blank_snapshot(int cols, int rows) {
  Snapshot screen;
  screen.cols = cols;
  screen.rows = rows;
  Cell blank;
  blank.fg = kStartForeground;
  blank.bg = kStartBackground;
  screen.cells.assign(static_cast<std::size_t>(cols * rows), blank);
  screen.cursor = {1, 1};
  return screen;
}

std::string to_svg(const Snapshot& screen, std::string_view title) {
  const int width = screen.cols * kCellWidth;
  const int height = screen.rows * kCellHeight;
  const std::uint32_t page = most_common_background(screen);

  std::string out =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) +
      "\" height=\"" + std::to_string(height) + "\" viewBox=\"0 0 " + std::to_string(width) + " " +
      std::to_string(height) +
      "\" font-family=\"DejaVu Sans Mono, Consolas, Menlo, monospace\" font-size=\"15\">\n";
  out += "<title>";
  for (const char c : title) {
    if (c == '&' || c == '<' || c == '>') {
      append_glyph(out, static_cast<char32_t>(c));
    } else {
      out += c;  // UTF-8 passes through byte by byte
    }
  }
  out += "</title>\n";
  out += "<rect width=\"" + std::to_string(width) + "\" height=\"" + std::to_string(height) +
         "\" fill=\"" + hex(page) + "\"/>\n";
  append_backgrounds(out, screen, page);
  append_glyphs(out, screen, false);
  std::string blinking;
  append_glyphs(blinking, screen, true);
  if (!blinking.empty()) out += "<g>" + std::string(kTextBlink) + "\n" + blinking + "</g>\n";
  append_cursor(out, screen);
  out += "</svg>\n";
  return out;
}

}  // namespace screen_pictures
