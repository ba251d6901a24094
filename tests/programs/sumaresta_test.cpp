// sumaresta on a pseudo-terminal: its three-item menu, its two operation screens and the
// way it ends.
#include <gtest/gtest.h>
#include <termios.h>

#include <map>
#include <string>
#include <vector>

#include "tests/support/expected_screen.h"
#include "tests/support/hand_back.h"
#include "tests/support/pty_harness.h"

namespace {

using pty_testing::Colours;
using pty_testing::ExitStatus;
using pty_testing::expect_handed_back;
using pty_testing::expect_screen;
using pty_testing::layout;
using pty_testing::Position;
using pty_testing::PtySession;
using pty_testing::Row;
using pty_testing::Texts;
using pty_testing::type_and_expect_redraws;
using pty_testing::width;

// Each test runs the program on a terminal of its own and waits for it to go idle, so that the
// first menu is drawn before a key is typed. Keys then go in one step at a time, and the rows,
// colours and cursor are compared with screens built here as text by row and column. Item 3 is
// typed without waiting for idle, because it ends the program and the exit status is what gets
// collected.
const std::string kProgram = PROGRAM_DIR "/sumaresta";

constexpr std::string_view kAltN = "\033n";  // the keyboard's 0, 49: item 1
constexpr std::string_view kAltM = "\033m";  // 0, 50: item 2
constexpr std::string_view kF1 = "\033OP";   // 0, 59
constexpr std::string_view kCtrlZ = "\x1a";

// Only the menu drawn before the first key has these colours; from that key on, what is written is
// in kBlue.
constexpr Colours kStart{7, 0};
constexpr Colours kBlue{7, 1};

const Texts kMenu = {
    {5, {{20, "1. SUMAR"}}},
    {7, {{20, "2. RESTAR"}}},
    {9, {{20, "3. FIN"}}},
    {12, {{20, "OPCION"}}},
};

void type_and_wait(PtySession& s, std::string_view keys) {
  s.type(keys);
  s.wait_idle();
}

// The operands are expected as they were typed, at column 30; only the result shows the wrapped
// number.
Texts result_screen(const std::string& a, const std::string& b, const std::string& result) {
  return {{5, {{10, "DAME UN NÚMERO..."}, {30, a}}},
          {7, {{10, "DAME OTRO NÚMERO..."}, {30, b}}},
          {10, {{30, result}}}};
}

TEST(Sumaresta, AdditionSubtractionAndItemThree) {
  PtySession s(kProgram);
  ASSERT_TRUE(s.wait_idle());
  expect_screen(s, {kMenu, kStart});
  EXPECT_EQ(s.cursor(), (Position{27, 12}));

  type_and_wait(s, "1");
  EXPECT_EQ(s.cursor(), (Position{30, 5}));
  type_and_wait(s, "30000\r");
  type_and_wait(s, "30000\r");
  // 30000 + 30000 = 60000, and 60000 - 65536 = -5536.
  expect_screen(s, {result_screen("30000", "30000", "LA SUMA ES -5536"), kBlue});
  // The result starts at column 30 and has 16 characters, so the cursor rests at 46.
  EXPECT_EQ(s.cursor(), (Position{46, 10}));

  type_and_wait(s, " ");
  expect_screen(s, {kMenu, kBlue});
  type_and_wait(s, "2");
  type_and_wait(s, "-32768\r");
  type_and_wait(s, "1\r");
  // -32768 - 1 = -32769, which wraps to 32767.
  expect_screen(s, {result_screen("-32768", "1", "LA RESTA ES 32767"), kBlue});

  type_and_wait(s, " ");
  s.type("3");
  EXPECT_EQ(s.wait_exit(), ExitStatus::exited(0));
  Texts left = kMenu;
  // The menu stays on the screen with the key echoed where the cursor stood, which moves it on to
  // column 28.
  left[12][27] = "3";
  expect_screen(s, {left, kBlue});
  EXPECT_EQ(s.cursor(), (Position{28, 12}));
  EXPECT_EQ(s.modes().c_lflag, s.modes_at_start().c_lflag);
}

TEST(Sumaresta, ItemThreeOnTheFirstMenuEchoesInTheBlueAttribute) {
  PtySession s(kProgram);
  ASSERT_TRUE(s.wait_idle());
  s.type("3");
  EXPECT_EQ(s.wait_exit(), ExitStatus::exited(0));
  Texts left = kMenu;
  left[12][27] = "3";
  // Nothing is redrawn before the end, so the echoed cell alone is blue and the rest keeps the
  // starting colours.
  expect_screen(s, {left, kStart, {{12, 27, 27, kBlue}}});
}

TEST(Sumaresta, ArithmeticWrapsModulo65536) {
  struct Case {
    char item;
    const char* a;
    const char* b;
    std::string result;
  };
  // The sums leave the signed 16-bit range on either side: -32768 + -1 gives 32767, and 32767 - -1
  // gives -32768. 40000 is out of range as typed and comes out as 40000 - 65536 = -25536. 5 - 8
  // stays in range.
  const Case cases[] = {
      {'1', "12", "30", "LA SUMA ES 42"},       {'1', "-32768", "-1", "LA SUMA ES 32767"},
      {'1', "40000", "0", "LA SUMA ES -25536"}, {'2', "32767", "-1", "LA RESTA ES -32768"},
      {'2', "5", "8", "LA RESTA ES -3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, c.item) + ": " + c.a + " and " + c.b);
    PtySession s(kProgram);
    ASSERT_TRUE(s.wait_idle());
    type_and_wait(s, std::string(1, c.item));
    type_and_wait(s, std::string(c.a) + "\r");
    type_and_wait(s, std::string(c.b) + "\r");
    EXPECT_EQ(s.row(10), layout({{30, c.result}}));
    // The results are plain ASCII, so their size in bytes is also their width in columns.
    EXPECT_EQ(s.cursor(), (Position{30 + static_cast<int>(c.result.size()), 10}));
  }
}

TEST(Sumaresta, KeysThatAreNoItemHereRedrawTheMenu) {
  struct KeyCase {
    const char* what;
    std::string keys;
    std::size_t redraws;
  };
  const KeyCase cases[] = {
      {"4, an item of the larger calculator", "4", 1},
      {"5", "5", 1},
      {"6", "6", 1},
      {"F1 gives 0 and 59", std::string(kF1), 2},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.what);
    PtySession s(kProgram);
    ASSERT_TRUE(s.wait_idle());
    type_and_expect_redraws(s, c.keys, c.redraws);
    expect_screen(s, {kMenu, kBlue});
    EXPECT_EQ(s.cursor(), (Position{27, 12}));
  }
}

TEST(Sumaresta, TheSecondCodeOfAnAltKeyChoosesAnItem) {
  const struct {
    std::string_view key;
    // The leading 0 chooses nothing; 49 and 50 are the characters 1 and 2, which do.
    const char* result;
  } cases[] = {{kAltN, "LA SUMA ES 7"}, {kAltM, "LA RESTA ES -1"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.result);
    PtySession s(kProgram);
    ASSERT_TRUE(s.wait_idle());
    type_and_wait(s, c.key);
    EXPECT_EQ(s.cursor(), (Position{30, 5}));
    // One line answers both questions: 3 + 4 = 7 and 3 - 4 = -1.
    type_and_wait(s, "3 4\r");
    EXPECT_EQ(s.row(10), layout({{30, c.result}}));
  }
}

TEST(Sumaresta, AfterEndOfInputScreensShowTheHeldValuesAndItemThreeStillEnds) {
  PtySession s(kProgram);
  ASSERT_TRUE(s.wait_idle());
  type_and_wait(s, "1");
  type_and_wait(s, "9 4\r");
  EXPECT_EQ(s.row(10), layout({{30, "LA SUMA ES 13"}}));
  type_and_wait(s, " ");
  type_and_wait(s, "2");
  // No operand is typed after this: the 9 and 4 read earlier are still held, so the subtraction
  // gives 5.
  type_and_wait(s, kCtrlZ);
  EXPECT_EQ(s.row(10), layout({{30, "LA RESTA ES 5"}}));
  type_and_wait(s, " ");
  // The end of input lasts: the addition goes straight to its result, while single keys still
  // work.
  type_and_wait(s, "1");
  EXPECT_EQ(s.row(10), layout({{30, "LA SUMA ES 13"}}));
  type_and_wait(s, " ");
  s.type("3");
  EXPECT_EQ(s.wait_exit(), ExitStatus::exited(0));
}

}  // namespace
