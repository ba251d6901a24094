// The console end to end: console_script runs operations on a pseudo-terminal and the
// emulated screen, the key codes it logs, its exit status and the terminal modes are
// checked against what the programs rely on.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/case_name.h"
#include "tests/support/expected_screen.h"
#include "tests/support/hand_back.h"
#include "tests/support/pty_harness.h"
#include "tests/support/scratch_file.h"

namespace {

using pty_testing::Cell;
using pty_testing::ExitStatus;
using pty_testing::Options;
using pty_testing::Position;
using pty_testing::PtySession;

// The list is taken by value, so the caller's words stay as they were while the log option is put
// in front of them: {"getch"} becomes {"--log", path, "getch"}.
std::vector<std::string> script_args(const std::string& log, std::vector<std::string> words) {
  words.insert(words.begin(), {"--log", log});
  return words;
}

// One console_script run and the log of its results.
class ScriptRun {
 public:
  // The arguments hold the log's path, so log_ has to be constructed before session_ starts the
  // program.
  explicit ScriptRun(const std::vector<std::string>& words, Options options = {})
      : log_("log"), session_(SCRIPT_PROGRAM, script_args(log_.path(), words), options) {}

  PtySession& session() { return session_; }
  // The log can be read while the program still runs. The tests that do so hold it in a final
  // getch, which has no line yet because no key has ended it.
  std::vector<std::string> log() const { return log_.lines(); }

 private:
  // The order of these two members matters: C++ initialises members in the order they are
  // declared, whatever the constructor's list says, and destroys them in reverse. The log's path
  // is therefore ready for the session's arguments, and the session is gone before the log is.
  pty_testing::ScratchFile log_;
  PtySession session_;
};

// A cell that blinks is checked in its glyph phase, and then seen in its blank one.
struct CellCheck {
  // Blink is kept apart from the foreground number: text written with attribute 138 (128 + 10) is
  // described as fg 10 with blink true, not as fg 138.
  CellCheck(int x_, int y_, char32_t glyph_, int fg_, int bg_, bool blink_ = false)
      : x(x_), y(y_), glyph(glyph_), fg(fg_), bg(bg_), blink(blink_) {}
  // Columns and rows count from 1, column first, as in the script's goto:x,y.
  int x, y;
  char32_t glyph;
  int fg, bg;
  bool blink;
};

// The cells a case names, in the tests' one expected-screen format; only they are checked.
pty_testing::ExpectedScreen only(const std::vector<CellCheck>& cells) {
  // A partial screen leaves the cells not listed unchecked. A case with no cells therefore asks
  // nothing of the screen here, and relies on its rows, cursor or log instead.
  pty_testing::ExpectedScreen e;
  e.partial = true;
  for (const CellCheck& c : cells) {
    e.put(c.x, c.y, pty_testing::to_utf8(c.glyph));
    // The order differs from put: here the row comes first, then the first and the last column of
    // the run. The column is given twice to paint a single cell.
    e.paint({c.y, c.x, c.x, {c.fg, c.bg}});
  }
  return e;
}

// The console blinks while the program waits: the blinking cells stand in their glyph
// phase once this returns (the emulator takes nothing more until the next wait).
void wait_for_glyph_phase(PtySession& s, const std::vector<CellCheck>& cells) {
  // Steady cells are passed over, so a case without blinking cells returns at once and the screen
  // stays as the last wait left it.
  for (const CellCheck& c : cells) {
    if (c.blink) {
      ASSERT_TRUE(s.wait_for_text(c.x, c.y, pty_testing::to_utf8(c.glyph)));
    }
  }
}

// This has to come after the other screen checks of a test: waiting lets the emulator take more
// output, and once it returns the blinking glyphs are off the screen.
void expect_blank_phase(PtySession& s, const std::vector<CellCheck>& cells) {
  for (const CellCheck& c : cells) {
    if (!c.blink) continue;
    // The cell is read again at each try. Its background is part of the condition because blinking
    // hides the glyph alone: a cell of 14 on 2 must turn into a space that still stands on 2.
    EXPECT_TRUE(
        s.wait_until([&] { return s.cell(c.x, c.y).glyph == U' ' && s.cell(c.x, c.y).bg == c.bg; },
                     "the blinking cell's blank phase"));
  }
}

// ---- Start --------------------------------------------------------------------------

// The terminal cannot be read back: the console takes it as blank light grey on black
// with the cursor home, and what the terminal showed stays until the program first draws.
TEST(ConsoleStart, TheFirstDrawingStartsFromABlankLightGreyScreen) {
  // Both runs start from the same used screen: coloured text in row 1, a prompt in row 2 and the
  // cursor left at column 10 of row 20 (the escape sequence gives the row first). Each of these
  // leftovers would show in the checks below if it survived the first drawing.
  Options options;
  options.screen_before = "\x1b[33;44m$ previous output\r\n\x1b[0m$ \x1b[20;10H";
  {
    // Waiting for a key draws nothing, so this run must leave row 1 readable. The inner block ends
    // this session before the second one starts.
    ScriptRun run({"getch"}, options);
    PtySession& s = run.session();
    ASSERT_TRUE(s.wait_idle());
    EXPECT_EQ(s.row(1), "$ previous output") << "nothing drawn yet: the screen stays";
    s.type("x");
    EXPECT_EQ(s.wait_exit(), ExitStatus::exited(0));
  }
  ScriptRun run({"putch:65", "getch"}, options);
  PtySession& s = run.session();
  ASSERT_TRUE(s.wait_idle());
  // The A lands in the top left corner although the terminal's cursor stood at column 10 of row
  // 20, and in 7 on 0 although row 1 had been coloured. Row 2 must have lost its prompt.
  EXPECT_EQ(s.cell(1, 1).glyph, U'A');
  EXPECT_EQ(s.cell(1, 1).fg, 7);
  EXPECT_EQ(s.cell(1, 1).bg, 0);
  EXPECT_EQ(s.row(2), "");
  EXPECT_EQ(s.cell(10, 20).bg, 0);
  EXPECT_EQ(s.cursor(), (Position{2, 1}));
  s.type("x");
  EXPECT_EQ(s.wait_exit(), ExitStatus::exited(0));
}

// ---- Blink --------------------------------------------------------------------------

// A key typed in the blank phase: gettext then reads the cells as the program wrote them,
// and the glyphs are back on the terminal before anything else is drawn.
TEST(ConsoleBlink, GettextReadsTheCellsWhateverThePhase) {
  // Attribute 138 is 0x8a: the blink bit 0x80 plus light green, 10. The cursor goes to row 3
  // before the first getch, so the C written later does not touch the blinking cells.
  ScriptRun run(
      {"color:138", "text:AB", "goto:1,3", "getch", "gettext:1,1,2,1", "putch:67", "getch"});
  PtySession& s = run.session();
  ASSERT_TRUE(s.wait_for_text(1, 1, "AB"));
  ASSERT_TRUE(s.wait_for_text(1, 1, "  "));  // the blank phase
  s.type("x");
  ASSERT_TRUE(s.wait_for_text(1, 3, "C"));
  // The wait above stopped with the C on the screen, and the emulator takes nothing more until the
  // next wait. Finding AB here shows that the glyphs came back no later than the C.
  EXPECT_EQ(s.text(1, 1, 2), "AB");
  // The key x is 120. After the result 1, gettext logs a character and an attribute for each cell:
  // 41 8a is A and 42 8a is B, both with the blink bit, although the screen showed spaces when the
  // key was typed.
  EXPECT_EQ(run.log(), (std::vector<std::string>{"getch 120", "gettext 1 41 8a 42 8a"}));
  s.type("x");
  EXPECT_EQ(s.wait_exit(), ExitStatus::exited(0));
}

// ---- Console operations, one script each -------------------------------------------

struct ScriptCase {
  // Fields left out still count where their default is a checked value: a case that names no bells
  // or log lines asserts that there were none. Cells, rows and blank_in add checks only when
  // given.
  const char* name;
  std::vector<std::string> words;
  Position cursor;  // the console cursor afterwards: the terminal cursor must stand there
  std::vector<CellCheck> cells = {};
  // Pairs of a row number and its text without the trailing blanks, so "" stands for a blank row
  // in whatever colours.
  std::vector<std::pair<int, std::string>> rows = {};
  std::optional<pty_testing::Colours> blank_in = {};  // every cell blank in these colours
  int bells = 0;
  // The lines logged before the closing getch that the test adds; that getch has not returned when
  // the log is compared.
  std::vector<std::string> log = {};
};

// GoogleTest finds this overload by the argument's type and uses it to show a parameter, so a
// failing case is reported by name instead of as a dump of bytes.
void PrintTo(const ScriptCase& c, std::ostream* out) { *out << c.name; }

// One fixture serves several suites below, which differ in their tables alone. A new operation
// needs a new row, not a new test body.
class ScriptTest : public ::testing::TestWithParam<ScriptCase> {};

// The order of the steps matters. Blinking cells are first caught with their glyphs showing, then
// cursor, cells, rows, bells and log are compared while the program is held, and the wait for the
// blank phase comes last because it changes what the screen shows. The key typed at the end
// releases the added getch, and the script must then end with status 0.
TEST_P(ScriptTest, ScreenAfterwards) {
  const ScriptCase& c = GetParam();
  std::vector<std::string> words = c.words;
  words.push_back("getch");  // hold the screen while it is read
  ScriptRun run(words);
  PtySession& s = run.session();
  ASSERT_TRUE(s.wait_idle());
  wait_for_glyph_phase(s, c.cells);
  EXPECT_EQ(s.cursor(), c.cursor) << s.screen_text();
  pty_testing::expect_screen(s, only(c.cells));
  for (const auto& [y, text] : c.rows) EXPECT_EQ(s.row(y), text) << "row " << y;
  // This compares the whole screen, unlike only(): an expected screen with no text in it, filled
  // with the one pair of colours.
  if (c.blank_in) pty_testing::expect_screen(s, {{}, *c.blank_in});
  EXPECT_EQ(s.bells(), c.bells);
  EXPECT_EQ(run.log(), c.log);
  expect_blank_phase(s, c.cells);
  s.type("x");
  EXPECT_EQ(s.wait_exit(), ExitStatus::exited(0));
}

// Codes 7, 8, 10 and 13 act on the cursor or the bell, while others such as 9, 27 and 127 draw a
// glyph. Just the low byte counts: 321 is 256 + 65 and gives A. Writing in column 80 moves on at
// once, so B at 80,24 leaves the cursor at 1,25 without a scroll, but C at 80,25 scrolls: it ends
// up at 80,24, "second" rises from row 2 to row 1, and the new row 25 takes the current attribute,
// 7 on 1.
INSTANTIATE_TEST_SUITE_P(
    Putch, ScriptTest,
    ::testing::Values(
        ScriptCase{.name = "CarriageReturnGoesToColumnOne",
                   .words = {"goto:10,3", "text:ab", "putch:13"},
                   .cursor = {1, 3},
                   .rows = {{3, "         ab"}}},
        ScriptCase{.name = "LineFeedKeepsTheColumn",
                   .words = {"goto:10,3", "putch:10"},
                   .cursor = {10, 4}},
        ScriptCase{.name = "BackspaceMovesLeftErasingNothing",
                   .words = {"goto:10,3", "text:ab", "putch:8"},
                   .cursor = {11, 3},
                   .cells = {CellCheck(11, 3, U'b', 7, 0)}},
        ScriptCase{.name = "BackspaceStaysInColumnOne",
                   .words = {"goto:1,3", "text:a", "putch:13", "putch:8"},
                   .cursor = {1, 3},
                   .cells = {CellCheck(1, 3, U'a', 7, 0)}},
        ScriptCase{.name = "BellWritesNoCell",
                   .words = {"clear", "goto:5,5", "color:14", "putch:7"},
                   .cursor = {5, 5},
                   .cells = {CellCheck(5, 5, U' ', 7, 0)},
                   .bells = 1},
        ScriptCase{.name = "OtherControlCodesAreGlyphs",
                   .words = {"goto:5,5", "color:14", "back:2", "putch:0", "putch:9", "putch:27",
                             "putch:127", "putch:321"},
                   .cursor = {10, 5},
                   .cells = {CellCheck(5, 5, U' ', 14, 2), CellCheck(6, 5, U'\u25CB', 14, 2),
                             CellCheck(7, 5, U'\u2190', 14, 2), CellCheck(8, 5, U'\u2302', 14, 2),
                             CellCheck(9, 5, U'A', 14, 2)}},
        ScriptCase{.name = "WrapsAfterColumn80",
                   .words = {"goto:80,3", "putch:65", "putch:66"},
                   .cursor = {2, 4},
                   .cells = {CellCheck(80, 3, U'A', 7, 0), CellCheck(1, 4, U'B', 7, 0)}},
        ScriptCase{.name = "LastColumnOfRow24DoesNotScroll",
                   .words = {"text:top", "goto:80,24", "putch:66"},
                   .cursor = {1, 25},
                   .cells = {CellCheck(80, 24, U'B', 7, 0)},
                   .rows = {{1, "top"}, {25, ""}}},
        ScriptCase{
            .name = "LastCellScrollsUpWithABlankRowInTheCurrentAttribute",
            .words = {"text:top", "goto:1,2", "text:second", "back:1", "goto:80,25", "putch:67"},
            .cursor = {1, 25},
            .cells = {CellCheck(80, 24, U'C', 7, 1), CellCheck(1, 25, U' ', 7, 1),
                      CellCheck(80, 25, U' ', 7, 1), CellCheck(1, 2, U' ', 7, 0)},
            .rows = {{1, "second"}, {25, ""}}},
        ScriptCase{.name = "LineFeedOnRow25Scrolls",
                   .words = {"goto:1,2", "text:second", "back:4", "goto:3,25", "putch:10"},
                   .cursor = {3, 25},
                   .cells = {CellCheck(3, 25, U' ', 7, 4)},
                   .rows = {{1, "second"}, {2, ""}}}),
    pty_testing::case_name);

// A text colour uses bits 0 to 3 for the foreground and bit 7 for blink; bits 4 to 6 are dropped.
// So 142 is 128 + 14, blinking 14, and 127 is a steady 15 that leaves background 4 alone. A
// background keeps three bits: 9 gives 1, 13 gives 5 and 8 gives 0, without setting blink.
INSTANTIATE_TEST_SUITE_P(
    Colours, ScriptTest,
    ::testing::Values(
        ScriptCase{.name = "Colour138IsBlinkingLightGreen",
                   .words = {"color:138", "putch:65"},
                   .cursor = {2, 1},
                   .cells = {CellCheck(1, 1, U'A', 10, 0, true)}},
        ScriptCase{.name = "TextColorKeepsTheBackground",
                   .words = {"back:2", "color:142", "putch:65"},
                   .cursor = {2, 1},
                   .cells = {CellCheck(1, 1, U'A', 14, 2, true)}},
        ScriptCase{.name = "TextColorIgnoresBackgroundBits",
                   .words = {"back:4", "color:127", "putch:65"},
                   .cursor = {2, 1},
                   .cells = {CellCheck(1, 1, U'A', 15, 4)}},
        ScriptCase{.name = "TextBackgroundTakesTheLowThreeBits",
                   .words = {"back:9", "putch:65", "back:13", "putch:66", "back:8", "putch:67"},
                   .cursor = {4, 1},
                   .cells = {CellCheck(1, 1, U'A', 7, 1), CellCheck(2, 1, U'B', 7, 5),
                             CellCheck(3, 1, U'C', 7, 0)}},
        ScriptCase{.name = "TextBackgroundKeepsForegroundAndBlink",
                   .words = {"color:138", "back:3", "putch:65"},
                   .cursor = {2, 1},
                   .cells = {CellCheck(1, 1, U'A', 10, 3, true)}},
        ScriptCase{.name = "ChangesAffectLaterWritesOnly",
                   .words = {"putch:65", "color:12", "back:1", "putch:66"},
                   .cursor = {3, 1},
                   .cells = {CellCheck(1, 1, U'A', 7, 0), CellCheck(2, 1, U'B', 12, 1)}},
        ScriptCase{.name = "ClearFillsWithTheCurrentAttributeAndHomesTheCursor",
                   .words = {"text:old", "color:14", "back:4", "goto:9,9", "clear"},
                   .cursor = {1, 1},
                   .blank_in = pty_testing::Colours{14, 4}},
        ScriptCase{.name = "Background8ThenClearIsBlack",
                   .words = {"back:1", "clear", "back:8", "clear"},
                   .cursor = {1, 1},
                   .blank_in = pty_testing::Colours{7, 0}}),
    pty_testing::case_name);

// A position outside columns 1 to 80 or rows 1 to 25 is dropped whole, not clamped to the edge.
// After six such moves the cursor is still at 10,5, so the A lands there and the cursor ends at
// 11,5.
INSTANTIATE_TEST_SUITE_P(
    Goto, ScriptTest,
    ::testing::Values(
        ScriptCase{.name = "OutsideTheScreenIsIgnored",
                   .words = {"goto:10,5", "goto:0,5", "goto:81,5", "goto:10,0", "goto:10,26",
                             "goto:-1,-1", "goto:70000,3", "putch:65"},
                   .cursor = {11, 5},
                   .cells = {CellCheck(10, 5, U'A', 7, 0)}},
        ScriptCase{.name = "ReachesTheLastCell", .words = {"goto:80,25"}, .cursor = {80, 25}}),
    pty_testing::case_name);

// Unlike putch and text, print keeps the colours already in the cell: "ho" falls on cells of 12 on
// 4 and "la" on 14 on 1. Tab stops are 8 columns apart and a tab writes blanks: from column 3 the
// first fills 3 to 8 and the second 9 to 16, wiping the j in column 10, and the cursor ends at 17.
// A newline on row 25 fills the new row from the cell under the cursor, background 3, not from the
// current background 0.
INSTANTIATE_TEST_SUITE_P(
    Print, ScriptTest,
    ::testing::Values(
        ScriptCase{.name = "KeepsEachCellsColours",
                   .words = {"back:1", "color:14", "clear", "color:12", "back:4", "goto:1,3",
                             "text:xy", "goto:1,3", "print:hola"},
                   .cursor = {5, 3},
                   .cells = {CellCheck(1, 3, U'h', 12, 4), CellCheck(2, 3, U'o', 12, 4),
                             CellCheck(3, 3, U'l', 14, 1), CellCheck(4, 3, U'a', 14, 1)}},
        ScriptCase{.name = "SignedDecimal",
                   .words = {"goto:5,2", "print:num:-123", "print:num:0", "print:num:32767"},
                   .cursor = {15, 2},
                   .rows = {{2, "    -123032767"}}},
        ScriptCase{.name = "TabBlanksToTheNextStopKeepingColours",
                   .words = {"back:2", "clear", "back:0", "goto:1,2", "text:abcdefghij", "back:5",
                             "goto:3,2", "print:tab", "print:tab"},
                   .cursor = {17, 2},
                   .cells = {CellCheck(3, 2, U' ', 7, 0), CellCheck(8, 2, U' ', 7, 0),
                             CellCheck(10, 2, U' ', 7, 0), CellCheck(11, 2, U' ', 7, 2),
                             CellCheck(16, 2, U' ', 7, 2)},
                   .rows = {{2, "ab"}}},
        ScriptCase{.name = "NewlineGoesToColumnOneOfTheNextRow",
                   .words = {"goto:5,3", "print:hola", "print:nl"},
                   .cursor = {1, 4},
                   .rows = {{3, "    hola"}}},
        ScriptCase{.name = "BellWritesNothing",
                   .words = {"clear", "color:14", "back:1", "goto:5,3", "print:bell"},
                   .cursor = {5, 3},
                   .cells = {CellCheck(5, 3, U' ', 7, 0)},
                   .bells = 1},
        ScriptCase{.name = "WrapsAfterColumn80",
                   .words = {"goto:78,3", "print:hola"},
                   .cursor = {2, 4},
                   .rows = {{3, std::string(77, ' ') + "hol"}, {4, "a"}}},
        ScriptCase{.name = "ScrollFillsWithTheColoursOfTheCellUnderTheCursor",
                   .words = {"back:3", "clear", "back:0", "goto:1,2", "text:second", "goto:5,25",
                             "print:nl"},
                   .cursor = {1, 25},
                   .cells = {CellCheck(1, 25, U' ', 7, 3), CellCheck(80, 25, U' ', 7, 3),
                             CellCheck(1, 1, U's', 7, 0)},
                   .rows = {{1, "second"}}},
        ScriptCase{.name = "StandardErrorWritesLikeStandardOutput",
                   .words = {"back:1", "clear", "back:0", "goto:2,2", "eprint:hola"},
                   .cursor = {6, 2},
                   .cells = {CellCheck(2, 2, U'h', 7, 1)},
                   .rows = {{2, " hola"}}}),
    pty_testing::case_name);

// gettext logs its cells row by row, so 20,5,22,6 gives six pairs, each with attribute 1e:
// background 1, foreground 14. puttext does not move the cursor: after the clear, Z still lands at
// 1,1. A rectangle that is reversed or leaves the screen returns 0 and keeps the saved cells:
// after six refused gettext calls, puttext:5,5,5,5 still writes the blinking Q saved at first,
// although the R has since replaced it on the screen.
INSTANTIATE_TEST_SUITE_P(
    Rectangles, ScriptTest,
    ::testing::Values(
        ScriptCase{.name = "PuttextWritesBackWhatGettextSaved",
                   .words = {"color:14", "back:1", "goto:20,5", "text:ABC", "goto:20,6", "text:DEF",
                             "gettext:20,5,22,6", "clear", "puttext:40,10,42,11", "putch:90"},
                   .cursor = {2, 1},
                   .cells = {CellCheck(40, 10, U'A', 14, 1), CellCheck(42, 10, U'C', 14, 1),
                             CellCheck(40, 11, U'D', 14, 1), CellCheck(42, 11, U'F', 14, 1),
                             CellCheck(20, 5, U' ', 14, 1), CellCheck(1, 1, U'Z', 14, 1)},
                   .rows = {{10, std::string(39, ' ') + "ABC"}, {11, std::string(39, ' ') + "DEF"}},
                   .log = {"gettext 1 41 1e 42 1e 43 1e 44 1e 45 1e 46 1e", "puttext 1"}},
        ScriptCase{
            .name = "BadRectanglesCopyNothing",
            .words = {"color:138", "text:Q", "color:7", "gettext:1,1,1,1", "goto:1,1", "text:R",
                      "gettext:5,1,4,1", "gettext:1,5,1,4", "gettext:0,1,1,1", "gettext:1,1,81,1",
                      "gettext:1,0,1,1", "gettext:1,1,1,26", "puttext:2,1,1,1", "puttext:1,1,1,26",
                      "puttext:80,25,81,25", "puttext:5,5,5,5", "gettext:80,25,80,25"},
            .cursor = {2, 1},
            .cells = {CellCheck(1, 1, U'R', 7, 0), CellCheck(5, 5, U'Q', 10, 0, true),
                      CellCheck(80, 25, U' ', 7, 0)},
            .rows = {{1, "R"}},
            .log = {"gettext 1 51 8a", "gettext 0", "gettext 0", "gettext 0", "gettext 0",
                    "gettext 0", "gettext 0", "puttext 0", "puttext 0", "puttext 0", "puttext 1",
                    "gettext 1 20 07"}}),
    pty_testing::case_name);

// ---- Keys --------------------------------------------------------------------------

struct KeyCase {
  const char* name;
  std::string typed;
  // One entry for each getch call, not for each key: a special key takes two calls, a 0 and then
  // its own code, so the Up arrow is {0, 72}.
  std::vector<int> codes;
  std::vector<std::string> env = {};
};

void PrintTo(const KeyCase& c, std::ostream* out) { *out << c.name; }

class KeyTest : public ::testing::TestWithParam<KeyCase> {};

// The script holds exactly as many getch words as codes expected, and ends by itself after the
// last. A key that gives too few codes leaves the program waiting, so wait_exit fails before the
// log is compared.
TEST_P(KeyTest, GetchCodes) {
  const KeyCase& c = GetParam();
  Options options;
  options.env = c.env;
  // The round brackets matter: they build a list of codes.size() copies of "getch".
  ScriptRun run(std::vector<std::string>(c.codes.size(), "getch"), options);
  PtySession& s = run.session();
  ASSERT_TRUE(s.wait_idle());
  s.type(c.typed);
  ASSERT_EQ(s.wait_exit(), ExitStatus::exited(0));
  std::vector<std::string> want;
  for (const int code : c.codes) want.push_back("getch " + std::to_string(code));
  EXPECT_EQ(run.log(), want);
  EXPECT_EQ(s.row(1), "") << "getch echoes nothing";
}

// The same bytes can mean different keys by locale: Esc and a minus give 0, 130 by default but 0,
// 53 in Spanish, where 130 belongs to the apostrophe. Both LC_ALL and LANG are tried. Esc before a
// key without an Alt code, such as the space, gives 27 and then that key. The two UTF-8 bytes c3
// b1 are one letter and give one code, 164. The z after Ctrl-C shows that the program goes on
// reading.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyTest,
    ::testing::Values(
        KeyCase{"Letter", "a", {97}}, KeyCase{"Enter", "\r", {13}},
        KeyCase{"BackspaceAs127", "\x7f", {8}}, KeyCase{"UpArrow", "\x1b[A", {0, 72}},
        KeyCase{"UpArrowApplicationMode", "\x1bOA", {0, 72}}, KeyCase{"F1", "\x1bOP", {0, 59}},
        KeyCase{"AltN", "\x1bn", {0, 49}}, KeyCase{"CtrlCIsAnOrdinaryKey", "\x03z", {3, 122}},
        KeyCase{"LoneEsc", "\x1b", {27}},
        KeyCase{"AltCommaAndPeriod", "\x1b,\x1b.", {0, 51, 0, 52}},
        KeyCase{"AltMinusOnAUsKeyboard", "\x1b-", {0, 130}},
        KeyCase{"AltMinusOnASpanishKeyboard", "\x1b-", {0, 53}, {"LC_ALL=es_ES.UTF-8"}},
        KeyCase{"AltApostropheOnASpanishKeyboard", "\x1b'", {0, 130}, {"LANG=es_ES.UTF-8"}},
        KeyCase{"EscThenAKeyWithoutAnAltCodeIsBothKeys", "\x1b ", {27, 32}},
        KeyCase{"Utf8LetterAsItsCodePage850Code", "\xc3\xb1", {164}}),
    pty_testing::case_name);

// A lone Esc waits for the rest of a sequence what is left of 50 ms from its arrival, and
// no more: "[A" typed well after it is two keys of their own, not the Up arrow.
TEST(ConsoleKeys, ALoneEscWaitsOnlyWhatIsLeftOfItsTimeout) {
  // If the three bytes were joined into the Up arrow, the codes would be 0, 72 and 122. The z
  // typed last lets the script reach its end in that case too, so the log comparison shows what
  // went wrong. Otherwise the z is left unread.
  ScriptRun run({"getch", "getch", "getch"});
  PtySession& s = run.session();
  ASSERT_TRUE(s.wait_idle());
  s.type("\x1b");
  ASSERT_TRUE(s.wait_idle());  // the Esc read: its wait has begun, or is over
  // Well over the 50 ms, so the wait for the rest of a sequence has run out before the bracket
  // arrives.
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  s.type("[Az");
  ASSERT_EQ(s.wait_exit(), ExitStatus::exited(0));
  EXPECT_EQ(run.log(), (std::vector<std::string>{"getch 27", "getch 91", "getch 65"}));
}

// ---- Line input --------------------------------------------------------------------

struct LineCase {
  // The log lines read "scanf", the number of values read, and the variable afterwards. A word
  // such as scanf:5 sets the variable to 5 beforehand, which shows whether a failed read left it
  // alone.
  const char* name;
  std::vector<std::string> words;
  std::vector<std::string> typed;  // each piece once the program waits for input again
  std::vector<std::string> log;
  std::optional<Position> cursor = {};  // none where the spot after Ctrl-Z is not defined
  std::vector<CellCheck> cells = {};
};

void PrintTo(const LineCase& c, std::ostream* out) { *out << c.name; }

class LineTest : public ::testing::TestWithParam<LineCase> {};

// Waiting for idle before each piece makes it arrive as input to a program that has dealt with the
// piece before. The added getch then holds the screen and the log still for the checks, and the x
// releases it.
TEST_P(LineTest, ScanfThroughTheKeyboard) {
  const LineCase& c = GetParam();
  std::vector<std::string> words = c.words;
  words.push_back("getch");
  ScriptRun run(words);
  PtySession& s = run.session();
  for (const std::string& piece : c.typed) {
    ASSERT_TRUE(s.wait_idle());
    s.type(piece);
  }
  ASSERT_TRUE(s.wait_idle());
  EXPECT_EQ(run.log(), c.log);
  // An absent position skips the cursor check; it does not stand for the top left corner.
  if (c.cursor) {
    EXPECT_EQ(s.cursor(), *c.cursor) << s.screen_text();
  }
  pty_testing::expect_screen(s, only(c.cells));
  s.type("x");
  EXPECT_EQ(s.wait_exit(), ExitStatus::exited(0));
}

// Typed "193", two backspaces and "2" leave "12", with the 2 in column 11 and column 12 blank
// again. For -40000 the low 16 bits are 65536 - 40000 = 25536. The rest of a line serves the next
// scanf without a new Enter, so "12 34" moves the cursor down one row for two reads, but getch
// passes over the pending 34 and takes the z, 122. Ctrl-Z gives -1 and keeps the variable, once
// the characters typed before it are used up.
INSTANTIATE_TEST_SUITE_P(
    Scanf, LineTest,
    ::testing::Values(
        LineCase{.name = "EchoKeepsCellColoursAndEnterGoesToTheNextRow",
                 .words = {"back:2", "clear", "back:0", "color:14", "goto:10,5", "scanf"},
                 .typed = {"12\r"},
                 .log = {"scanf 1 12"},
                 .cursor = Position{1, 6},
                 .cells = {CellCheck(10, 5, U'1', 7, 2), CellCheck(11, 5, U'2', 7, 2)}},
        LineCase{.name = "BackspaceRemovesTheLastCharacter",
                 .words = {"goto:10,5", "scanf"},
                 .typed = {"193\x7f\x7f", "2\r"},
                 .log = {"scanf 1 12"},
                 .cursor = Position{1, 6},
                 .cells = {CellCheck(11, 5, U'2', 7, 0), CellCheck(12, 5, U' ', 7, 0)}},
        LineCase{.name = "EnterAloneOnlyMovesDown",
                 .words = {"goto:10,5", "scanf"},
                 .typed = {"\r", "7\r"},
                 .log = {"scanf 1 7"},
                 .cursor = Position{1, 7},
                 .cells = {CellCheck(1, 6, U'7', 7, 0)}},
        LineCase{.name = "TwoNumbersOnOneLineServeTwoReads",
                 .words = {"scanf", "scanf"},
                 .typed = {"12 34\r"},
                 .log = {"scanf 1 12", "scanf 1 34"},
                 .cursor = Position{1, 2}},
        LineCase{.name = "NoDigitLeavesTheValue",
                 .words = {"scanf:5"},
                 .typed = {"ab\r"},
                 .log = {"scanf 0 5"},
                 .cursor = Position{1, 2}},
        LineCase{.name = "KeepsTheLow16Bits",
                 .words = {"scanf"},
                 .typed = {"-40000\r"},
                 .log = {"scanf 1 25536"},
                 .cursor = Position{1, 2}},
        LineCase{.name = "CtrlZEndsInputForEveryLaterRead",
                 .words = {"scanf:55", "scanf:56"},
                 .typed = {"\x1a"},
                 .log = {"scanf -1 55", "scanf -1 56"}},
        LineCase{.name = "CharactersBeforeCtrlZAreStillRead",
                 .words = {"scanf", "scanf:9"},
                 .typed = {"12\x1a"},
                 .log = {"scanf 1 12", "scanf -1 9"},
                 .cells = {CellCheck(1, 1, U'1', 7, 0), CellCheck(2, 1, U'2', 7, 0)}},
        LineCase{.name = "GetchTakesAFreshKeyNotThePendingLine",
                 .words = {"scanf", "getch"},
                 .typed = {"12 34\r", "z"},
                 .log = {"scanf 1 12", "getch 122"},
                 .cursor = Position{1, 2}}),
    pty_testing::case_name);

// ---- Leaving the terminal as it was --------------------------------------------------

struct ExitCase {
  const char* name;
  std::vector<std::string> words;
  std::string typed = "";
  int signal = 0;  // sent instead of typing when not 0
  // Exit codes and deaths by signal are different values here, so a program that caught SIGTERM
  // and called exit would not match killed_by(SIGTERM).
  ExitStatus status;
};

void PrintTo(const ExitCase& c, std::ostream* out) { *out << c.name; }

class ExitTest : public ::testing::TestWithParam<ExitCase> {};

// The same check of the handed-back terminal follows a return from main, an exit call and two
// deaths by signal. It comes after wait_exit because the program has to restore the terminal on
// its way out, whichever way that is.
TEST_P(ExitTest, TerminalModesAndAttributesRestored) {
  const ExitCase& c = GetParam();
  ScriptRun run(c.words);
  PtySession& s = run.session();
  ASSERT_TRUE(s.wait_idle());
  // With ISIG off the terminal driver turns Ctrl-C into a plain byte 3, not a signal. The SIGINT
  // expected in the line input case must therefore come from the program itself, while getch
  // returns the same byte as a key.
  EXPECT_EQ(s.modes().c_lflag & (ECHO | ICANON | ISIG), 0u) << "raw while the program runs";
  if (c.signal != 0) {
    s.send_signal(c.signal);
  } else {
    s.type(c.typed);
  }
  ASSERT_EQ(s.wait_exit(), c.status);
  pty_testing::expect_handed_back(s);
}

// Each script changes the colours before it ends, so the attributes have something to be restored
// from. In the Ctrl-C case a digit is typed first, which puts the interrupt in the middle of a
// line.
INSTANTIATE_TEST_SUITE_P(
    Exit, ExitTest,
    ::testing::Values(ExitCase{.name = "ReturnFromMain",
                               .words = {"color:138", "back:4", "putch:65", "getch"},
                               .typed = "x",
                               .status = ExitStatus::exited(0)},
                      ExitCase{.name = "ExitCall",
                               .words = {"back:2", "getch", "exit:5"},
                               .typed = "x",
                               .status = ExitStatus::exited(5)},
                      ExitCase{.name = "CtrlCInLineInputInterrupts",
                               .words = {"color:12", "back:1", "goto:5,5", "scanf"},
                               .typed = "1\x03",
                               .status = ExitStatus::killed_by(SIGINT)},
                      ExitCase{.name = "TerminatedWhileWaitingForAKey",
                               .words = {"color:14", "back:1", "getch"},
                               .signal = SIGTERM,
                               .status = ExitStatus::killed_by(SIGTERM)}),
    pty_testing::case_name);

// ---- Colours on the wire -----------------------------------------------------------

TEST(ConsoleColours, TrueColourOnlyWhereTheTerminalAnnouncesIt) {
  // rgb says whether the colours must reach the terminal as RGB values or as palette numbers.
  struct Case {
    std::vector<std::string> env;
    bool rgb;
  };
  const Case cases[] = {{{}, false}, {{"COLORTERM=truecolor"}, true}, {{"COLORTERM=24bit"}, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env.empty() ? "no COLORTERM" : c.env[0]);
    Options options;
    options.env = c.env;
    // Each colour is tried as foreground or background: 6 in both roles at once, then a bright
    // foreground, 9, on background 3.
    ScriptRun run({"color:6", "back:6", "putch:65", "color:9", "back:3", "putch:66", "getch"},
                  options);
    PtySession& s = run.session();
    ASSERT_TRUE(s.wait_idle());
    const Cell brown = s.cell(1, 1);
    EXPECT_EQ(brown.fg, 6);
    EXPECT_EQ(brown.bg, 6);
    // The colour numbers above are the same in either form, so they cannot tell how the colour was
    // sent; these flags can.
    EXPECT_EQ(brown.fg_is_rgb, c.rgb);
    EXPECT_EQ(brown.bg_is_rgb, c.rgb);
    const Cell blue = s.cell(2, 1);
    EXPECT_EQ(blue.fg, 9);
    EXPECT_EQ(blue.bg, 3);
    if (c.rgb) {
      // Colour 6 is the odd one of the PC palette: brown, 0xAA5500, with half the green of the
      // 0xAAAA00 that the pattern of the other dark colours would give.
      EXPECT_EQ(brown.fg_rgb, 0xAA5500u);
      EXPECT_EQ(brown.bg_rgb, 0xAA5500u);
      EXPECT_EQ(blue.fg_rgb, 0x5555FFu);
      EXPECT_EQ(blue.bg_rgb, 0x00AAAAu);
    }
    s.type("x");
    EXPECT_EQ(s.wait_exit(), ExitStatus::exited(0));
  }
}

// ---- Output gathered -------------------------------------------------------------------

// The program's write calls so far (what /proc counts for it).
long writes_of(pid_t pid) {
  // The result is -1 when the file cannot be opened or has no such line. The caller's lower bounds
  // then fail: -1 is less than 1, and the difference of two such results is 0.
  std::FILE* io = std::fopen(("/proc/" + std::to_string(pid) + "/io").c_str(), "r");
  if (io == nullptr) return -1;
  long writes = -1;
  char line[128];
  while (std::fgets(line, sizeof line, io) != nullptr) {
    // The label has to match before the number is converted, so the neighbouring "syscr:" line
    // gives 0 and leaves the count untouched.
    if (std::sscanf(line, "syscw: %ld", &writes) == 1) break;
  }
  std::fclose(io);
  return writes;
}

// Everything a key makes the program draw (an echo, a cleared screen and its texts, a
// cursor moved to the next input) reaches the terminal in one write as it waits again.
// A second write comes only if the machine held the program back for more than 10 ms
// in the middle of it.
TEST(ConsoleOutput, WhatTheProgramDrawsBeforeItWaitsGoesInOneWrite) {
  PtySession s(PROGRAM_DIR "/calculadora");
  ASSERT_TRUE(s.wait_idle());
  // The count covers the whole life of the process up to its first wait. From here on the test
  // looks at differences between one wait and the next.
  const long at_the_menu = writes_of(s.pid());
  EXPECT_GE(at_the_menu, 1);
  EXPECT_LE(at_the_menu, 2) << "the menu: a clear, seven texts, the echo's place";
  long before = at_the_menu;
  for (const char* key : {"1", "1", "2", "\r"}) {
    s.type(key);
    // The count is taken once the program waits again; read earlier, it could miss the write that
    // this key causes and charge it to the next key.
    ASSERT_TRUE(s.wait_idle());
    const long now = writes_of(s.pid());
    EXPECT_GE(now - before, 1) << "after " << pty_testing::escape_bytes(key);
    EXPECT_LE(now - before, 2) << "after " << pty_testing::escape_bytes(key);
    before = now;
  }
  // No writes are counted from here on, so the remaining input goes in one piece and just brings
  // the program to its end.
  s.type("3\r x6");
  EXPECT_EQ(s.wait_exit(), ExitStatus::exited(0));
}

// A program that works without waiting still shows what it drew once the oldest change
// has waited 10 ms, not only when it waits: "A" shows while the program is still busy
// writing one cell over and over (some two million times), before the "B" it writes
// after. A build that holds the gathering clock has no such bound.
TEST(ConsoleOutput, WhatABusyProgramDrawsShowsBeforeItWaits) {
#ifdef PANTALLA_HELD_CLOCK
  GTEST_SKIP() << "the gathering clock is held";
#endif
  // The arguments take some 5 MB: the kernel allows a quarter of the stack limit.
  rlimit stack{};
  // The new program inherits its limits, so the soft limit has to be raised before ScriptRun
  // starts it. It goes to 64 MB, or to the hard limit if that is lower; a quarter of 64 MB is 16
  // MB, enough for the arguments.
  getrlimit(RLIMIT_STACK, &stack);
  const rlimit before = stack;
  stack.rlim_cur = std::min<rlim_t>(stack.rlim_max, rlim_t{64} << 20);
  setrlimit(RLIMIT_STACK, &stack);
  std::string same_cell = "text:";
  // The carriage return brings the cursor back to column 1 after each A, so the text neither wraps
  // nor scrolls row 25. One word is 5 + 2 × 60000 = 120005 bytes, under the 131072 that Linux
  // allows a single argument with 4 KB pages; hence 40 words of this size and not one long one.
  for (int i = 0; i < 60000; ++i) same_cell += "A\r";
  std::vector<std::string> words = {"goto:1,25", "text:A"};
  words.insert(words.end(), 40, same_cell);
  words.insert(words.end(), {"goto:1,24", "text:B", "getch"});
  ScriptRun run(words);
  // The program has its own copy of the limit by now, so the test process can go back to its
  // former one.
  setrlimit(RLIMIT_STACK, &before);
  PtySession& s = run.session();
  ASSERT_TRUE(s.wait_for_text(1, 25, "A"));
  // An empty row 24 proves that the A was shown while the busy stretch was still running: had the
  // output been kept until the getch, A and B would have arrived together.
  EXPECT_EQ(s.row(24), "") << "nothing was shown before the program waited";
  ASSERT_TRUE(s.wait_for_text(1, 24, "B"));
  s.type("x");
  EXPECT_EQ(s.wait_exit(), ExitStatus::exited(0));
}

// ---- Standard streams redirected ---------------------------------------------------

TEST(ConsoleRedirected, StandardOutputGoesToTheFileAndNotTheScreen) {
  // Declared before the run, so the file outlives the program that writes to it.
  const pty_testing::ScratchFile out("out");
  Options options;
  options.stdout_path = out.path();
  ScriptRun run(
      {"goto:5,5", "putch:65", "print:hola", "print:nl", "print:num:-7", "eprint:hola", "getch"},
      options);
  PtySession& s = run.session();
  ASSERT_TRUE(s.wait_idle());
  // putch still draws on the terminal, in column 5, and the eprint text follows it directly in
  // columns 6 to 9. Had the redirected text or its newline moved the console cursor, the second
  // "hola" would stand elsewhere.
  EXPECT_EQ(s.row(5), "    Ahola") << "standard error is still the console";
  EXPECT_EQ(s.cursor(), (Position{10, 5}));
  // The program is still waiting in getch here, so its standard output must have been flushed to
  // the file before the wait, not just at exit.
  EXPECT_EQ(out.contents(), "hola\n-7");
  s.type("x");
  EXPECT_EQ(s.wait_exit(), ExitStatus::exited(0));
}

// Numbers are read across line ends: three reads take 12, 34 and -5, and the fourth meets the end
// of the file, returns -1 and keeps its 8. The end of the file does not end the keyboard: getch
// still gets the q, 113.
TEST(ConsoleRedirected, StandardInputFromAFileWhileKeysStillComeFromTheKeyboard) {
  const pty_testing::ScratchFile in("in");
  in.write("12 34\n-5\n");
  Options options;
  options.stdin_path = in.path();
  ScriptRun run({"goto:5,5", "scanf", "scanf", "scanf", "scanf:8", "getch"}, options);
  PtySession& s = run.session();
  ASSERT_TRUE(s.wait_idle());
  EXPECT_EQ(s.row(5), "") << "input from a file is not echoed";
  EXPECT_EQ(s.cursor(), (Position{5, 5}));
  s.type("q");
  EXPECT_EQ(s.wait_exit(), ExitStatus::exited(0));
  // Read after the exit, so unlike in the table tests the last getch has its line too.
  EXPECT_EQ(run.log(), (std::vector<std::string>{"scanf 1 12", "scanf 1 34", "scanf 1 -5",
                                                 "scanf -1 8", "getch 113"}));
}

// Without a controlling terminal there is no screen and no keyboard: the program says so
// in one line and ends at once, before touching anything.
TEST(ConsoleWithoutTerminal, SaysSoOnStandardErrorAndEndsWithStatus2) {
  // The pipe carries the program's standard error. The fork is done by hand because PtySession
  // would give the program the very terminal it must lack here.
  int errors[2];
  ASSERT_EQ(pipe(errors), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A freshly forked child does not lead a process group, so setsid can succeed. The new session
    // has no controlling terminal, and opening /dev/tty fails in it.
    setsid();  // no controlling terminal any more
    dup2(errors[1], STDERR_FILENO);
    std::freopen("/dev/null", "r", stdin);
    std::freopen("/dev/null", "w", stdout);
    execl(SCRIPT_PROGRAM, SCRIPT_PROGRAM, "clear", "getch", static_cast<char*>(nullptr));
    // Reached only if execl fails. Status 127 cannot be mistaken for the expected 2, and _exit
    // leaves without running the exit handlers copied from the test process.
    _exit(127);
  }
  // The parent must drop its own write end: while it stays open, read below never reports the end
  // of the pipe and the loop would hang.
  close(errors[1]);
  std::string message;
  char buffer[256];
  // Reading goes on until the child's end closes, and before waitpid, so the child cannot block on
  // a full pipe while the parent waits for it.
  for (ssize_t n; (n = read(errors[0], buffer, sizeof buffer)) > 0;) message.append(buffer, n);
  close(errors[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // The exit status has a meaning only for a normal exit, so a death by signal stops the test
  // here.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
  // The whole of standard error is compared, so a second line or any other output before the end
  // fails too.
  EXPECT_EQ(message, "Este programa necesita un terminal (/dev/tty) y no lo tiene.\n");
}

}  // namespace
