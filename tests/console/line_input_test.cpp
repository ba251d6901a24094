/*
 * Exercises the route from a typed or piped line to a 16-bit number: a line source fills a
 * PendingInput, and read_number consumes bytes from it, asking the source for another line when it
 * needs one. Scripted lines and scripted stream chunks take the place of the keyboard and a pipe.
 * The pending input and the variable v live across the reads of one case, so an expected row
 * depends on what the rows before it left behind. The line editor is driven separately with key
 * codes and a cursor column, and the last test joins its finished line to the number reader.
 */
#include "console/line_input.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "console/keys.h"
#include "tests/support/case_name.h"

namespace console {
namespace {

// The span borrows the string's storage, so it must not be used once the string is gone; a
// temporary argument lasts to the end of the full expression. The explicit size keeps NUL bytes
// inside the text.
std::span<const std::uint8_t> bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Consumes what it returns: peek looks at the front byte and take removes it, so a second drain
// would give an empty string.
std::string drain(PendingInput& in) {
  std::string out;
  while (!in.empty()) {
    out.push_back(static_cast<char>(in.peek()));
    in.take();
  }
  return out;
}

// Serves scripted lines. A line written with a trailing "\n" ended with Enter; one without
// it ended with Ctrl-Z, so input ends with it, as the console does. Past the script, input
// ends.
class ScriptedLines : public LineSource {
 public:
  explicit ScriptedLines(std::vector<std::string> lines) : lines_(std::move(lines)) {}

  // The entry "12x\n" is handed over as "12x" with its line ended, and "42" as "42" with the end
  // marked behind it. Once the script is used up, a request marks the end if nothing has marked it
  // yet; otherwise it fails the test.
  void read_line(PendingInput& in) override {
    ++asked;
    if (next_ == lines_.size()) {
      if (in.at_end()) {
        // A reader that ignores the end would ask forever: fail, and give it a line.
        ADD_FAILURE() << "a line was asked for after end of input";
        // A complete line holding 0 lets a read that is still looking for a number finish, so the
        // failure gets reported instead of the test hanging.
        in.set_line(bytes("0"), true);
        return;
      }
      in.mark_end();
      return;
    }
    std::string line = lines_[next_++];
    // The entry "\n" becomes an empty line that did end. The empty check must come first, since
    // back() on an empty string is undefined.
    const bool newline = !line.empty() && line.back() == '\n';
    if (newline) line.pop_back();
    in.set_line(bytes(line), newline);
    // The bytes stay pending although the end is marked: in the case "42" the first read gives 42
    // and the next gives -1, still with one request.
    if (!newline) in.mark_end();
  }

  int asked = 0;

 private:
  std::vector<std::string> lines_;
  std::size_t next_ = 0;
};

// ---------------------------------------------------------------- pending input

TEST(PendingInput, SetLineAddsTheLineFeedOnlyWhenTheLineEnded) {
  PendingInput in;
  in.set_line(bytes("ab"), true);
  EXPECT_EQ(drain(in), "ab\n");
  in.set_line(bytes("cd"), false);
  EXPECT_EQ(drain(in), "cd");
}

TEST(PendingInput, SetLineReplacesWhatWasPending) {
  PendingInput in;
  in.set_line(bytes("first line"), true);
  // Takes the 'f' first, so the replacement is checked on a line that is already partly read.
  in.take();
  in.set_line(bytes("x"), true);
  EXPECT_EQ(drain(in), "x\n");
}

TEST(PendingInput, SetLineKeepsAtMostTheLineMaximumAndStillEndsTheLine) {
  PendingInput in;
  // The 20 characters past the maximum are dropped, yet the line feed is still added after the
  // last one kept, so up to kLineMax + 1 bytes can be pending.
  const std::string longer(kLineMax + 20, 'z');
  in.set_line(bytes(longer), true);
  EXPECT_EQ(drain(in), std::string(kLineMax, 'z') + "\n");
}

TEST(PendingInput, DiscardLineDropsOnlyWhatIsLeft) {
  PendingInput in;
  in.set_line(bytes("12x"), true);
  in.take();
  // With '1' taken, "2x" and the line feed are left; all three go, and the end of input must not
  // be marked by it.
  in.discard_line();
  EXPECT_TRUE(in.empty());
  EXPECT_FALSE(in.at_end());
}

// ---------------------------------------------------------------- number reader

struct Read {
  // 1 when a number was read, 0 when something else was met and the rest of its line dropped, -1
  // at the end of input. With 0 and -1, v keeps its earlier value.
  int result;
  std::int16_t v;  // what v holds after the read
  int asked;       // lines asked for so far
};

struct ReadCase {
  const char* name;
  std::vector<std::string> lines;
  std::vector<Read> reads;
};
// GoogleTest finds this overload by argument-dependent lookup and prints the case's name instead
// of the raw bytes of the struct.
void PrintTo(const ReadCase& c, std::ostream* out) { *out << c.name; }

// A start value that none of the tables expects as a number read, so a read that wrongly stores
// something on failure is noticed.
constexpr std::int16_t kUntouched = 777;

class NumberReads : public testing::TestWithParam<ReadCase> {};

// For "12x\n", "5\n" the first read stops at x with 12, the second meets x, returns 0 and drops
// the line with v still 12, and the third asks for line two and gives 5. The request count shows
// whether a read used the pending bytes or needed a new line.
TEST_P(NumberReads, GiveResultsValuesAndLineRequestsInTurn) {
  const ReadCase& c = GetParam();
  ScriptedLines source(c.lines);
  PendingInput in;
  std::int16_t v = kUntouched;
  for (std::size_t i = 0; i < c.reads.size(); ++i) {
    SCOPED_TRACE("read " + std::to_string(i + 1));
    const int result = read_number(in, source, v);
    EXPECT_EQ(result, c.reads[i].result);
    EXPECT_EQ(v, c.reads[i].v);
    EXPECT_EQ(source.asked, c.reads[i].asked);
  }
}

// Numbers beyond 32 bits are still results: their digits are consumed whole and give -1, or 0
// after a minus. A sign without digits gives 0 at a line end but -1 at the end of input. In
// EndAfterEmptyLines the count is 3 because the request that finds the end counts too, and the
// second read must not ask again.
INSTANTIATE_TEST_SUITE_P(
    Sequences, NumberReads,
    testing::Values(
        ReadCase{"TwoOnOneLine", {"12 34\n"}, {{1, 12, 1}, {1, 34, 1}}},
        ReadCase{"LetterAfterNumberIsDroppedWithItsLine",
                 {"12x\n", "5\n"},
                 {{1, 12, 1}, {0, 12, 1}, {1, 5, 2}}},
        ReadCase{"LetterFirst", {"x9\n", "5\n"}, {{0, kUntouched, 1}, {1, 5, 2}}},
        ReadCase{"SignThenLineEnd", {"-\n", "8\n"}, {{0, kUntouched, 1}, {1, 8, 2}}},
        ReadCase{"SignThenBlankDropsTheLine", {"- 5\n", "6\n"}, {{0, kUntouched, 1}, {1, 6, 2}}},
        ReadCase{"PlusThenLetter", {"+a\n", "6\n"}, {{0, kUntouched, 1}, {1, 6, 2}}},
        ReadCase{"OversizedIsConsumedWhole", {"99999999999\n", "3\n"}, {{1, -1, 1}, {1, 3, 2}}},
        ReadCase{"OversizedThenAnotherOnTheLine", {"99999999999 4\n"}, {{1, -1, 1}, {1, 4, 1}}},
        ReadCase{"OneBeyondThirtyTwoBits", {"4294967296\n", "3\n"}, {{1, -1, 1}, {1, 3, 2}}},
        ReadCase{"OversizedNegative", {"-99999999999\n"}, {{1, 0, 1}}},
        ReadCase{"LargestThirtyTwoBitNumber", {"4294967295\n"}, {{1, -1, 1}}},
        ReadCase{"EmptyLinesAndBlanksAreSkipped", {"\n", "\n", "  7\n"}, {{1, 7, 3}}},
        ReadCase{"TabsAreSkipped", {"\t \t9\n"}, {{1, 9, 1}}},
        ReadCase{"ExplicitPlus", {"+5\n"}, {{1, 5, 1}}},
        ReadCase{"EndAfterDigits", {"42"}, {{1, 42, 1}, {-1, 42, 1}, {-1, 42, 1}}},
        ReadCase{"EndAtOnce", {}, {{-1, kUntouched, 1}, {-1, kUntouched, 1}}},
        ReadCase{"EndAfterEmptyLines", {"\n", "  \n"}, {{-1, kUntouched, 3}, {-1, kUntouched, 3}}},
        ReadCase{"LetterThenEnd", {"x"}, {{0, kUntouched, 1}, {-1, kUntouched, 1}}},
        ReadCase{"SignThenEnd", {"-"}, {{-1, kUntouched, 1}, {-1, kUntouched, 1}}},
        ReadCase{"LineFeedAfterNumberIsSkippedNextTime", {"1\n", "2\n"}, {{1, 1, 1}, {1, 2, 2}}}),
    pty_testing::case_name);

// ---------------------------------------------------------------- stream lines

// A stream that hands out its bytes in the chunks given, as reads of a pipe would.
struct Chunks {
  // No chunk may be empty: read would return 0 for it, which is also how it reports the end.
  std::vector<std::string> chunks;
  std::size_t next = 0;

  static std::size_t read(void* context, std::uint8_t* buffer, std::size_t room) {
    auto& self = *static_cast<Chunks*>(context);
    if (self.next == self.chunks.size()) return 0;
    // A reference, because the bytes handed out are erased from the chunk. When the buffer is
    // smaller than the chunk, the rest stays for the next call, and next moves on once the chunk
    // is used up.
    std::string& chunk = self.chunks[self.next];
    const std::size_t n = std::min(room, chunk.size());
    std::copy_n(chunk.begin(), n, buffer);
    chunk.erase(0, n);
    if (chunk.empty()) ++self.next;
    return n;
  }
};

struct StreamCase {
  const char* name;
  std::vector<std::string> chunks;
  std::vector<std::pair<int, std::int16_t>> reads;  // result and v of each read in turn
};
void PrintTo(const StreamCase& c, std::ostream* out) { *out << c.name; }

class StreamReads : public testing::TestWithParam<StreamCase> {};

TEST_P(StreamReads, GiveTheNumbersOfTheWholeLines) {
  const StreamCase& c = GetParam();
  // A copy of the chunks, since reading erases them and the parameter is const. It is declared
  // before the source, which holds a pointer to it, and so outlives it.
  Chunks stream{c.chunks};
  StreamLines source(&Chunks::read, &stream);
  PendingInput in;
  std::int16_t v = kUntouched;
  for (std::size_t i = 0; i < c.reads.size(); ++i) {
    SCOPED_TRACE("read " + std::to_string(i + 1));
    EXPECT_EQ(read_number(in, source, v), c.reads[i].first);
    EXPECT_EQ(v, c.reads[i].second);
  }
}

const std::string kBlanks300(300, ' ');

// A carriage return vanishes when a line feed follows, even one arriving in a later chunk;
// elsewhere it is a character that ends a number and makes the next read give 0. In
// ANumberAcrossTwoPieces the first kLineMax bytes end after "12", so the digits must be joined
// across that boundary. The literals after the NUL and \xc3 are split because the following 5
// would otherwise become part of the escape.
INSTANTIATE_TEST_SUITE_P(
    Sequences, StreamReads,
    testing::Values(
        StreamCase{"WindowsLineEnds", {"12\r\n30\r\n"}, {{1, 12}, {1, 30}, {-1, 30}}},
        StreamCase{"CarriageReturnAndLineFeedInTwoReads",
                   {"12\r", "\n30\r", "\n"},
                   {{1, 12}, {1, 30}, {-1, 30}}},
        StreamCase{
            "ALoneCarriageReturnIsACharacter", {"12\r5\n", "6\n"}, {{1, 12}, {0, 12}, {1, 6}}},
        StreamCase{"ACarriageReturnAtTheEndIsACharacter", {"7\r"}, {{1, 7}, {0, 7}, {-1, 7}}},
        StreamCase{
            "ALineLongerThanAnEditedOneLosesNothing", {kBlanks300 + "12 30\n"}, {{1, 12}, {1, 30}}},
        StreamCase{"ANumberAcrossTwoPieces",
                   {std::string(kLineMax - 2, ' ') + "12345\n"},
                   {{1, 12345}, {-1, 12345}}},
        StreamCase{"AHundredAndThirtyDigitsThenAnotherNumber",
                   {std::string(130, '1') + " 5\n7\n"},
                   {{1, -1}, {1, 5}, {1, 7}}},
        StreamCase{"NulIsACharacterNotANumber",
                   {std::string("\0"
                                "5\n6\n",
                                5)},
                   {{0, kUntouched}, {1, 6}}},
        StreamCase{"InvalidUtf8IsACharacterNotANumber",
                   {"\xff\xc3"
                    "5\n6\n"},
                   {{0, kUntouched}, {1, 6}}},
        StreamCase{"TheRestOfALongLineIsDroppedWhole",
                   {"x" + std::string(5000, '7') + "\n", "8\n"},
                   {{0, kUntouched}, {1, 8}}},
        StreamCase{"AMegabyteWithoutALineEndThenTheEnd",
                   {std::string(1 << 20, '\0')},
                   {{0, kUntouched}, {-1, kUntouched}}}),
    pty_testing::case_name);

struct ValueCase {
  const char* typed;
  std::int16_t stored;
};
void PrintTo(const ValueCase& c, std::ostream* out) { *out << '"' << c.typed << '"'; }

class NumberValues : public testing::TestWithParam<ValueCase> {};

// The low 16 bits are read as signed: 70000 - 65536 = 4464 and 40000 - 65536 = -25536. A minus
// negates within the same 16 bits, so -65535 gives 1 and -32768 stays itself.
TEST_P(NumberValues, KeepTheLowSixteenBitsNegatedAfterAMinus) {
  ScriptedLines source({std::string(GetParam().typed) + "\n"});
  PendingInput in;
  std::int16_t v = kUntouched;
  EXPECT_EQ(read_number(in, source, v), 1);
  EXPECT_EQ(v, GetParam().stored);
}

INSTANTIATE_TEST_SUITE_P(Wrapping, NumberValues,
                         testing::Values(ValueCase{"0", 0}, ValueCase{"-0", 0},
                                         ValueCase{"32767", 32767}, ValueCase{"32768", -32768},
                                         ValueCase{"-32768", -32768}, ValueCase{"70000", 4464},
                                         ValueCase{"40000", -25536}, ValueCase{"-40000", 25536},
                                         ValueCase{"65536", 0}, ValueCase{"-65535", 1},
                                         ValueCase{"000123", 123}, ValueCase{"-4294967295", 1}));

TEST(NumberReader, LeavesTheCharacterAfterTheNumberPending) {
  ScriptedLines source({"12;x\n"});
  PendingInput in;
  std::int16_t v = 0;
  ASSERT_EQ(read_number(in, source, v), 1);
  // The reader stops at the first byte that is not a digit and does not consume it; the following
  // read is the one that would return 0 for it.
  EXPECT_EQ(drain(in), ";x\n");
}

TEST(NumberReader, FullLineOfDigitsGivesMinusOneAndLeavesOnlyTheLineFeed) {
  ScriptedLines source({std::string(kLineMax, '9') + "\n"});
  PendingInput in;
  std::int16_t v = 0;
  ASSERT_EQ(read_number(in, source, v), 1);
  EXPECT_EQ(v, -1);
  EXPECT_EQ(drain(in), "\n");
}

// ---------------------------------------------------------------- line editor

// Feeds keys as the console would, moving the column by what each effect echoes or erases.
struct EditorRun {
  LineEditor editor;
  // Columns count from 1. A test may set another start before typing, since the width of a tab
  // depends on it.
  int column = 1;
  std::vector<EditEffect> effects;

  EditorRun() { editor.start(); }

  // The editor is given the column before the key takes effect. A tab at column 7 echoes 2 columns
  // and moves to 9, and its erase moves back to 7; other actions leave the column alone.
  EditEffect feed(std::uint8_t key) {
    const EditEffect e = editor.feed(key, column);
    if (e.action == EditAction::echo) column += e.columns;
    if (e.action == EditAction::erase) column -= e.columns;
    effects.push_back(e);
    return e;
  }
  void type(const std::string& keys) {
    for (char k : keys) feed(static_cast<std::uint8_t>(k));
  }
  std::string line() const {
    std::string s;
    for (std::uint8_t c : editor.line()) s.push_back(static_cast<char>(c));
    return s;
  }
};

TEST(LineEditor, PrintableKeysAreTakenAndEchoed) {
  EditorRun run;
  for (std::uint8_t key : {std::uint8_t{' '}, std::uint8_t{'a'}, std::uint8_t{126},
                           std::uint8_t{128}, std::uint8_t{164}, std::uint8_t{255}}) {
    const EditEffect e = run.feed(key);
    EXPECT_EQ(e.action, EditAction::echo) << int{key};
    EXPECT_EQ(e.ch, key);
    EXPECT_EQ(e.columns, 1);
  }
  EXPECT_EQ(run.line(), std::string(" a~\x80\xA4\xFF"));
}

TEST(LineEditor, OtherControlCodesAreIgnored) {
  // Codes with a job of their own are absent from this list: 3, 4, 8, 9, 10, 13 and 26 act, and 0
  // opens a two-code key. 127 is ignored here and does not act as Backspace.
  for (int key : {1, 2, 5, 6, 7, 11, 12, 14, 25, 27, 28, 31, 127}) {
    EditorRun run;
    run.type("ab");
    const EditEffect e = run.feed(static_cast<std::uint8_t>(key));
    EXPECT_EQ(e.action, EditAction::none) << key;
    EXPECT_EQ(run.line(), "ab") << key;
  }
}

// A typed glyph on a control code (keys.h) is a character like any other: ♥ is not
// Ctrl-C, → not Ctrl-Z, ♪ not Enter, ◘ not Backspace, ○ not a tab.
TEST(LineEditor, TypedGlyphsOnControlCodesAreCharacters) {
  EditorRun run;
  run.column = 10;
  for (const int code : {3, 26, 13, 27, 8, 9, 10, 4, 0, 127}) {
    // Calls the editor directly because EditorRun::feed takes eight bits and would lose the
    // kTypedGlyph flag. The width of 1 tells glyph 9 from a real tab, which would fill 7 columns
    // from column 10 to 17.
    const EditEffect e = run.editor.feed(static_cast<std::uint16_t>(kTypedGlyph | code), 10);
    EXPECT_EQ(e.action, EditAction::echo) << code;
    EXPECT_EQ(e.ch, code);
    EXPECT_EQ(e.columns, 1) << code;
  }
  // The length is spelled out because the text holds a NUL, where a plain C string would end.
  EXPECT_EQ(run.line(), std::string("\x03\x1a\r\x1b\b\t\n\x04\0\x7f", 10));
  EXPECT_EQ(run.editor.feed(3, 20).action, EditAction::interrupt);
}

TEST(LineEditor, TabEchoesBlanksToTheNextTabStop) {
  // Stops are at columns 1, 9, 17 and so on, so the width is 8 - (column - 1) % 8: column 12 gives
  // 8 - 3 = 5 and column 80 gives 8 - 7 = 1.
  const struct {
    int column;
    int width;
  } cases[] = {{1, 8}, {2, 7}, {8, 1}, {9, 8}, {12, 5}, {73, 8}, {80, 1}};
  for (const auto& c : cases) {
    LineEditor editor;
    editor.start();
    const EditEffect e = editor.feed(9, c.column);
    EXPECT_EQ(e.action, EditAction::echo) << c.column;
    EXPECT_EQ(e.ch, 9);
    EXPECT_EQ(e.columns, c.width) << c.column;
    // The column after a tab does not reveal its width, since starts from 1 to 8 all end at 9; the
    // editor has to remember what it echoed.
    const EditEffect back = editor.feed(8, c.column + c.width);
    EXPECT_EQ(back.action, EditAction::erase) << c.column;
    EXPECT_EQ(back.columns, c.width) << c.column;
    EXPECT_TRUE(editor.line().empty());
  }
}

TEST(LineEditor, BackspaceTakesBackEachEchoInTurnThenNothing) {
  EditorRun run;
  run.column = 5;
  run.type("ab\tc");  // a at 5, b at 6, tab 7-8, c at 9
  EXPECT_EQ(run.column, 10);
  // Widths come back in reverse order of typing: c, the tab, b, a, taking the column from 10 to 9,
  // 7, 6 and 5.
  for (int width : {1, 2, 1, 1}) {
    const EditEffect e = run.feed(8);
    EXPECT_EQ(e.action, EditAction::erase);
    EXPECT_EQ(e.columns, width);
  }
  EXPECT_EQ(run.column, 5);
  EXPECT_EQ(run.feed(8).action, EditAction::none);
  EXPECT_TRUE(run.line().empty());
  run.type("z");
  EXPECT_EQ(run.line(), "z");
}

TEST(LineEditor, TakesAtMostTheLineMaximum) {
  EditorRun run;
  run.column = 1;
  for (std::size_t i = 0; i < kLineMax; ++i) {
    ASSERT_EQ(run.feed('x').action, EditAction::echo) << i;
  }
  // A full line refuses characters and tabs alike, but Backspace frees one place and Enter still
  // ends the line.
  EXPECT_EQ(run.feed('y').action, EditAction::none);
  EXPECT_EQ(run.feed(9).action, EditAction::none);
  EXPECT_EQ(run.line(), std::string(kLineMax, 'x'));
  EXPECT_EQ(run.feed(8).action, EditAction::erase);
  EXPECT_EQ(run.feed('y').action, EditAction::echo);
  EXPECT_EQ(run.feed(13).action, EditAction::done);
  EXPECT_EQ(run.line(), std::string(kLineMax - 1, 'x') + "y");
}

TEST(LineEditor, KeysThatEndTheLine) {
  const struct {
    std::uint8_t key;
    EditAction action;
  } cases[] = {{13, EditAction::done},
               {10, EditAction::done},
               {3, EditAction::interrupt},
               {26, EditAction::end_of_input},
               {4, EditAction::end_of_input}};
  for (const auto& c : cases) {
    EditorRun run;
    run.type("42");
    // The ending key is not stored, and the text typed before it survives even an interrupt or an
    // end of input.
    EXPECT_EQ(run.feed(c.key).action, c.action) << int{c.key};
    EXPECT_EQ(run.line(), "42") << int{c.key};
  }
}

TEST(LineEditor, TwoCodeKeysAreIgnoredWholly) {
  // Scan codes that would otherwise be taken: 72 'H' (Up), 13 (a key giving 0, 13),
  // 8, 3 and 26, and a 0 as scan code, which must not start another pair.
  for (int scan : {72, 13, 8, 3, 26, 0, 133}) {
    EditorRun run;
    run.type("a");
    // The 0 is remembered between calls: the next code is swallowed whatever it is, including 133,
    // which alone would be echoed, and the key after that is ordinary again.
    EXPECT_EQ(run.feed(0).action, EditAction::none) << scan;
    EXPECT_EQ(run.feed(static_cast<std::uint8_t>(scan)).action, EditAction::none) << scan;
    EXPECT_EQ(run.line(), "a") << scan;
    EXPECT_EQ(run.feed('b').action, EditAction::echo) << scan;
    EXPECT_EQ(run.line(), "ab") << scan;
  }
}

TEST(LineEditor, StartEmptiesTheLine) {
  EditorRun run;
  run.type("12");
  run.feed(13);
  run.editor.start();
  EXPECT_TRUE(run.editor.line().empty());
  run.type("3");
  EXPECT_EQ(run.line(), "3");
}

// The editor's line handed to pending input, then read as a number: the road of one
// operand from the keyboard.
TEST(LineEditor, EditedLineReadsAsNumber) {
  EditorRun run;
  run.type("1x");
  run.feed(8);
  run.type("5");
  ASSERT_EQ(run.feed(13).action, EditAction::done);
  PendingInput in;
  // The editor's line does not contain the Enter, so the caller passes true to have the line feed
  // added.
  in.set_line(run.editor.line(), true);
  // An empty script: had the reader needed another line, asked would be 1 instead of 0.
  ScriptedLines none({});
  std::int16_t v = 0;
  EXPECT_EQ(read_number(in, none, v), 1);
  EXPECT_EQ(v, 15);
  EXPECT_EQ(none.asked, 0);
}

}  // namespace
}  // namespace console
