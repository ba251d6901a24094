// calculadora on a pseudo-terminal: its menu, its five operation screens, the operand
// input a user meets, the failure lines and the exit statuses.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/case_name.h"
#include "tests/support/expected_screen.h"
#include "tests/support/hand_back.h"
#include "tests/support/key_bytes.h"
#include "tests/support/pty_harness.h"
#include "tests/support/scratch_file.h"
#include "tests/support/terminal_clients.h"

namespace {

using pty_testing::Colours;
using pty_testing::ExitStatus;
using pty_testing::expect_handed_back;
using pty_testing::expect_screen;
using pty_testing::layout;
using pty_testing::Options;
using pty_testing::Position;
using pty_testing::PtySession;
using pty_testing::Row;
using pty_testing::Texts;
using pty_testing::type_and_expect_redraws;
using pty_testing::width;

// PROGRAM_DIR has to be a string literal macro, since it is joined to the name by literal
// concatenation.
const std::string kProgram = PROGRAM_DIR "/calculadora";

using namespace pty_testing::keys;

constexpr Colours kStart{7, 0};  // attribute 7: the console's start colours
// Blue takes effect only from the first key on: the first menu is drawn in kStart, and every
// screen cleared after that key is expected in kBlue.
constexpr Colours kBlue{7, 1};   // the same foreground on the blue the menu sets

// Keyed by row, then by starting column, both counted from 1; rows not listed must be blank. The
// key is echoed at column 27 of row 19, one blank after OPCION (columns 20 to 25), so tests that
// end with item 6 copy this map and add the 6 there.
const Texts kMenu = {
    {5, {{20, "1. SUMAR"}}},    {7, {{20, "2. RESTAR"}}},        {9, {{20, "3. MULTIPLICAR"}}},
    {11, {{20, "4. DIVIDIR"}}}, {13, {{20, "5. POTENCIACIÓN"}}}, {15, {{20, "6. FIN"}}},
    {19, {{20, "OPCION"}}},
};

// What row y shows from column x on, trailing blanks dropped.
std::string from_column(const PtySession& s, int x, int y) {
  // The screen is 80 columns wide, so 81 - x reaches exactly its last one: from column 30 that is
  // 51 cells.
  std::string text = s.text(x, y, 81 - x);
  // On an all-blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole text is
  // erased and the result is empty.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// Waiting after each chunk means the next one is typed only when the program has drawn and is
// reading again. The result of the wait is dropped, so a program that never settles shows up in
// the caller's next expectation.
void type_and_wait(PtySession& s, std::string_view keys) {
  s.type(keys);
  s.wait_idle();
}

// From the menu: the item's key, then each operand with its Enter.
void run_operation(PtySession& s, char item, const std::string& a, const std::string& b) {
  type_and_wait(s, std::string(1, item));
  type_and_wait(s, a + "\r");
  // No wait here: the second operand may either show a result or end the program, so the caller
  // chooses between wait_idle and wait_exit.
  s.type(b + "\r");
}

// ---- The road of one addition ----------------------------------------------------

TEST(Calculadora, OneAdditionFromFirstMenuToItemSix) {
  PtySession s(kProgram);
  ASSERT_TRUE(s.wait_idle());
  // The very first menu still has the start colours; the same menu is expected on blue once a
  // screen has been visited.
  expect_screen(s, {kMenu, kStart});
  EXPECT_EQ(s.cursor(), (Position{27, 19}));

  type_and_wait(s, "1");
  const Row prompt1 = {{10, "DAME UN NÚMERO..."}};
  const Row prompt2 = {{10, "DAME OTRO NÚMERO..."}};
  // Both prompts are on the screen before the first operand is read, and the menu is gone, since
  // rows not listed must be blank.
  expect_screen(s, {{{5, prompt1}, {7, prompt2}}, kBlue});
  EXPECT_EQ(s.cursor(), (Position{30, 5}));

  type_and_wait(s, "12\r");
  expect_screen(s, {{{5, {{10, "DAME UN NÚMERO..."}, {30, "12"}}}, {7, prompt2}}, kBlue});
  // Enter ends the first read, and the cursor is placed at the second field, on the same column 30
  // two rows down.
  EXPECT_EQ(s.cursor(), (Position{30, 7}));

  type_and_wait(s, "30\r");
  const Texts result = {{5, {{10, "DAME UN NÚMERO..."}, {30, "12"}}},
                        {7, {{10, "DAME OTRO NÚMERO..."}, {30, "30"}}},
                        {10, {{30, "LA SUMA ES 42"}}}};
  expect_screen(s, {result, kBlue});
  // The result starts at column 30 and has 13 characters, so the cursor rests at 43 while the
  // screen waits for its final key.
  EXPECT_EQ(s.cursor(), (Position{43, 10}));

  type_and_wait(s, "x");
  expect_screen(s, {kMenu, kBlue});
  EXPECT_EQ(s.cursor(), (Position{27, 19}));

  s.type("6");
  EXPECT_EQ(s.wait_exit(), ExitStatus::exited(0));
  // Ending clears nothing: the last menu stays, with the typed 6 echoed at column 27 and the
  // cursor just after it.
  Texts left = kMenu;
  left[19][27] = "6";
  expect_screen(s, {left, kBlue});
  EXPECT_EQ(s.cursor(), (Position{28, 19}));
  expect_handed_back(s);
}

TEST(Calculadora, ItemSixOnTheFirstMenuEchoesInTheBlueAttribute) {
  PtySession s(kProgram);
  ASSERT_TRUE(s.wait_idle());
  s.type("6");
  EXPECT_EQ(s.wait_exit(), ExitStatus::exited(0));
  Texts left = kMenu;
  left[19][27] = "6";
  // The third member lists exceptions to the screen's colours, here the single cell of row 19
  // holding the echoed 6. It shows that blue is set after the menu is drawn and before the key is
  // echoed.
  expect_screen(s, {left, kStart, {{19, 27, 27, kBlue}}});
  EXPECT_EQ(s.cursor(), (Position{28, 19}));
}

// ---- Arithmetic and the power table ---------------------------------------------

// One operation from a fresh start: what rows 8 to 10 show, and how the program ends.
struct Case {
  std::string a;
  std::string b;
  // Cases are filled by position, so one that ends the program after a single failure line must
  // still give an empty line9 before its status. A failure line does not imply an exit: 0 to the
  // power 0 has both a line8 and a result.
  std::string result;      // from column 30 of row 10; empty when none is written
  std::string line8 = "";  // the failure lines, from column 1
  std::string line9 = "";
  std::optional<int> exit = std::nullopt;  // empty: the screen waits for its final key
};

// Each case gets its own program, because operands keep their values from one screen to the next
// and a shared session would let one case feed another.
void check_cases(char item, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE("operands " + c.a + " and " + c.b);
    PtySession s(kProgram);
    ASSERT_TRUE(s.wait_idle());
    run_operation(s, item, c.a, c.b);
    if (c.exit) {
      EXPECT_EQ(s.wait_exit(), ExitStatus::exited(*c.exit));
      expect_handed_back(s);
      // Each failure line ends with a line feed, so the cursor lands at column 1 of the row below
      // the last: row 9 after one line, row 10 after two.
      const int lines = c.line9.empty() ? 1 : 2;
      EXPECT_EQ(s.cursor(), (Position{1, 8 + lines}));
    } else {
      ASSERT_TRUE(s.wait_idle());
      // The width has to be in columns, not bytes: "LA DIVISIÓN ES 3" takes 16 columns but 17
      // bytes in UTF-8, and the cursor must be at 46.
      EXPECT_EQ(s.cursor(), (Position{30 + width(c.result), 10}));
    }
    EXPECT_EQ(s.row(8), c.line8);
    EXPECT_EQ(s.row(9), c.line9);
    // Checked in failing cases too, where it must be blank: no result may be written before the
    // program ends.
    EXPECT_EQ(s.row(10), c.result.empty() ? "" : layout({{30, c.result}}));
    // The operands stay where they were typed, and the failure lines keep the blue cells.
    EXPECT_EQ(from_column(s, 30, 5), c.a);
    EXPECT_EQ(from_column(s, 30, 7), c.b);
    if (!c.line8.empty()) {
      EXPECT_EQ(s.cell(1, 8).bg, kBlue.bg);
    }
  }
}

// Results are read as signed 16-bit numbers: 30000 + 30000 = 60000, less 65536, is -5536, and
// -32769 plus 65536 is 32767.
TEST(CalculadoraArithmetic, SumWrapsModulo65536) {
  check_cases('1', {
                       {"12", "30", "LA SUMA ES 42"},
                       {"-5", "3", "LA SUMA ES -2"},
                       {"30000", "30000", "LA SUMA ES -5536"},
                       {"-32768", "-1", "LA SUMA ES 32767"},
                   });
}

// Both ends of the range are crossed: -32768 - 1 comes round to 32767, and 32767 + 1 to -32768.
TEST(CalculadoraArithmetic, DifferenceWrapsModulo65536) {
  check_cases('2', {
                       {"5", "8", "LA RESTA ES -3"},
                       {"-32768", "1", "LA RESTA ES 32767"},
                       {"32767", "-1", "LA RESTA ES -32768"},
                   });
}

// 300 × 300 = 90000, less 65536, leaves 24464. 182 × 182 = 33124 fits in 16 bits but has the sign
// bit set, so it shows as 33124 - 65536 = -32412.
TEST(CalculadoraArithmetic, ProductKeepsItsLow16Bits) {
  check_cases('3', {
                       {"-7", "6", "SU PRODUCTO ES -42"},
                       {"300", "300", "SU PRODUCTO ES 24464"},
                       {"256", "256", "SU PRODUCTO ES 0"},
                       {"-1", "-32768", "SU PRODUCTO ES -32768"},
                       {"182", "182", "SU PRODUCTO ES -32412"},
                   });
}

// The quotient -32768 / -1 would be 32768, one more than a signed 16-bit number holds, so it ends
// like a division by zero. Status 3 tells these faults from the power failures, which end with 1.
TEST(CalculadoraArithmetic, QuotientRoundsTowardZeroAndFaultsEndWithStatus3) {
  check_cases('4', {
                       {"7", "2", "LA DIVISIÓN ES 3"},
                       {"-7", "2", "LA DIVISIÓN ES -3"},
                       {"7", "-2", "LA DIVISIÓN ES -3"},
                       {"-7", "-2", "LA DIVISIÓN ES 3"},
                       {"-32768", "1", "LA DIVISIÓN ES -32768"},
                       {"0", "5", "LA DIVISIÓN ES 0"},
                       {"5", "0", "", "Divide error", "", 3},
                       {"0", "0", "", "Divide error", "", 3},
                       {"-32768", "-1", "", "Divide error", "", 3},
                   });
}

// The power must be exact as a signed 64-bit integer before it is cut to 16 bits. 10^5 = 100000
// leaves 34464, shown as -31072. 3^39 is about 4.05e18, where a double no longer holds every
// integer, so its low bits come out right only if no rounding to 53 bits took place. 10^18 is a
// multiple of 2^18, hence 0.
TEST(CalculadoraArithmetic, PowerWithinSixtyFourBitsShowsItsLow16Bits) {
  check_cases('5', {
                       {"2", "10", "LA POTENCIA ES 1024"},
                       {"2", "15", "LA POTENCIA ES -32768"},
                       {"2", "16", "LA POTENCIA ES 0"},
                       {"10", "5", "LA POTENCIA ES -31072"},
                       {"3", "39", "LA POTENCIA ES -2037"},  // beyond 53 bits, still exact
                       {"-3", "39", "LA POTENCIA ES 2037"},
                       {"-2", "63", "LA POTENCIA ES 0"},  // -2^63 is still inside
                       {"10", "18", "LA POTENCIA ES 0"},
                       {"7", "0", "LA POTENCIA ES 1"},
                       {"0", "5", "LA POTENCIA ES 0"},
                       {"1", "32767", "LA POTENCIA ES 1"},
                       {"-1", "32767", "LA POTENCIA ES -1"},
                   });
}

// A fraction is cut to 0, whatever its sign: 1/3 and -1/2 both show 0. Only bases 1 and -1 give
// anything else, and for -1 the parity of the exponent decides the sign.
TEST(CalculadoraArithmetic, PowerWithANegativeExponent) {
  check_cases('5', {
                       {"1", "-5", "LA POTENCIA ES 1"},
                       {"-1", "-3", "LA POTENCIA ES -1"},
                       {"-1", "-4", "LA POTENCIA ES 1"},
                       {"3", "-1", "LA POTENCIA ES 0"},
                       {"-2", "-1", "LA POTENCIA ES 0"},
                   });
}

// Two limits are at work. From 2^63 on, the power no longer fits the 64-bit integer and only the
// conversion line appears; when it leaves the range of a double as well, the overflow line comes
// first. With base 2, 1023 × ln 2 is about 709.09, below the second limit, and 1024 × ln 2 about
// 709.7827, just above it. 0 to the power 0 writes its domain line and still goes on to show 1.
TEST(CalculadoraArithmetic, PowerFailureLines) {
  const std::string domain = "pow: DOMAIN error";
  const std::string overflow = "exp: OVERFLOW error";
  const std::string conversion = "Floating point error: Domain.";
  check_cases('5', {
                       {"0", "0", "LA POTENCIA ES 1", domain},
                       {"0", "-1", "", domain, conversion, 1},
                       {"2", "63", "", conversion, "", 1},
                       {"-2", "64", "", conversion, "", 1},
                       {"10", "19", "", conversion, "", 1},
                       {"10", "308", "", conversion, "", 1},
                       // b ln|a| on either side of 709.7822265625
                       {"2", "1023", "", conversion, "", 1},
                       {"2", "1024", "", overflow, conversion, 1},
                       {"-2", "1024", "", overflow, conversion, 1},
                       {"10", "309", "", overflow, conversion, 1},
                       {"3", "647", "", overflow, conversion, 1},
                   });
}

TEST(CalculadoraArithmetic, OnlyTheMultiplicationScreenWritesNumeroWithoutTheAccent) {
  const char* second_prompt[] = {"DAME OTRO NÚMERO...", "DAME OTRO NÚMERO...",
                                 "DAME OTRO NUMERO...", "DAME OTRO NÚMERO...", "GRADO..."};
  // Both arrays are indexed by item number less one; the last entry belongs to the power screen,
  // which has prompts of its own.
  const char* first_prompt[] = {"DAME UN NÚMERO...", "DAME UN NÚMERO...", "DAME UN NÚMERO...",
                                "DAME UN NÚMERO...", "NÚMERO A ELEVAR..."};
  PtySession s(kProgram);
  ASSERT_TRUE(s.wait_idle());
  // One session runs through all five items, so each pass must leave the program back at the menu
  // for the next.
  for (int item = 0; item < 5; ++item) {
    SCOPED_TRACE("item " + std::to_string(item + 1));
    type_and_wait(s, std::string(1, static_cast<char>('1' + item)));
    EXPECT_EQ(s.row(5), layout({{10, first_prompt[item]}}));
    EXPECT_EQ(s.row(7), layout({{10, second_prompt[item]}}));
    // The first read stops at the blank and the second takes the 3 from the same line. The pair
    // suits every item: 2 / 3 gives 0 and 2 to the power 3 gives 8, so none of them ends the
    // program.
    type_and_wait(s, "2 3\r");  // both operands, then the final key
    type_and_wait(s, " ");
  }
}

// ---- Operand input as a user meets it --------------------------------------------

// The addition screen, from a fresh start, fed one chunk of keys at a time; each chunk
// is typed only once the program waits again.
struct InputCase {
  const char* what;
  std::vector<std::string> chunks;
  // A wrong echo position shows up here: after a bare Enter the cursor is at column 1 of row 6, so
  // the digits typed next appear in row6 and not in echo5.
  std::string echo5;  // what rows 5 and 7 show from column 30, and row 6 from column 1
  std::string row6;
  std::string echo7;
  // An operand that was never read counts as 0 in these cases, since each starts a fresh program;
  // the sum then shows the other operand alone.
  std::string sum;  // the value in "LA SUMA ES %d"
};

// The sums reveal what each read stored. 40000 becomes 40000 - 65536 = -25536, and 4294967294
// keeps its low 16 bits, 65534, which is -2. The number beyond 32 bits adds up to 2 with 3, so it
// was stored as -1; with a minus in front the sum is 3, so it counted as 0. In the tab case the
// blank fills column 30 and the tab moves on to column 33, which is why three blanks precede the
// 5.
TEST(CalculadoraInput, OperandsAsTyped) {
  const std::vector<InputCase> cases = {
      {"two numbers on one line", {"12 34\r"}, "12 34", "", "", "46"},
      {"Enter alone moves down a row", {"\r", "5\r", "7\r"}, "", "5", "7", "12"},
      {"blanks and a tab before the number", {" \t5\r", "1\r"}, "   5", "", "1", "6"},
      {"Backspace takes back a digit",
       {"125" + std::string(kBackspace) + "\r", "30\r"},
       "12",
       "",
       "30",
       "42"},
      {"a plus sign", {"+5\r", "2\r"}, "+5", "", "2", "7"},
      {"a sign alone leaves the operand and waits again", {"-\r", "7\r"}, "-", "", "7", "7"},
      {"40000 wraps", {"40000\r", "0\r"}, "40000", "", "0", "-25536"},
      {"-40000 wraps", {"-40000\r", "0\r"}, "-40000", "", "0", "25536"},
      {"65536 wraps to 0", {"65536\r", "9\r"}, "65536", "", "9", "9"},
      {"the largest 32-bit number", {"4294967294\r", "0\r"}, "4294967294", "", "0", "-2"},
      {"beyond 32 bits, its digits kept from the next operand",
       {"99999999999\r", "3\r"},
       "99999999999",
       "",
       "3",
       "2"},
      {"beyond 32 bits after a minus", {"-99999999999\r", "3\r"}, "-99999999999", "", "3", "3"},
      {"a letter: the operand stays, the next read waits for a line",
       {"x\r", "5\r"},
       "x",
       "",
       "5",
       "5"},
      {"a letter after a number ends the second read at once", {"12x\r"}, "12x", "", "", "12"},
      {"pasted glyphs that fall on control codes are characters",
       {"5\u2665\u2192\u2666\u266a\r"},
       "5♥→♦♪",
       "",
       "",
       "5"},
      {"end of input before any digit", {std::string(kCtrlZ)}, "", "", "", "0"},
      {"end of input after a number", {"7" + std::string(kCtrlZ)}, "7", "", "", "7"},
  };
  for (const InputCase& c : cases) {
    SCOPED_TRACE(c.what);
    PtySession s(kProgram);
    ASSERT_TRUE(s.wait_idle());
    type_and_wait(s, "1");
    // Some cases give a single chunk for both operands: what the first read leaves, a letter or
    // the end of input, also ends the second one without another key.
    for (const std::string& chunk : c.chunks) type_and_wait(s, chunk);
    EXPECT_EQ(s.row(5), layout({{10, "DAME UN NÚMERO..."}, {30, c.echo5}}));
    // Compared in every case, so that an echo straying below the first field is noticed.
    EXPECT_EQ(s.row(6), c.row6);
    EXPECT_EQ(s.row(7), layout({{10, "DAME OTRO NÚMERO..."}, {30, c.echo7}}));
    const std::string result = "LA SUMA ES " + c.sum;
    EXPECT_EQ(s.row(10), layout({{30, result}}));
    EXPECT_EQ(s.cursor(), (Position{30 + width(result), 10}));
  }
}

// The operands outlive the screen that read them. 12 and 30 are left by the multiplication,
// nothing typed on the subtraction screen replaces them, and 12 - 30 gives the expected -18.
TEST(CalculadoraInput, AnUnreadOperandKeepsTheValueAnEarlierScreenGaveIt) {
  PtySession s(kProgram);
  ASSERT_TRUE(s.wait_idle());
  run_operation(s, '3', "12", "30");
  ASSERT_TRUE(s.wait_idle());
  EXPECT_EQ(s.row(10), layout({{30, "SU PRODUCTO ES 360"}}));
  type_and_wait(s, " ");
  // A letter, then a sign alone: neither gives a value, and each read waits for its line.
  type_and_wait(s, "2");
  type_and_wait(s, "x\r");
  // The letter was consumed with its line: the second field is waiting for input of its own, not
  // ended by what was left over.
  EXPECT_EQ(s.cursor(), (Position{30, 7}));
  type_and_wait(s, "-\r");
  EXPECT_EQ(s.row(10), layout({{30, "LA RESTA ES -18"}}));
}

// End of input is remembered for operands but not for single keys: later screens skip their reads,
// while the final waits and the menu still take what is typed.
TEST(CalculadoraInput, AfterEndOfInputScreensShowTheHeldValuesAndItemSixStillEnds) {
  PtySession s(kProgram);
  ASSERT_TRUE(s.wait_idle());
  run_operation(s, '1', "6", "7");
  ASSERT_TRUE(s.wait_idle());
  type_and_wait(s, " ");
  type_and_wait(s, "3");
  // One Ctrl+Z answers both reads, so the held 6 and 7 are multiplied at once and give 42.
  type_and_wait(s, kCtrlZ);
  EXPECT_EQ(s.row(10), layout({{30, "SU PRODUCTO ES 42"}}));
  type_and_wait(s, " ");
  type_and_wait(s, "2");  // reads nothing: the result at once, then the final key
  EXPECT_EQ(s.row(5), layout({{10, "DAME UN NÚMERO..."}}));
  EXPECT_EQ(s.row(10), layout({{30, "LA RESTA ES -1"}}));
  // The cursor just past the 14 characters of the result, not at a field, shows that the screen is
  // already at its final wait.
  EXPECT_EQ(s.cursor(), (Position{44, 10}));
  type_and_wait(s, " ");
  s.type("6");
  EXPECT_EQ(s.wait_exit(), ExitStatus::exited(0));
}

TEST(CalculadoraInput, RedirectedOutputTakesTheTextsAndTheScreenKeepsClearsAndEcho) {
  // Declared before the session so that it outlives the program writing to it; its contents are
  // read only after the exit.
  const pty_testing::ScratchFile out("stdout");
  Options options;
  options.stdout_path = out.path();
  PtySession s(kProgram, {}, options);
  ASSERT_TRUE(s.wait_idle());
  // The first menu went to the file, so the terminal shows nothing but a cleared screen.
  expect_screen(s, {{}, kStart});
  run_operation(s, '1', "12", "30");
  ASSERT_TRUE(s.wait_idle());
  // Only what was typed: the prompts and the result went to the file.
  expect_screen(s, {{{5, {{30, "12"}}}, {7, {{30, "30"}}}}, kBlue});
  type_and_wait(s, " ");
  s.type("6");
  EXPECT_EQ(s.wait_exit(), ExitStatus::exited(0));
  // The cursor is still placed on the terminal, so the 6 is echoed at its usual cell although no
  // menu is visible around it.
  expect_screen(s, {{{19, {{27, "6"}}}}, kBlue});
  // The texts run together because positions go to the terminal and the texts hold no line feeds
  // of their own.
  const std::string menu = "1. SUMAR2. RESTAR3. MULTIPLICAR4. DIVIDIR5. POTENCIACIÓN6. FINOPCION";
  // The menu appears twice: once at the start and once after the final key of the addition.
  EXPECT_EQ(out.contents(), menu + "DAME UN NÚMERO...DAME OTRO NÚMERO...LA SUMA ES 42" + menu);
}

TEST(CalculadoraInput, RedirectedErrorStreamTakesTheFailureLinesAsPlainLines) {
  const pty_testing::ScratchFile err("stderr");
  Options options;
  options.stderr_path = err.path();
  PtySession s(kProgram, {}, options);
  ASSERT_TRUE(s.wait_idle());
  // 0 to the power -1 is the case that writes both failure lines, so their order in the file is
  // checked as well.
  run_operation(s, '5', "0", "-1");
  EXPECT_EQ(s.wait_exit(), ExitStatus::exited(1));
  EXPECT_EQ(s.row(8), "");
  EXPECT_EQ(err.contents(), "pow: DOMAIN error\nFloating point error: Domain.\n");
}

// ---- Menu keys --------------------------------------------------------------------

TEST(CalculadoraMenu, KeysThatAreNoItemRedrawTheMenuOnBlueOncePerCode) {
  struct KeyCase {
    const char* what;
    std::string keys;
    // One redraw for each code the key delivers, not for each key: a key of two codes makes the
    // menu read twice.
    std::size_t redraws;
    int bells;
  };
  // The second codes 59 and 72 lie outside 49 to 54, the codes of the digits 1 to 6, so neither of
  // them picks an item.
  const KeyCase cases[] = {
      {"a digit outside the menu", "7", 1, 0},
      {"a letter", "a", 1, 0},
      {"Enter", "\r", 1, 0},
      {"Escape", std::string(kEscape), 1, 0},
      {"code 7 rings", "\a", 1, 1},
      {"F1 gives 0 and 59", std::string(kF1), 2, 0},
      {"Up gives 0 and 72", std::string(kUp), 2, 0},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.what);
    PtySession s(kProgram);
    ASSERT_TRUE(s.wait_idle());
    // Each case has a fresh program, so the redraws counted here all come from this one key.
    type_and_expect_redraws(s, c.keys, c.redraws);
    EXPECT_EQ(s.bells(), c.bells);
    expect_screen(s, {kMenu, kBlue});
    EXPECT_EQ(s.cursor(), (Position{27, 19}));
  }
}

// The key gives 0 and then 49, the code of the digit 1: the 0 is no item and redraws the menu, and
// the 49 opens the addition screen.
TEST(CalculadoraMenu, AltNAtTheMenuRunsItemOne) {
  PtySession s(kProgram);
  ASSERT_TRUE(s.wait_idle());
  type_and_wait(s, kAltN);
  EXPECT_EQ(s.row(5), layout({{10, "DAME UN NÚMERO..."}}));
  EXPECT_EQ(s.cursor(), (Position{30, 5}));
}

TEST(CalculadoraMenu, ATwoCodeKeyAtTheFinalWaitGivesItsSecondCodeToTheMenu) {
  PtySession s(kProgram);
  ASSERT_TRUE(s.wait_idle());
  run_operation(s, '2', "9", "4");
  ASSERT_TRUE(s.wait_idle());
  EXPECT_EQ(s.row(10), layout({{30, "LA RESTA ES 5"}}));
  // 0 ends the screen; 49 is then read by the menu as item 1.
  type_and_wait(s, kAltN);
  EXPECT_EQ(s.row(5), layout({{10, "DAME UN NÚMERO..."}}));
  // Row 5 has the same prompt on both screens, so the vanished result is what proves that a new
  // one was opened.
  EXPECT_EQ(s.row(10), "");
  EXPECT_EQ(s.cursor(), (Position{30, 5}));
}

// ---- On the terminals users have ------------------------------------------------------

// The cells of a row from x on show the text, as a terminal of that character set shows it.
bool row_shows(const PtySession& s, int x, int y, std::u32string_view text,
               pty_testing::Charset charset) {
  // The text is in UTF-32, so one element stands for one cell even with accents. Each glyph goes
  // through shown_as because a terminal limited to another character set may show a different one,
  // such as U for Ú.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!pty_testing::shown_as(charset, text[i], s.cell(x + static_cast<int>(i), y).glyph)) {
      return false;
    }
  }
  return true;
}

class CalculadoraOn : public ::testing::TestWithParam<pty_testing::Client> {};

// An addition screen is blue in every cell, and a typed ñ is echoed as ñ and read as the
// end of the number (where the locale has no ñ, only digits are typed).
TEST_P(CalculadoraOn, AnAdditionScreenIsBlueEverywhereAndATypedLetterEchoes) {
  const pty_testing::Client& client = GetParam();
  // The run has to stay alive as long as the reference to its session is used.
  pty_testing::ClientRun run(client, kProgram);
  PtySession& s = run.session();
  const pty_testing::Charset charset = client.shows.charset;
  ASSERT_TRUE(s.wait_until([&] { return row_shows(s, 20, 19, U"OPCION", charset); }, "the menu"));
  s.type("1");
  // The background is tested in all 2000 cells, not only those with text, so a clear that left
  // cells in another colour is caught.
  const auto all_blue = [&] {
    for (int y = 1; y <= 25; ++y) {
      for (int x = 1; x <= 80; ++x) {
        if (s.cell(x, y).bg != 1) return false;
      }
    }
    return true;
  };
  // Text and colour are tested in the same look at the screen, so a half-drawn state cannot
  // satisfy them one after the other.
  ASSERT_TRUE(s.wait_until(
      [&] { return all_blue() && row_shows(s, 10, 7, U"DAME OTRO NÚMERO...", charset); },
      "the addition screen on blue"));
  const bool has_enye = charset != pty_testing::Charset::ascii;
  // ñ is the single byte F1 in Latin-1 and two bytes in UTF-8. It also ends the second read, which
  // leaves that operand at 0 and makes the sum 12; with ASCII alone two real operands give 42.
  s.type(charset == pty_testing::Charset::latin1 ? "12\xf1\r" : has_enye ? "12ñ\r" : "12\r30\r");
  const std::u32string_view result = has_enye ? U"LA SUMA ES 12" : U"LA SUMA ES 42";
  ASSERT_TRUE(s.wait_until([&] { return row_shows(s, 30, 10, result, charset) && all_blue(); },
                           "the sum on blue"));
  if (has_enye) {
    // The two digits take columns 30 and 31, so the echoed letter is at 32.
    EXPECT_EQ(s.cell(32, 5).glyph, U'ñ');
  }
  // Both keys can be sent together: the x ends the result screen and the 6 stays queued for the
  // menu.
  s.type("x6");
  ASSERT_TRUE(s.wait_exit());
}

INSTANTIATE_TEST_SUITE_P(Clients, CalculadoraOn, ::testing::ValuesIn(pty_testing::kClients),
                         pty_testing::case_name);

// A terminal that cannot place the cursor gets one line on standard error and nothing
// else: no escape, its modes as they were, status 2.
TEST(CalculadoraTerminal, ATerminalThatCannotPlaceTheCursorIsRefusedWithOneLine) {
  struct Refusal {
    const char* name;
    // An entry without an equals sign removes the variable from the environment; one with it sets
    // the value.
    std::vector<std::string> env;
    std::string line;
  };
  // Lines end in CR LF because the terminal driver adds the carriage return on output. In the last
  // case the escaped start takes 16 characters, and with 45 letters and the three dots the name
  // shown comes to 64.
  const Refusal cases[] = {
      {"TERM unset",
       {"TERM"},
       "La variable TERM no está definida: este programa necesita saber qué terminal es para "
       "situar el cursor.\r\n"},
      {"dumb",
       {"TERM=dumb"},
       "El terminal «dumb» no puede situar el cursor, y este programa lo necesita.\r\n"},
      {"unknown",
       {"TERM=terminal-de-nadie"},
       "El terminal «terminal-de-nadie» no está en la base de datos de terminales: no se sabe "
       "cómo situar el cursor en él.\r\n"},
      {"VT52",
       {"TERM=vt52"},
       "El terminal «vt52» no entiende las secuencias ANSI con que este programa dibuja.\r\n"},
      // Shown as text, cut with a mark, ended: nothing in it acts on the terminal.
      {"TERM with escapes, a line feed and 100,000 characters",
       {"TERM=\x1b]0;x\x07\n" + std::string(100000, 'a')},
       "El terminal «\\x1B]0;x\\x07\\x0A" + std::string(45, 'a') +
           "...» no está en la base de datos de terminales: no se sabe cómo situar el cursor en "
           "él.\r\n"},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.name);
    Options options;
    options.env = c.env;
    PtySession s(kProgram, {}, options);
    EXPECT_EQ(s.wait_exit(), ExitStatus::exited(2));
    // Equality with everything the program sent, not a search within it, is what rules out any
    // escape sequence before or after the line.
    EXPECT_EQ(s.raw(), c.line);
    pty_testing::expect_modes_given_back(s);
  }
}

// A FIFO where the terminal database entry would be first found (~/.terminfo/x/xterm) is
// passed over without waiting for a writer: the program starts on the system's entry.
TEST(CalculadoraTerminal, AFifoWhereAnEntryShouldBeIsPassedOver) {
  const pty_testing::ScratchDirectory home("home");
  std::filesystem::create_directories(home.path() + "/.terminfo/x");
  // Opening a FIFO for reading normally blocks until a writer comes, and none ever does here. The
  // assertion matters: without the FIFO in place the test would pass and prove nothing.
  ASSERT_EQ(mkfifo((home.path() + "/.terminfo/x/xterm").c_str(), 0600), 0);
  Options options;
  // HOME points at the scratch directory, and the two TERMINFO variables are removed so that they
  // cannot steer the search away from it.
  options.env = {"TERM=xterm", "HOME=" + home.path(), "TERMINFO", "TERMINFO_DIRS"};
  PtySession s(kProgram, {}, options);
  // A program stuck on the FIFO would never draw its menu, so its appearance is the proof that the
  // entry was passed over.
  ASSERT_TRUE(s.wait_until(
      [&] { return row_shows(s, 20, 19, U"OPCION", pty_testing::Charset::utf8); }, "the menu"));
  s.type("6");
  EXPECT_EQ(s.wait_exit(), ExitStatus::exited(0));
}

}  // namespace
