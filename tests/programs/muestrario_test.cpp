// muestrario on a pseudo-terminal: the framed colour chart at each of its three key
// waits, the starred rectangle and its exact restoration, and keys that give two codes.
#include <gtest/gtest.h>
#include <termios.h>

#include <array>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/hand_back.h"
#include "tests/support/key_bytes.h"
#include "tests/support/pty_harness.h"

namespace {

using namespace pty_testing::keys;
using pty_testing::ExitStatus;
using pty_testing::Position;
using pty_testing::PtySession;

const std::string kProgram = PROGRAM_DIR "/muestrario";

constexpr int kBlue = 1;
constexpr int kYellow = 14;
constexpr int kRed = 4;

// The chart's glyphs. The frame's right side on row 16 is the light magenta line's last
// letter.
const std::array<std::u32string, 25> kChart = {
    U"╔══════════════════════════════════════════════════════════════════════════════╗",
    U"║                                                                              ║",
    U"║                 CONSTANTES SIMBÓLICAS PARA CONSTANTES DE TEXTO               ║",
    U"║                                                                              ║",
    U"╠══════════════════════════════════════════════════════════════════════════════╣",
    U"║ Esto es un texto de color negro      Esto es un texto de color gris intenso  ║",
    U"║                                                                              ║",
    U"║ Esto es un texto de color azul       Esto es un texto de color azul intenso  ║",
    U"║                                                                              ║",
    U"║ Esto es un texto de color verde      Esto es un texto de color verde intenso ║",
    U"║                                                                              ║",
    U"║ Esto es un texto de color cían       Esto es un texto de color cían intenso  ║",
    U"║                                                                              ║",
    U"║ Esto es un texto de color rojo       Esto es un texto de color rojo intenso  ║",
    U"║                                                                              ║",
    U"║ Esto es un texto de color magenta    Esto es un texto de color magenta intenso",
    U"║                                                                              ║",
    U"║ Esto es un texto de color marrón     Esto es un texto de color amarillo      ║",
    U"║                                                                              ║",
    U"║ Esto es un texto de color gris       Esto es un texto de color blanco        ║",
    U"║                                                                              ║",
    U"║                  Esto es un texto de color verde parpadeante                 ║",
    U"║                                                                              ║",
    U"╚══════════════════════════════════════════════════════════════════════════════╝",
    U"                                                                                ",
};

// Cells of one row in a foreground other than the yellow of the frame and the blanks.
struct Span {
  int y;
  int first;
  int last;
  int fg;
};
constexpr Span kColouredSpans[] = {
    {3, 19, 64, 2},  // the title, green
    {6, 3, 33, 0},    {8, 3, 32, 1},    {10, 3, 33, 2},   {12, 3, 32, 3},   {14, 3, 32, 4},
    {16, 3, 35, 5},   {18, 3, 34, 6},   {20, 3, 32, 7},   {6, 40, 77, 8},   {8, 40, 77, 9},
    {10, 40, 78, 10}, {12, 40, 77, 11}, {14, 40, 77, 12}, {16, 40, 80, 13}, {18, 40, 73, 14},
    {20, 40, 71, 15}, {22, 20, 62, 10},  // the blinking line
};
constexpr int kBlinkRow = 22;
constexpr int kBlinkFirst = 20;
constexpr int kBlinkLast = 62;

// What every cell should show. The background is blue everywhere.
struct Expected {
  std::array<std::u32string, 25> glyphs;
  std::array<std::array<int, 80>, 25> fg{};
  std::array<std::array<bool, 80>, 25> blink{};
};

Expected chart() {
  Expected e;
  e.glyphs = kChart;
  for (auto& row : e.fg) row.fill(kYellow);
  for (const Span& span : kColouredSpans) {
    for (int x = span.first; x <= span.last; ++x) e.fg[span.y - 1][x - 1] = span.fg;
  }
  for (int x = kBlinkFirst; x <= kBlinkLast; ++x) e.blink[kBlinkRow - 1][x - 1] = true;
  return e;
}

// The chart with columns 20 to 40 of rows 5 to 10 covered by red stars.
Expected chart_with_stars() {
  Expected e = chart();
  for (int y = 5; y <= 10; ++y) {
    for (int x = 20; x <= 40; ++x) {
      e.glyphs[y - 1][x - 1] = U'*';
      e.fg[y - 1][x - 1] = kRed;
    }
  }
  return e;
}

// Every cell: glyph, foreground, blue background, blink. The first wrong cell of each row
// is reported, and the screen once.
void expect_screen(const PtySession& s, const Expected& e) {
  std::ostringstream wrong;
  for (int y = 1; y <= 25; ++y) {
    for (int x = 1; x <= 80; ++x) {
      const pty_testing::Cell c = s.cell(x, y);
      const char32_t glyph = e.glyphs[y - 1][x - 1];
      const int fg = e.fg[y - 1][x - 1];
      const bool blink = e.blink[y - 1][x - 1];
      if (c.glyph != glyph || c.fg != fg || c.bg != kBlue || c.blink != blink) {
        wrong << "(" << x << ", " << y << "): \"" << pty_testing::to_utf8(c.glyph) << "\" fg "
              << c.fg << " bg " << c.bg << (c.blink ? " blinking" : "") << ", expected \""
              << pty_testing::to_utf8(glyph) << "\" fg " << fg << " bg " << kBlue
              << (blink ? " blinking" : "") << "\n";
        break;
      }
    }
  }
  EXPECT_TRUE(wrong.str().empty()) << wrong.str() << s.screen_text();
}

TEST(Muestrario, ChartThenStarsThenTheSameChartAgain) {
  PtySession s(kProgram);
  ASSERT_TRUE(s.wait_idle());
  expect_screen(s, chart());
  EXPECT_EQ(s.cursor(), (Position{63, 22}));
  // Everything the emulator holds for each cell, to compare the two screens exactly.
  const pty_testing::Snapshot first_wait = s.snapshot();

  s.type("a");
  ASSERT_TRUE(s.wait_idle());
  expect_screen(s, chart_with_stars());
  EXPECT_EQ(s.cursor(), (Position{41, 10}));

  s.type(" ");
  ASSERT_TRUE(s.wait_idle());
  expect_screen(s, chart());
  EXPECT_TRUE(s.snapshot().cells == first_wait.cells)
      << "the restored screen differs from the first one";
  EXPECT_EQ(s.cursor(), (Position{41, 10}));

  s.type("\r");
  EXPECT_EQ(s.wait_exit(), ExitStatus::exited(0));
  // Nothing is put back at the end: the chart and the cursor stay.
  expect_screen(s, chart());
  EXPECT_EQ(s.cursor(), (Position{41, 10}));
  pty_testing::expect_handed_back(s);
}

// A key that gives 0 and then its scan code satisfies two waits in a row. Each case types
// exactly the keys the program needs; the program must wait after each but the last,
// and end after the last.
struct TwoCodeCase {
  const char* name;
  std::vector<std::string_view> keys;
};
void PrintTo(const TwoCodeCase& c, std::ostream* out) { *out << c.name; }

class MuestrarioTwoCodeKey : public ::testing::TestWithParam<TwoCodeCase> {};

TEST_P(MuestrarioTwoCodeKey, CountsAsTwoKeyPresses) {
  PtySession s(kProgram);
  ASSERT_TRUE(s.wait_idle());
  const std::vector<std::string_view>& keys = GetParam().keys;
  for (std::size_t i = 0; i + 1 < keys.size(); ++i) {
    s.type(keys[i]);
    ASSERT_TRUE(s.wait_idle()) << "after key " << i + 1;
  }
  s.type(keys.back());
  EXPECT_EQ(s.wait_exit(), ExitStatus::exited(0));
  expect_screen(s, chart());
  EXPECT_EQ(s.cursor(), (Position{41, 10}));
  // The stars were drawn on the way, even when no wait showed them.
  EXPECT_EQ(s.count("*"), 126u);
  pty_testing::expect_handed_back(s);
}

INSTANTIATE_TEST_SUITE_P(Keys, MuestrarioTwoCodeKey,
                         ::testing::Values(TwoCodeCase{"AltNAtTheFirstWait", {kAltN, "x"}},
                                           TwoCodeCase{"F1AtTheFirstWait", {kF1, "x"}},
                                           TwoCodeCase{"UpAtTheSecondWait", {"x", kUp}}),
                         [](const ::testing::TestParamInfo<TwoCodeCase>& param) {
                           return param.param.name;
                         });

}  // namespace
