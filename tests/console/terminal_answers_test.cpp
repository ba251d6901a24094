// The start-up answers told apart from keys: each answer kept and never a key, whenever it
// comes and however it is cut; every typed key still a key, in order.
#include "console/terminal_answers.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "tests/support/emulator.h"

namespace console {
namespace {

// Feeds terminal input byte by byte through an AnswerFilter, which keeps the terminal's answers
// and hands the rest to a KeyDecoder; the decoder fills a KeyQueue that is drained into a plain
// list of codes. Filter and decoder keep their state between arrivals, so a sequence may be cut at
// any byte. A pause is simulated by silence(), which settles what is still undecided, such as a
// lone Esc. Special keys show up as two codes, 0 and then a second one: Up is 0, 72.
struct Fed {
  AnswerFilter filter;
  KeyDecoder decoder;
  KeyQueue queue;
  std::vector<int> keys;

  // `pieces` arrive one after another without a pause; then silence.
  void arrive(std::string_view bytes) {
    for (const char c : bytes) filter.feed(static_cast<std::uint8_t>(c), decoder, queue);
    take();
  }
  void silence() {
    // The filter must let go first: an Esc it still holds has to reach the decoder before the
    // decoder's own timeout can turn it into a key.
    filter.release(decoder, queue);
    decoder.elapse(KeyDecoder::kEscTimeout, queue);
    take();
  }
  void take() {
    while (!queue.empty()) keys.push_back(code_of(queue.pop()));
  }
};

// The '?' after "ESC [" marks this as an answer and 'c' ends it; between them are twelve
// parameters, 64 to 28.
constexpr std::string_view kXtermDa1 = "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c";

TEST(AnswerFilter, KeysAroundAndBetweenAnswersComeInOrderAndAnswersAreNone) {
  struct Case {
    const char* name;
    std::vector<std::string> pieces;  // each arrives, then silence
    std::vector<int> keys;
  };
  const std::string da1(kXtermDa1);
  const Case cases[] = {
      {"a late DA1 at a menu runs no item", {da1}, {}},
      {"keys before, between and after", {"1" + da1 + "2\x1b[>41;379;0c3"}, {'1', '2', '3'}},
      {"a key sequence between answers", {"\x1b[>1;4000;26c\x1b[A" + da1}, {0, 72}},
      {"the version and setting reports",
       {"\x1bP>|XTerm(379)\x1b\\\x1bP1$r0;48:2::1:2:3m\x1b\\x"},
       {'x'}},
      {"a capability report", {"\x1bP0+r524742\x1b\\"}, {}},
      {"a cursor report in the private form", {"\x1b[?5;1R"}, {}},
      // The plain form is xterm's Ctrl+F3: never asked for, so a key.
      {"Ctrl+F3", {"\x1b[1;5R"}, {0, 96}},
      {"an answer in pieces", {"\x1b", "[", "?6", "4;1", "c", "z"}, {'z'}},
      {"a report in pieces", {"\x1bP", ">|kit", "ty(0.26.5)\x1b", "\\z"}, {'z'}},
      {"a lone Esc just before an answer", {"\x1b" + da1}, {27}},
      {"Esc alone", {"\x1b"}, {27}},
      {"Alt+P is typed, not a report", {"\x1bP"}, {0, 25}},
      {"Alt+P and what followed",
       {"\x1bPx\x1bP>x\x1bP1x"},
       {0, 25, 'x', 0, 25, '>', 'x', 0, 25, '1', 'x'}},
      {"ESC [ then its final in another piece", {"\x1b[", "B"}, {0, 80}},
      {"Esc inside a report ends it", {"\x1bP>|XTerm\x1b[A"}, {0, 72}},
      {"CAN inside a report ends it", {"\x1bP>|XTerm\x18q"}, {'q'}},
      {"a control breaks an answer and is a key", {"\x1b[?1;2\x01"}, {1}},
      {"Up and F1", {"\x1b[A\x1bOP"}, {0, 72, 0, 59}},
  };
  for (const Case& c : cases) {
    Fed fed;
    for (const std::string& piece : c.pieces) {
      fed.arrive(piece);
      // Only the last piece is followed by silence. A pause after the first piece of "an answer in
      // pieces" would release its Esc as a key. Comparing addresses finds the last piece even when
      // two have the same text.
      if (&piece != &c.pieces.back()) continue;
      fed.silence();
    }
    EXPECT_EQ(fed.keys, c.keys) << c.name;
  }
}

TEST(AnswerFilter, KeepsWhatTheAnswersSay) {
  Fed fed;
  fed.arrive("\x1bP>|XTerm(379)\x1b\\\x1b[>41;379;0c");
  fed.arrive(kXtermDa1);
  const TerminalAnswers& a = fed.filter.answers();
  EXPECT_EQ(a.version_text(), "XTerm(379)");
  ASSERT_TRUE(a.secondary);
  EXPECT_EQ(a.secondary_attributes, (std::array<std::uint16_t, 3>{41, 379, 0}));
  ASSERT_TRUE(a.primary);
  // Checked with ASSERT because the lines below index up to the twelfth parameter.
  ASSERT_EQ(a.primary_count, 12);
  EXPECT_EQ(a.primary_attributes[0], 64);
  EXPECT_EQ(a.primary_attributes[11], 28);

  Fed bare;
  // Answers may come nearly empty: without numbers, "ESC [ > c" still counts as received and its
  // first attribute reads 0.
  bare.arrive("\x1b[?6c\x1b[>c");
  EXPECT_TRUE(bare.filter.answers().primary);
  EXPECT_EQ(bare.filter.answers().primary_count, 1);
  EXPECT_EQ(bare.filter.answers().primary_attributes[0], 6);
  EXPECT_TRUE(bare.filter.answers().secondary);
  EXPECT_EQ(bare.filter.answers().secondary_attributes[0], 0);
}

TEST(AnswerFilter, EndlessAnswersCostTheirRoomAndNoKey) {
  Fed fed;
  fed.arrive("\x1bP>|" + std::string(100000, 'v') + "\x1b\\a");
  // The run of nines stops at 0xFFFF instead of wrapping round, and parameters past kParameters
  // are dropped. The sequence is still followed to its final 'c', so only the 'b' after it is a
  // key.
  fed.arrive("\x1b[?" + std::string(100000, '9') + ";" + std::string(50000, ';') + "1c" + "b");
  fed.arrive("\x1b[>" + std::string(100000, '?') + "c" + "c");
  EXPECT_EQ(fed.keys, (std::vector<int>{'a', 'b', 'c'}));
  const TerminalAnswers& a = fed.filter.answers();
  EXPECT_EQ(a.version_text(), std::string(TerminalAnswers::kTextRoom, 'v'));
  EXPECT_EQ(a.primary_count, TerminalAnswers::kParameters);
  EXPECT_EQ(a.primary_attributes[0], 0xFFFF);
}

TEST(AnswerFilter, HoldsOnlyWhatCouldStillBeAnAnswer) {
  Fed fed;
  fed.arrive("\x1b");
  EXPECT_TRUE(fed.filter.holding());
  // A bare Esc could still be a key, so it is held for release. With "[?" behind it, it can only
  // be an answer: the silence below yields no key, and ";2c" completes the answer afterwards.
  fed.arrive("[?1");
  EXPECT_FALSE(fed.filter.holding()) << "an answer begun is never released as keys";
  fed.silence();
  fed.arrive(";2c");
  EXPECT_TRUE(fed.filter.answers().primary);
  EXPECT_EQ(fed.keys, std::vector<int>{});
}

}  // namespace
}  // namespace console
