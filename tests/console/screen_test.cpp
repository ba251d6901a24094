// The screen model's writing rules, checked on the model alone.
#include "console/screen.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace console {
namespace {

// Drives the screen model through its public calls and reads back cells, cursor, attribute and the
// record that changes() returns. Columns and rows count from 1, so the corners are (1, 1) and (80,
// 25). An attribute byte holds the foreground in its low four bits, the background in bits 4 to 6
// and one more foreground flag in bit 7. Two ways of writing are contrasted: put() uses the
// current attribute, while output() keeps the one already in the cell. Each case starts from a
// fresh Screen, so scroll and bell counts start at zero.
struct Position {
  int x, y;
};

TEST(Screen, StartsBlankInLightGreyWithTheCursorHome) {
  Screen screen;
  for (int y = 1; y <= kRows; ++y) {
    // ASSERT stops at the first wrong cell; EXPECT could report the same mistake 2000 times.
    for (int x = 1; x <= kColumns; ++x) ASSERT_EQ(screen.cell(x, y), (Cell{' ', 7}));
  }
  EXPECT_EQ(screen.x(), 1);
  EXPECT_EQ(screen.y(), 1);
  EXPECT_EQ(screen.attribute(), 7);
}

TEST(Screen, PutchControlCodesMoveWithoutWriting) {
  struct Case {
    Position from;
    std::uint8_t code;
    Position to;
  };
  // Code 13 changes only the column and code 10 only the row, so a full line break through put()
  // takes both. Backspace in column 1 stays there and does not climb to the row above, as
  // erase_back() does.
  const Case cases[] = {
      {{10, 5}, 13, {1, 5}}, {{10, 5}, 10, {10, 6}}, {{10, 5}, 8, {9, 5}},
      {{1, 5}, 8, {1, 5}},   {{10, 5}, 7, {10, 5}},
  };
  for (const Case& c : cases) {
    Screen screen;
    screen.move_to(c.from.x, c.from.y);
    screen.put(c.code);
    EXPECT_EQ(screen.x(), c.to.x) << "code " << int{c.code};
    EXPECT_EQ(screen.y(), c.to.y) << "code " << int{c.code};
    for (int y = 1; y <= kRows; ++y) {
      for (int x = 1; x <= kColumns; ++x) ASSERT_EQ(screen.cell(x, y).ch, ' ');
    }
    EXPECT_EQ(screen.changes().bells, c.code == 7 ? 1 : 0);
  }
}

TEST(Screen, PutchStoresEveryOtherCodeWithTheCurrentAttribute) {
  Screen screen;
  screen.set_foreground(14);
  screen.set_background(1);
  // Tab (9) and Esc (27) are ordinary characters to put(): each fills one cell, so five codes
  // leave the cursor in column 6. The attribute is background 1 and foreground 14, (1 << 4) | 14 =
  // 0x1E.
  for (std::uint8_t code :
       {std::uint8_t{0}, std::uint8_t{9}, std::uint8_t{'A'}, std::uint8_t{27}, std::uint8_t{255}}) {
    screen.put(code);
  }
  const std::array<std::uint8_t, 5> stored = {0, 9, 'A', 27, 255};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(screen.cell(1 + i, 1), (Cell{stored[i], 0x1E}));
  EXPECT_EQ(screen.x(), 6);
}

TEST(Screen, WrapsAfterColumn80AndScrollsOnlyBelowRow25) {
  Screen screen;
  screen.move_to(80, 24);
  // The wrap happens as soon as column 80 is written, without waiting for the next character: the
  // cursor is at (1, 25) already, and reaching row 25 is not yet a scroll.
  screen.put('x');
  EXPECT_EQ(screen.x(), 1);
  EXPECT_EQ(screen.y(), 25);
  EXPECT_EQ(screen.changes().scrolls, 0);
  EXPECT_EQ(screen.cell(80, 24).ch, 'x');

  screen.set_background(4);
  screen.move_to(80, 25);
  // This wrap would lead to row 26, so everything moves up one row: 'x' goes from row 24 to 23 and
  // 'y' from 25 to 24. The new bottom row takes the current attribute, background 4 over
  // foreground 7, 0x47.
  screen.put('y');
  EXPECT_EQ(screen.changes().scrolls, 1);
  EXPECT_EQ(screen.changes().scroll_attr(0), 0x47);
  EXPECT_EQ(screen.cell(80, 23).ch, 'x');
  EXPECT_EQ(screen.cell(80, 24).ch, 'y');
  for (int x = 1; x <= kColumns; ++x) ASSERT_EQ(screen.cell(x, 25), (Cell{' ', 0x47}));
  EXPECT_EQ(screen.x(), 1);
  EXPECT_EQ(screen.y(), 25);
}

TEST(Screen, ColourFormulasKeepTheOtherHalf) {
  struct Case {
    std::uint8_t start;
    bool foreground;
    int color;
    std::uint8_t result;
  };
  // The foreground keeps bits 4 to 6 and takes color & 0x8F: 138 is 0x8A, so 0x17 becomes 0x9A,
  // and 0x7F loses its high bits and gives 0x1F. A later colour 2 clears bit 7 again. The
  // background takes color & 7 and leaves bit 7 alone: 13 gives 5, so 0x07 becomes 0x57, and 0x8E
  // with 6 becomes 0xEE.
  const Case cases[] = {
      {0x17, true, 14, 0x1E},   {0x17, true, 138, 0x9A}, {0x9A, true, 2, 0x12},
      {0x17, true, 0x7F, 0x1F}, {0x07, false, 1, 0x17},  {0x17, false, 8, 0x07},
      {0x07, false, 9, 0x17},   {0x07, false, 13, 0x57}, {0x8E, false, 6, 0xEE},
  };
  for (const Case& c : cases) {
    Screen screen;
    // The start value is built with the same setters, split by the same masks: 0x9A is foreground
    // 0x8A and background 1. The ASSERT below keeps a wrong start from being taken for a wrong
    // result.
    screen.set_foreground(c.start & 0x8F);
    screen.set_background((c.start >> 4) & 7);
    ASSERT_EQ(screen.attribute(), c.start);
    if (c.foreground) {
      screen.set_foreground(c.color);
    } else {
      screen.set_background(c.color);
    }
    EXPECT_EQ(screen.attribute(), c.result) << "colour " << c.color;
  }
}

TEST(Screen, ClearFillsWithTheCurrentAttributeAndHomesTheCursor) {
  Screen screen;
  screen.move_to(40, 12);
  screen.put('z');
  screen.set_background(8);  // only the low three bits count: black
  screen.clear();
  for (int y = 1; y <= kRows; ++y) {
    for (int x = 1; x <= kColumns; ++x) ASSERT_EQ(screen.cell(x, y), (Cell{' ', 0x07}));
  }
  EXPECT_EQ(screen.x(), 1);
  EXPECT_EQ(screen.y(), 1);
}

// A clear's blanks are filled in only when the cells are next used: every way of writing or
// reading after a clear must find them, and nothing of what stood there before.
constexpr Cell kCleared{' ', 0x17};  // light grey on blue

TEST(Screen, EveryWayAfterAClearFindsItsBlanksAndNothingOlder) {
  struct Case {
    const char* name;
    // The lambdas capture nothing, so they convert to plain function pointers.
    void (*act)(Screen&);  // with yellow on red as the current attribute
    Cell (*want)(int x, int y);
  };
  const Case cases[] = {
      {"putch", [](Screen& s) { s.put('x'); },
       [](int x, int y) {
         return x == 1 && y == 1 ? Cell{'x', 0x4E} : kCleared;
       }},
      {"standard output", [](Screen& s) { s.output('x'); },
       [](int x, int y) {
         // output() takes its colour from the cell, so it has to see the clear's 0x17 and not the
         // current 0x4E.
         return x == 1 && y == 1 ? Cell{'x', 0x17} : kCleared;
       }},
      {"erase back",
       [](Screen& s) {
         // Erasing back from (4, 3) blanks (3, 3) in that cell's own colour, so the screen looks
         // just as the clear left it.
         s.move_to(4, 3);
         s.erase_back(1);
       },
       [](int, int) { return kCleared; }},
      {"rectangle",
       [](Screen& s) {
         const std::uint8_t cell[] = {'r', 0x4E};
         s.write_rect(5, 5, 5, 5, cell);
       },
       [](int x, int y) {
         return x == 5 && y == 5 ? Cell{'r', 0x4E} : kCleared;
       }},
      {"scroll",
       [](Screen& s) {
         // A line feed on row 25 scrolls: rows 1 to 24 receive cleared rows, and only the new
         // bottom row has the current 0x4E.
         s.move_to(1, 25);
         s.put('\n');
       },
       [](int, int y) {
         return y == 25 ? Cell{' ', 0x4E} : kCleared;
       }},
      {"nothing", [](Screen&) {}, [](int, int) { return kCleared; }},
  };
  for (const Case& c : cases) {
    Screen screen;
    // 1999 characters fill every cell but the last; one more would wrap at (80, 25) and scroll.
    for (int i = 0; i < kColumns * kRows - 1; ++i) screen.put('z');  // stands before the clear
    screen.set_background(1);
    screen.set_foreground(7);
    screen.clear();
    // Asked before anything else touches the cells, so attribute_at() itself must know about the
    // pending blanks.
    EXPECT_EQ(screen.attribute_at(30, 20), kCleared.attr) << c.name;
    // The colours change after the clear, so blanks filled in late with the current attribute
    // would show as 0x4E instead of 0x17.
    screen.set_background(4);
    screen.set_foreground(14);
    c.act(screen);
    for (int y = 1; y <= kRows; ++y) {
      for (int x = 1; x <= kColumns; ++x) {
        ASSERT_EQ(screen.cell(x, y), c.want(x, y)) << c.name << " at (" << x << ", " << y << ")";
        ASSERT_EQ(screen.attribute_at(x, y), c.want(x, y).attr) << c.name;
      }
    }
    std::array<std::uint8_t, 4> read{};
    ASSERT_TRUE(screen.read_rect(79, 24, 80, 24, read.data()));
    EXPECT_EQ(read, (std::array<std::uint8_t, 4>{' ', 0x17, ' ', 0x17})) << c.name;
  }
}

TEST(Screen, GotoOutsideTheScreenIsIgnored) {
  Screen screen;
  screen.move_to(5, 6);
  // A bad coordinate rejects the whole move: (81, 1) neither clamps to column 80 nor takes over
  // the valid row 1.
  for (Position p :
       {Position{0, 1}, Position{81, 1}, Position{1, 0}, Position{1, 26}, Position{-3, -3}}) {
    screen.move_to(p.x, p.y);
    EXPECT_EQ(screen.x(), 5);
    EXPECT_EQ(screen.y(), 6);
  }
  screen.move_to(80, 25);
  EXPECT_EQ(screen.x(), 80);
  EXPECT_EQ(screen.y(), 25);
}

TEST(Screen, OutputKeepsTheCellsAttributes) {
  Screen screen;
  screen.set_background(1);
  screen.clear();            // blue cells
  screen.set_background(4);  // red current attribute, not used by output
  screen.move_to(3, 2);
  // From column 3, 'a' leaves the cursor at 4, the tab takes it to 9, 'b' lands there, the bell
  // moves nothing, the line feed goes to (1, 3) and 'c' ends in column 2.
  for (char c : {'a', '\t', 'b', '\a', '\n', 'c'}) screen.output(static_cast<std::uint8_t>(c));
  EXPECT_EQ(screen.cell(3, 2), (Cell{'a', 0x17}));
  for (int x = 4; x <= 8; ++x) EXPECT_EQ(screen.cell(x, 2), (Cell{' ', 0x17}));
  EXPECT_EQ(screen.cell(9, 2), (Cell{'b', 0x17}));  // the tab stops at 9
  EXPECT_EQ(screen.cell(1, 3), (Cell{'c', 0x17}));  // "\n" goes to column 1
  EXPECT_EQ(screen.changes().bells, 1);
  EXPECT_EQ(screen.x(), 2);
}

TEST(Screen, TabStopsEveryEightColumnsAndWrapsFromTheLast) {
  // Stops are at 1, 9, 17 and so on to 73. From 73 the next would be 81, beyond the row, so the
  // cursor goes to column 1 of the next row.
  const std::pair<int, Position> cases[] = {{1, {9, 1}},   {8, {9, 1}},  {9, {17, 1}},
                                            {17, {25, 1}}, {73, {1, 2}}, {80, {1, 2}}};
  for (const auto& [from, to] : cases) {
    Screen screen;
    screen.move_to(from, 1);
    screen.output('\t');
    EXPECT_EQ(screen.x(), to.x) << "from " << from;
    EXPECT_EQ(screen.y(), to.y) << "from " << from;
  }
}

// A clear wipes out the scrolls before it: the renderer must not scroll the cleared screen.
TEST(Screen, AClearForgetsTheScrollsBeforeIt) {
  Screen screen;
  screen.move_to(1, 25);
  screen.output('\n');
  // Without a scroll on record here, the zero after the clear would prove nothing.
  ASSERT_EQ(screen.changes().scrolls, 1);
  screen.clear();
  EXPECT_EQ(screen.changes().scrolls, 0);
  EXPECT_TRUE(screen.changes().cleared);
}

TEST(Screen, OutputScrollsInARowColouredLikeTheCellUnderTheCursor) {
  Screen screen;
  screen.set_background(2);
  screen.clear();
  screen.set_background(5);  // not used by output
  screen.move_to(10, 25);
  screen.output('\n');
  EXPECT_EQ(screen.changes().scrolls, 1);
  // The colour comes from the cell at (10, 25), 0x27 since the clear; the current attribute is
  // 0x57 by now.
  EXPECT_EQ(screen.changes().scroll_attr(0), 0x27);
  for (int x = 1; x <= kColumns; ++x) ASSERT_EQ(screen.cell(x, 25), (Cell{' ', 0x27}));
}

TEST(Screen, RectanglesCopyCharacterThenAttributeRowByRow) {
  Screen screen;
  screen.move_to(20, 5);
  screen.set_foreground(4);
  screen.put('A');
  screen.move_to(40, 10);
  screen.set_foreground(2);
  screen.put('Z');

  // Columns 20 to 40 and rows 5 to 10 are 21 x 6 = 126 cells of two bytes, 252 in all. The last
  // cell starts at byte 125 * 2 = 250, and the zeros after byte 251 show an overrun.
  std::array<std::uint8_t, 400> saved{};
  ASSERT_TRUE(screen.read_rect(20, 5, 40, 10, saved.data()));
  EXPECT_EQ(saved[0], 'A');
  EXPECT_EQ(saved[1], 0x04);
  EXPECT_EQ(saved[250], 'Z');  // cell 126, the bottom right
  EXPECT_EQ(saved[251], 0x02);
  EXPECT_EQ(saved[252], 0);  // nothing beyond the 252 bytes is touched

  // Rectangles must leave cursor and current attribute as they were; both are compared after two
  // writes.
  const int x = screen.x(), y = screen.y();
  const std::uint8_t attr = screen.attribute();
  std::vector<std::uint8_t> stars(252);
  for (std::size_t i = 0; i < stars.size(); i += 2) {
    stars[i] = '*';
    stars[i + 1] = 0x9C;
  }
  ASSERT_TRUE(screen.write_rect(20, 5, 40, 10, stars.data()));
  EXPECT_EQ(screen.cell(30, 7), (Cell{'*', 0x9C}));
  ASSERT_TRUE(screen.write_rect(20, 5, 40, 10, saved.data()));
  EXPECT_EQ(screen.cell(20, 5), (Cell{'A', 0x04}));
  EXPECT_EQ(screen.cell(30, 7), (Cell{' ', 0x07}));
  EXPECT_EQ(screen.x(), x);
  EXPECT_EQ(screen.y(), y);
  EXPECT_EQ(screen.attribute(), attr);
}

TEST(Screen, BadRectanglesCopyNothing) {
  struct Rect {
    int l, t, r, b;
  };
  // Right before left, bottom above top, then each edge just outside the screen. A rectangle
  // partly outside is refused whole, not clipped.
  const Rect bad[] = {{5, 1, 4, 1},  {1, 5, 1, 4},  {0, 1, 3, 3},
                      {1, 1, 81, 3}, {1, 1, 3, 26}, {-1, -1, 2, 2}};
  for (const Rect& r : bad) {
    Screen screen;
    std::array<std::uint8_t, 4> buffer = {1, 2, 3, 4};
    EXPECT_FALSE(screen.read_rect(r.l, r.t, r.r, r.b, buffer.data()));
    EXPECT_EQ(buffer, (std::array<std::uint8_t, 4>{1, 2, 3, 4}));
    EXPECT_FALSE(screen.write_rect(r.l, r.t, r.r, r.b, buffer.data()));
    EXPECT_FALSE(screen.changes().touched);
  }
  Screen screen;
  // The largest valid rectangle needs 80 * 25 * 2 = 4000 bytes.
  std::array<std::uint8_t, 4000> whole{};
  EXPECT_TRUE(screen.read_rect(1, 1, 80, 25, whole.data()));
}

TEST(Screen, EraseBackBlanksAcrossTheRowStart) {
  Screen screen;
  screen.set_background(1);
  screen.clear();
  screen.move_to(79, 3);
  // '1' goes to (79, 3), '2' to (80, 3) and '3' to (1, 4) after the wrap. Erasing two from (2, 4)
  // blanks '3' and then '2' and leaves the cursor on (80, 3).
  for (char c : {'1', '2', '3'}) screen.output(static_cast<std::uint8_t>(c));
  ASSERT_EQ(screen.x(), 2);
  screen.erase_back(2);
  EXPECT_EQ(screen.x(), 80);
  EXPECT_EQ(screen.y(), 3);
  EXPECT_EQ(screen.cell(80, 3), (Cell{' ', 0x17}));
  EXPECT_EQ(screen.cell(1, 4), (Cell{' ', 0x17}));
  EXPECT_EQ(screen.cell(79, 3).ch, '1');
}

}  // namespace
}  // namespace console
