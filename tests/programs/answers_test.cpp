// The terminal's own answers at start: exact colours where the terminal draws them,
// whatever COLORTERM says, never where a multiplexer or the Linux console would not show
// them; and an answer is never a key, whenever and however it comes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/case_name.h"
#include "tests/support/hand_back.h"
#include "tests/support/pty_harness.h"
#include "tests/support/terminal_clients.h"

namespace {

using pty_testing::kStartQuery;
using pty_testing::Options;
using pty_testing::PtySession;

// What each terminal answered on these machines (xterm, kitty, VTE, rxvt-unicode, st,
// alacritty), or answers by its own code (tmux, GNU screen, the Linux console).
struct AnsweringTerminal {
  const char* name;
  std::vector<std::string> env;  // COLORTERM is unset unless set here
  std::string answers;           // to the start's query; empty: no answer at all
  bool direct;                   // the PC's exact colours in 24-bit colour
};
void PrintTo(const AnsweringTerminal& t, std::ostream* out) { *out << t.name; }

class AnswersOf : public ::testing::TestWithParam<AnsweringTerminal> {};

TEST_P(AnswersOf, DirectColourWhereTheTerminalDrawsIt) {
  const AnsweringTerminal& t = GetParam();
  Options options;
  options.env = t.env;
  options.emulator_answers = false;
  if (!t.answers.empty()) options.answers = {{std::string(kStartQuery), t.answers}};
  PtySession s(PROGRAM_DIR "/muestrario", {}, options);
  // Not idle: a terminal that answers nothing keeps the start waiting for a while.
  ASSERT_TRUE(s.wait_until([&] { return s.cell(1, 1).glyph == U'╔'; }, "the chart"));
  ASSERT_TRUE(s.wait_idle());
  const pty_testing::Cell blank = s.cell(2, 2), frame = s.cell(1, 1), brown = s.cell(3, 18);
  EXPECT_EQ(blank.bg_is_rgb, t.direct);
  if (t.direct) {
    EXPECT_EQ(blank.bg_rgb, 0x0000AAu);
    EXPECT_EQ(frame.fg_rgb, 0xFFFF55u);
    EXPECT_EQ(brown.fg_rgb, 0xAA5500u);
  } else {
    EXPECT_EQ(blank.bg, 1);
    EXPECT_EQ(brown.fg, 6);
  }
  s.type("  \r");
  ASSERT_TRUE(s.wait_exit());
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, AnswersOf,
    ::testing::Values(
        AnsweringTerminal{"Xterm379",
                          {"TERM=xterm"},
                          "\x1bP>|XTerm(379)\x1b\\\x1b[>41;379;0c"
                          "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c",
                          true},
        AnsweringTerminal{"Vte070", {}, "\x1b[>65;7006;1c\x1b[?65;1;9c", true},
        AnsweringTerminal{"Kitty",
                          {"TERM=xterm-kitty"},
                          "\x1bP>|kitty(0.26.5)\x1b\\\x1b[>1;4000;26c\x1b[?62;c",
                          true},
        AnsweringTerminal{
            "RxvtUnicode", {"TERM=rxvt-unicode-256color"}, "\x1b[>85;95;0c\x1b[?1;2c", true},
        AnsweringTerminal{"St", {"TERM=st-256color"}, "\x1b[?6c", true},
        AnsweringTerminal{"Alacritty", {"TERM=alacritty"}, "\x1b[>0;1700;1c\x1b[?6c", true},
        AnsweringTerminal{
            "Tmux", {"TERM=tmux-256color"}, "\x1bP>|tmux 3.3a\x1b\\\x1b[>84;0;0c\x1b[?1;2c", false},
        AnsweringTerminal{"TmuxWithColorterm",
                          {"TERM=tmux-256color", "COLORTERM=truecolor"},
                          "\x1bP>|tmux 3.3a\x1b\\\x1b[>84;0;0c\x1b[?1;2c",
                          true},
        AnsweringTerminal{"GnuScreen",
                          {"TERM=screen.xterm-256color", "COLORTERM=truecolor"},
                          "\x1b[>83;40900;0c\x1b[?1;2c",
                          false},
        AnsweringTerminal{"LinuxConsole", {"TERM=linux"}, "\x1b[?6c", false},
        AnsweringTerminal{"OnlyDa1", {}, "\x1b[?1;2c", false},
        AnsweringTerminal{"Nothing", {}, "", false}),
    pty_testing::case_name);

bool shows_menu(const PtySession& s) { return s.row(19).find("OPCION") != std::string::npos; }

// ---- The character set where no locale names one ---------------------------------

constexpr const char* kVteAnswers = "\x1b[>65;7006;1c\x1b[?65;1;9c";
constexpr const char* kTmuxAnswers = "\x1bP>|tmux 3.3a\x1b\\\x1b[>84;0;0c\x1b[?1;2c";

struct LocaleCase {
  const char* name;
  std::vector<std::string> env;  // LANG=C.UTF-8 is removed unless set here
  std::string answers;
  bool utf8;  // accents, frames and typed characters in UTF-8; else ASCII alone
};
void PrintTo(const LocaleCase& c, std::ostream* out) { *out << c.name; }

class NoLocale : public ::testing::TestWithParam<LocaleCase> {};

// calculadora's addition screen: its Ú drawn, nothing beyond ASCII sent otherwise, and a typed ñ
// echoed and read as the end of the number, in UTF-8 where the terminal is known to take it
// whatever the locale; where no answer tells, ASCII as the locale says.
TEST_P(NoLocale, Utf8WhereTheTerminalAlwaysTakesIt) {
  const LocaleCase& c = GetParam();
  Options options;
  options.env = {"LANG"};
  options.env.insert(options.env.end(), c.env.begin(), c.env.end());
  options.emulator_answers = false;
  if (!c.answers.empty()) options.answers = {{std::string(kStartQuery), c.answers}};
  PtySession s(PROGRAM_DIR "/calculadora", {}, options);
  ASSERT_TRUE(s.wait_until([&] { return shows_menu(s); }, "the menu"));
  s.type("1");
  ASSERT_TRUE(s.wait_until([&] { return s.row(7).find("DAME OTRO N") != std::string::npos; },
                           "the addition screen"));
  EXPECT_EQ(s.cell(21, 7).glyph, c.utf8 ? U'Ú' : U'U');
  const std::string& sent = s.raw();
  EXPECT_EQ(std::any_of(sent.begin(), sent.end(), [](char b) { return (b & 0x80) != 0; }), c.utf8);
  s.type(c.utf8 ? "12ñ\r" : "12\r30\r");
  EXPECT_TRUE(s.wait_for_text(30, 10, c.utf8 ? "LA SUMA ES 12" : "LA SUMA ES 42"));
  if (c.utf8) {
    EXPECT_EQ(s.cell(32, 5).glyph, U'ñ');
  }
  s.type("x6");
  ASSERT_TRUE(s.wait_exit());
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, NoLocale,
    ::testing::Values(LocaleCase{"VteUnset", {}, kVteAnswers, true},
                      LocaleCase{"VteC", {"LC_ALL=C"}, kVteAnswers, true},
                      LocaleCase{"KittyPosix",
                                 {"TERM=xterm-kitty", "LC_CTYPE=POSIX"},
                                 "\x1bP>|kitty(0.26.5)\x1b\\\x1b[>1;4000;26c\x1b[?62;c",
                                 true},
                      LocaleCase{"StUnset", {"TERM=st-256color"}, "\x1b[?6c", true},
                      LocaleCase{
                          "AlacrittyUnset", {"TERM=alacritty"}, "\x1b[>0;1700;1c\x1b[?6c", true},
                      LocaleCase{"TmuxC", {"TERM=tmux-256color", "LANG=C"}, kTmuxAnswers, true},
                      // xterm follows its own locale, which its answers do not tell.
                      LocaleCase{"XtermUnset",
                                 {"TERM=xterm"},
                                 "\x1bP>|XTerm(379)\x1b\\\x1b[>41;379;0c"
                                 "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c",
                                 false},
                      LocaleCase{"LinuxConsoleUnset", {"TERM=linux"}, "\x1b[?6c", false},
                      LocaleCase{"OnlyDa1Unset", {}, "\x1b[?1;2c", false},
                      LocaleCase{"NothingC", {"LC_ALL=C"}, "", false}),
    pty_testing::case_name);

// A locale that names its set is followed, whoever the terminal is: VTE in Latin-1 gets
// Latin-1 (its Ú one byte, which a terminal reading Latin-1 shows as Ú).
TEST(NamedLocale, IsFollowedWhateverTheTerminal) {
  Options options;
  options.env = {"LOCPATH=" + pty_testing::latin1_locale_dir(), "LC_ALL=es_ES.ISO-8859-1"};
  options.latin1_terminal = true;
  options.emulator_answers = false;
  options.answers = {{std::string(kStartQuery), kVteAnswers}};
  PtySession s(PROGRAM_DIR "/calculadora", {}, options);
  ASSERT_TRUE(s.wait_until([&] { return shows_menu(s); }, "the menu"));
  s.type("1");
  ASSERT_TRUE(s.wait_until([&] { return s.cell(21, 7).glyph == U'Ú'; }, "Ú in Latin-1"));
  EXPECT_EQ(s.raw().find("\xc3\x9a"), std::string::npos);
  s.type("12\xf1\r");
  EXPECT_TRUE(s.wait_for_text(30, 10, "LA SUMA ES 12"));
  s.type("x6");
  ASSERT_TRUE(s.wait_exit());
}

// ---- Answers are never keys --------------------------------------------------------

constexpr const char* kXtermDa1 = "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c";

// An answer that comes after the wait (here, from a terminal that answered nothing in
// time), whole, in pieces or between typed keys, runs no item of calculadora's menu (its
// DA1 holds 1 and 6, items 1 and 6).
TEST(LateAnswers, NeverRunAnItem) {
  const std::vector<std::vector<std::string>> arrivals = {
      {kXtermDa1},
      {"\x1b[?6", "4;1;2;6;9", ";15c"},
      {"\x1bP>|XTer", "m(379)\x1b\\", "\x1b[>41;379;0c"},
  };
  for (const std::vector<std::string>& pieces : arrivals) {
    Options options;
    options.emulator_answers = false;
    PtySession s(PROGRAM_DIR "/calculadora", {}, options);
    ASSERT_TRUE(s.wait_until([&] { return shows_menu(s); }, "the menu"));
    for (const std::string& piece : pieces) {
      s.type(piece);
      ASSERT_TRUE(s.wait_idle());
      EXPECT_TRUE(shows_menu(s)) << pty_testing::escape_bytes(piece);
    }
    // Between typed keys: the item and its operand, with an answer amid them.
    s.type(std::string("1") + kXtermDa1 + "12\r30\r");
    EXPECT_TRUE(s.wait_for_text(30, 10, "LA SUMA ES 42"));
    EXPECT_TRUE(s.running());
  }
}

// Keys typed while the program waits for the answers reach getch, in order, before and
// after them; and a lone Esc just before an answer stays an Esc.
TEST(KeysAndAnswers, KeysTypedDuringTheWaitComeInOrder) {
  Options options;
  options.emulator_answers = false;
  PtySession s(PROGRAM_DIR "/calculadora", {}, options);
  ASSERT_TRUE(pty_testing::wait_raw_unread(s));
  s.type("1");
  s.type(kXtermDa1);
  s.type("12\r30\r");
  EXPECT_TRUE(s.wait_for_text(30, 10, "LA SUMA ES 42"));

  PtySession m(PROGRAM_DIR "/muestrario", {}, options);
  ASSERT_TRUE(pty_testing::wait_raw_unread(m));
  m.type(std::string("\x1b") + kXtermDa1);  // Esc, then at once the answer
  EXPECT_TRUE(m.wait_until([&] { return m.count("*") == 126; }, "the Esc making the stars"));
}

}  // namespace
