// listanum on a pseudo-terminal: the menu, the three series laid out in columns, the
// keys that are not items, the way it ends and what a redirected output holds.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/case_name.h"
#include "tests/support/expected_screen.h"
#include "tests/support/key_bytes.h"
#include "tests/support/pty_harness.h"
#include "tests/support/scratch_file.h"

namespace {

using pty_testing::ExitStatus;
using pty_testing::Position;
using pty_testing::PtySession;

const std::string kProgram = PROGRAM_DIR "/listanum";
constexpr std::string_view kClear = "\033[J";  // from the top left corner: a clear
using namespace pty_testing::keys;

// The whole screen as 25 rows of 80 characters; a row not written stays blank.
using pty_testing::ExpectedScreen;

// Every cell in the start colours, since the program sets none.
ExpectedScreen blank_screen() { return {}; }

ExpectedScreen menu_screen() {
  ExpectedScreen screen = blank_screen();
  screen.put(20, 5, "1.- 50 PRIMEROS NUMEROS.");
  screen.put(20, 7, "2.- 80 PRIMEROS NUMEROS IMPARES.");
  screen.put(20, 9, "3.- NUMEROS DIVISIBLES POR DOS DEL 100 AL 400.");
  screen.put(20, 11, "4.- FIN.");
  screen.put(20, 15, "OPCION...");
  return screen;
}

// Each series' numbers placed from the closed forms of their tables, not from the
// program's loops: number k of the series (from 0) at column 5 + 5 (k div per_column),
// row 5 + (k mod per_column).
struct Series {
  const char* name;
  char key;
  int first;
  int step;
  int count;
  int per_column;
  Position cursor;  // right after the last number
};

const Series kSeries[] = {
    {"num", '1', 1, 1, 50, 16, {22, 6}},
    {"impnum", '2', 1, 2, 40, 15, {17, 14}},
    {"numdiv", '3', 100, 2, 151, 15, {58, 5}},
};

void PrintTo(const Series& series, std::ostream* out) { *out << series.name; }

ExpectedScreen series_screen(const Series& series) {
  ExpectedScreen screen = blank_screen();
  for (int k = 0; k < series.count; ++k) {
    screen.put(5 + 5 * (k / series.per_column), 5 + k % series.per_column,
               std::to_string(series.first + series.step * k));
  }
  return screen;
}

// Every row whole, so a number out of place or one too many shows as a row mismatch.
using pty_testing::expect_screen;

void type_and_wait(PtySession& s, std::string_view keys) {
  s.type(keys);
  ASSERT_TRUE(s.wait_idle());
}

void expect_menu_waiting(const PtySession& s) {
  expect_screen(s, menu_screen());
  EXPECT_EQ(s.cursor(), (Position{29, 15}));
  EXPECT_TRUE(s.running());
}

class ListanumSeries : public ::testing::TestWithParam<Series> {};

// Each series twice in a row: the second run starts from scratch, as nothing carries over.
TEST_P(ListanumSeries, FillsItsColumnsAndReturnsToTheMenu) {
  const Series& series = GetParam();
  PtySession s(kProgram);
  ASSERT_TRUE(s.wait_idle());
  expect_menu_waiting(s);
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    type_and_wait(s, std::string(1, series.key));
    expect_screen(s, series_screen(series));
    EXPECT_EQ(s.cursor(), series.cursor);
    type_and_wait(s, " ");
    expect_menu_waiting(s);
  }
}

INSTANTIATE_TEST_SUITE_P(, ListanumSeries, ::testing::ValuesIn(kSeries), pty_testing::case_name);

TEST(Listanum, ItemFourLeavesTheMenuWithTheFourEchoed) {
  PtySession s(kProgram);
  ASSERT_TRUE(s.wait_idle());
  s.type("4");
  EXPECT_EQ(s.wait_exit(), ExitStatus::exited(0));
  ExpectedScreen golden = menu_screen();
  golden.put(29, 15, "4");
  expect_screen(s, golden);
  EXPECT_EQ(s.cursor(), (Position{30, 15}));
}

// A key that is no item is echoed by putch, as putch treats its code, and the menu is
// drawn again at once.
struct OtherKey {
  const char* name;
  std::string_view keys;
  std::string_view echoed;  // the glyph putch leaves at (29, 15); none for a control code
  int bells;
};

const OtherKey kOtherKeys[] = {
    {"letter", "x", "x", 0},          // a glyph, seen for an instant
    {"digit_five", "5", "5", 0},      // the first code past the items
    {"enter", "\r", "", 0},           // 13 moves the cursor, writes nothing
    {"bell", "\a", "", 1},            // 7 sounds the bell
    {"escape", "\033", "\u2190", 0},  // 27 is a cell like any other, with its PC glyph
};

// The glyphs sent from `from` up to the next clear, escape sequences and control bytes
// left out: what the echo wrote before the menu was drawn again.
std::string glyphs_before_clear(const std::string& raw, std::size_t from) {
  const std::size_t end = raw.find(kClear, from);
  std::string glyphs;
  for (std::size_t i = from; i < end && i < raw.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(raw[i]);
    if (c == 0x1B && i + 1 < end && raw[i + 1] == '[') {
      i += 2;
      while (i < end && (raw[i] < 0x40 || raw[i] > 0x7E)) ++i;  // up to the final byte
    } else if (c >= 0x20 && c != 0x7F) {
      glyphs += raw[i];
    }
  }
  return glyphs;
}

void PrintTo(const OtherKey& key, std::ostream* out) { *out << key.name; }

class ListanumOtherKey : public ::testing::TestWithParam<OtherKey> {};

TEST_P(ListanumOtherKey, RedrawsTheMenu) {
  const OtherKey& key = GetParam();
  PtySession s(kProgram);
  ASSERT_TRUE(s.wait_idle());
  const std::size_t clears = s.count(kClear);
  const std::size_t bytes_before = s.raw().size();
  s.type(key.keys);
  // A lone Escape is only known for one after a pause, so wait for the redraw itself.
  ASSERT_TRUE(s.wait_until([&] { return s.count(kClear) == clears + 1; }, "the menu redrawn"));
  ASSERT_TRUE(s.wait_idle());
  EXPECT_EQ(s.count(kClear), clears + 1);
  EXPECT_EQ(glyphs_before_clear(s.raw(), bytes_before), key.echoed)
      << pty_testing::escape_bytes(s.raw().substr(bytes_before));
  EXPECT_EQ(s.bells(), key.bells);
  expect_menu_waiting(s);
  // Still a live menu: item 4 ends it.
  s.type("4");
  EXPECT_EQ(s.wait_exit(), ExitStatus::exited(0));
}

INSTANTIATE_TEST_SUITE_P(, ListanumOtherKey, ::testing::ValuesIn(kOtherKeys),
                         pty_testing::case_name);

// A key of two codes is two presses: at the end of a series the 0 ends the wait and the
// scan code is the menu's next choice, with no further key.
TEST(Listanum, TwoCodeKeyAfterASeriesChoosesByItsScanCode) {
  PtySession s(kProgram);
  ASSERT_TRUE(s.wait_idle());
  type_and_wait(s, "3");
  expect_screen(s, series_screen(kSeries[2]));
  type_and_wait(s, kAltM);
  expect_screen(s, series_screen(kSeries[1]));
  EXPECT_EQ(s.cursor(), kSeries[1].cursor);

  // Scan code 59 is no item: the menu is drawn for the 0, again for the 59, and waits.
  const std::size_t clears = s.count(kClear);
  type_and_wait(s, kF1);
  EXPECT_EQ(s.count(kClear), clears + 2);
  expect_menu_waiting(s);
}

TEST(Listanum, TwoCodeKeyAtTheMenuRunsTheItemOfItsScanCode) {
  PtySession s(kProgram);
  ASSERT_TRUE(s.wait_idle());
  type_and_wait(s, kAltN);
  expect_screen(s, series_screen(kSeries[0]));
  EXPECT_EQ(s.cursor(), kSeries[0].cursor);
}

// With standard output elsewhere, the menu texts and the numbers go there one after the
// other, nothing between them; the screen keeps only the clears and the echoed key.
TEST(Listanum, RedirectedOutputTakesTheTextsRunTogether) {
  const pty_testing::ScratchFile out("out");
  pty_testing::Options options;
  options.stdout_path = out.path();
  {
    PtySession s(kProgram, {}, options);
    ASSERT_TRUE(s.wait_idle());
    type_and_wait(s, "1");
    expect_screen(s, blank_screen());
    type_and_wait(s, " ");
    s.type("4");
    EXPECT_EQ(s.wait_exit(), ExitStatus::exited(0));
    ExpectedScreen golden = blank_screen();
    golden.put(29, 15, "4");
    expect_screen(s, golden);
  }
  std::string numbers;
  for (int n = 1; n <= 50; ++n) numbers += std::to_string(n);
  const std::string menu =
      "1.- 50 PRIMEROS NUMEROS.2.- 80 PRIMEROS NUMEROS IMPARES."
      "3.- NUMEROS DIVISIBLES POR DOS DEL 100 AL 400.4.- FIN.OPCION...";
  EXPECT_EQ(out.contents(), menu + numbers + menu);
}

}  // namespace
