// The one way program tests write an expected screen: texts at their places, the colours
// every other cell has, and spans of cells in colours of their own. It is checked cell by
// cell against a session, or against a snapshot (bytes replayed). No cell blinks on the
// terminal: the console draws blink itself, and a blinking cell is checked in the phase
// the test has waited for.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/pty_harness.h"
#include "tests/support/shows_model.h"

namespace pty_testing {

struct Colours {
  int fg;
  int bg;
  friend bool operator==(const Colours&, const Colours&) = default;
};
inline std::ostream& operator<<(std::ostream& out, const Colours& c) {
  return out << "fg " << c.fg << " bg " << c.bg;
}

// Texts placed on one row: column -> UTF-8 text. A text further right overwrites what one
// further left put there.
using Row = std::map<int, std::string>;
// Row number -> its texts; rows not given are blank.
using Texts = std::map<int, Row>;

// Cells `first` to `last` of row `y`.
struct Span {
  int y;
  int first;
  int last;
  Colours colours;
};

struct ExpectedScreen {
  ExpectedScreen(Texts texts_ = {}, Colours colours_ = {7, 0}, std::vector<Span> spans_ = {})
      : texts(std::move(texts_)), colours(colours_), spans(std::move(spans_)) {}
  Texts texts;
  Colours colours{7, 0};    // every cell outside the spans
  std::vector<Span> spans;  // a later span wins over an earlier one
  // Only the cells under a text or a span are checked (their glyph where a text is, their
  // colours where a span is), not the whole screen.
  bool partial = false;

  ExpectedScreen& put(int x, int y, std::string text) {
    texts[y][x] = std::move(text);
    return *this;
  }
  ExpectedScreen& paint(Span span) {
    spans.push_back(span);
    return *this;
  }
};

// Code points of a UTF-8 text, one per cell.
inline std::u32string code_points(std::string_view utf8) {
  std::u32string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const int extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
    char32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
    for (int k = 1; k <= extra && i + static_cast<std::size_t>(k) < utf8.size(); ++k) {
      c = (c << 6) | (static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(k)]) & 0x3F);
    }
    out.push_back(c);
    i += static_cast<std::size_t>(extra) + 1;
  }
  return out;
}

// Columns a UTF-8 text takes: one per glyph.
inline int width(const std::string& text) { return static_cast<int>(code_points(text).size()); }

// A row as PtySession::row reads it: its texts laid over blanks, trailing blanks dropped.
inline std::string layout(const Row& texts) {
  std::u32string line;
  for (const auto& [x, text] : texts) {
    const std::u32string glyphs = code_points(text);
    const std::size_t start = static_cast<std::size_t>(x - 1);
    if (line.size() < start + glyphs.size()) line.resize(start + glyphs.size(), U' ');
    line.replace(start, glyphs.size(), glyphs);
  }
  while (!line.empty() && line.back() == U' ') line.pop_back();
  std::string utf8;
  for (const char32_t c : line) utf8 += to_utf8(c);
  return utf8;
}

// The 80 x 25 PC screen of `shown` against `want`: each row's text, then each cell's
// colours, never blinking. One failure per row at most, and the screen once, so that a
// wrong screen stays readable.
inline void expect_screen(const Snapshot& shown, const ExpectedScreen& want) {
  bool wrong = false;
  for (int y = 1; y <= 25; ++y) {
    const auto row = want.texts.find(y);
    if (!want.partial) {
      const std::string expected = row == want.texts.end() ? "" : layout(row->second);
      if (shown.row(y) != expected) {
        ADD_FAILURE() << "row " << y << " reads \"" << shown.row(y) << "\", expected \"" << expected
                      << "\"";
        wrong = true;
      }
    } else if (row != want.texts.end()) {
      for (const auto& [x, text] : row->second) {
        const std::string got = shown.text(x, y, width(text));
        if (got != text) {
          ADD_FAILURE() << "at (" << x << ", " << y << ") reads \"" << got << "\", expected \""
                        << text << "\"";
          wrong = true;
        }
      }
    }
    for (int x = 1; x <= 80; ++x) {
      Colours colours = want.colours;
      bool checked = !want.partial;
      for (const Span& span : want.spans) {
        if (span.y == y && x >= span.first && x <= span.last) {
          colours = span.colours;
          checked = true;
        }
      }
      const Cell& cell = shown.at(x, y);
      if (checked && (cell.fg != colours.fg || cell.bg != colours.bg || cell.blink)) {
        ADD_FAILURE() << "cell (" << x << ", " << y << ") has fg " << cell.fg << " bg " << cell.bg
                      << (cell.blink ? " blinking" : "") << ", expected " << colours;
        wrong = true;
        break;
      }
    }
  }
  if (wrong) ADD_FAILURE() << "the screen:\n" << shown.screen_text();
}

inline void expect_screen(const PtySession& s, const ExpectedScreen& want) {
  expect_screen(s.snapshot(), want);
}

// The whole screen of `shown` against `want` as a terminal of that kind shows it (its
// character set, bright foregrounds as bold), without failing: each row's first wrong cell,
// in words; empty when every cell is right. A blank shows no foreground, and some
// terminals erase with the default one: a blank's foreground is not checked.
inline std::string screen_differences(const Snapshot& shown, const ExpectedScreen& want,
                                      TerminalKind kind = {}) {
  std::ostringstream wrong;
  for (int y = 1; y <= 25; ++y) {
    std::u32string glyphs(80, U' ');
    if (const auto row = want.texts.find(y); row != want.texts.end()) {
      for (const auto& [x, text] : row->second) {
        const std::u32string put = code_points(text);
        glyphs.replace(static_cast<std::size_t>(x - 1), put.size(), put);
      }
    }
    for (int x = 1; x <= 80; ++x) {
      Colours colours = want.colours;
      for (const Span& span : want.spans) {
        if (span.y == y && x >= span.first && x <= span.last) colours = span.colours;
      }
      const char32_t glyph = glyphs[static_cast<std::size_t>(x - 1)];
      const bool bold = kind.bright_as_bold && colours.fg >= 8;
      const int fg = kind.bright_as_bold ? colours.fg & 7 : colours.fg;
      const Cell& cell = shown.at(x, y);
      if (!shown_as(kind.charset, glyph, cell.glyph) || cell.bg != colours.bg || cell.blink ||
          (glyph != U' ' && (cell.fg != fg || cell.bold != bold))) {
        wrong << "(" << x << ", " << y << "): \"" << to_utf8(cell.glyph) << "\" fg " << cell.fg
              << " bg " << cell.bg << (cell.blink ? " blinking" : "") << (cell.bold ? " bold" : "")
              << ", expected \"" << to_utf8(glyph) << "\" fg " << fg << " bg " << colours.bg
              << (bold ? " bold" : "") << "\n";
        break;
      }
    }
  }
  return wrong.str();
}

// Types `keys` at a menu and waits until it has cleared the screen exactly `redraws`
// more times and is waiting again: a key that is no item redraws the menu once per code.
inline void type_and_expect_redraws(PtySession& s, std::string_view keys, std::size_t redraws) {
  const std::size_t clears = s.count("\033[J");
  s.type(keys);
  ASSERT_TRUE(
      s.wait_until([&] { return s.count("\033[J") >= clears + redraws; }, "the menu redrawn"));
  ASSERT_TRUE(s.wait_idle());
  EXPECT_EQ(s.count("\033[J"), clears + redraws);
}

}  // namespace pty_testing
