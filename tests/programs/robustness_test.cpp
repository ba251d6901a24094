// Hostile input for each of the nine programs: a bounded burst of random keys and bytes
// (escape sequences cut in half or unknown, invalid UTF-8, characters code page 850 lacks,
// long lines, Ctrl keys other than the ones that end input). Afterwards the program is
// still alive, still answers an ordinary key, and has written nothing outside its 80 x 25
// screen, which the tests give a larger terminal to show.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "console/keys.h"
#include "tests/support/expected_screen.h"
#include "tests/support/hand_back.h"
#include "tests/support/pty_harness.h"

namespace {

using pty_testing::ExitStatus;
using pty_testing::expect_handed_back;
using pty_testing::Options;
using pty_testing::PtySession;

constexpr int kTerminalColumns = 100;
constexpr int kTerminalRows = 30;

std::string program_path(const char* name) { return std::string(PROGRAM_DIR) + "/" + name; }

Options larger_terminal() {
  Options options;
  options.cols = kTerminalColumns;
  options.rows = kTerminalRows;
  return options;
}

// ---- The bursts ----------------------------------------------------------------------

struct Piece {
  std::string bytes;
  bool pause_after = false;  // long enough for the console to give up on a sequence
};
using Burst = std::vector<Piece>;

// Bytes that make no key at all. Each starts with Esc or a non-ASCII byte, so that a piece
// cut short before it cannot make it into a key either.
const std::vector<Piece> kNoKeys = {
    {"\x80\xbf\x9c\xaa"},                      // stray continuation bytes
    {"\xc0\xc1\xf5\xfe\xff"},                  // bytes no character starts with
    {"\xc0\xaf\xe0\x80\xaf\xf0\x80\x80\xaf"},  // overlong forms
    {"\xed\xa0\x80"},                          // a surrogate
    {"\xe2\x82\xac"},                          // valid, but not in code page 850: €
    {"\xf0\x9f\x98\x80"},                      // 😀
    {"\x1b[99~"},                              // sequences no key sends
    {"\x1b[200~"},                             // bracketed paste
    {"\x1b[?1;2c"},                            // a terminal's answers
    {"\x1b[>0;276;0c"},                        //
    {"\x1b[12;24R"},                           //
    {"\x1b[1;2;3A"},                           // one parameter too many
    {"\x1b[1;99A"},                            // a modifier out of range
    {"\x1b[99999999999999999999~"},            // a huge number
    {"\x1bOx"},                                //
    {"\x1b[[Z"},                               //
    {"\x1b[1;5\x1b[99~"},                      // cut in half by the next sequence
    {"\x1b[1;5", true},                        // cut in half by silence
    {"\x1b[2", true},                          //
    {"\x1b[[", true},                          //
    {"\x1b[?", true},                          //
    {"\xf0\x9f", true},                        // half a character
    {"\xe3\x81", true},                        //
};

// Whole keys, as terminals send them.
const std::vector<std::string> kKeySequences = {
    "\x1b[A",
    "\x1b[B",
    "\x1bOC",
    "\x1bOD",
    "\x1bOP",
    "\x1b[15~",
    "\x1b[24~",
    "\x1b[1;5C",
    "\x1b[1;3D",
    "\x1b[1;2P",
    "\x1b[H",
    "\x1b[4~",
    "\x1b[5~",
    "\x1b[3~",
    "\x1b[2~",
    "\x1b[Z",
    "\x1b[[A",
    "\x1bq",
    "\x1bn",
    "\x1bm",
    "\x1b"
    "1",
    "\xc3\xb1",
    "\xc3\x93",
    "\xc2\xb7",
    "\xe2\x95\x94",
    "\xc3\xbc",
    // Glyphs whose codes fall on control codes: at a prompt they are characters, never
    // Ctrl-C (♥), Ctrl-Z (→), Enter (♪), Esc (←) or Backspace (◘).
    "\xe2\x99\xa5",
    "\xe2\x86\x92",
    "\xe2\x99\xaa",
    "\xe2\x86\x90",
    "\xe2\x97\x98",
};

class BurstMaker {
 public:
  // `forbidden`: the keys that would end the program (or make it fail) where it reads them.
  BurstMaker(unsigned seed, std::string forbidden) : random_(seed) {
    for (char c = ' '; c <= '~'; ++c) {
      if (forbidden.find(c) == std::string::npos) typeable_ += c;
    }
    typeable_ += "\r\r\r\t";  // Enter comes often in what people type
  }

  Burst no_keys(int pieces) {
    Burst burst;
    for (int i = 0; i < pieces; ++i) burst.push_back(kNoKeys[pick(kNoKeys.size())]);
    std::string long_run;
    for (int i = 0; i < 600; ++i) long_run += static_cast<char>(0x80 + pick(0x40));
    burst.push_back({long_run});
    return burst;
  }

  Burst keys_and_bytes(int pieces) {
    Burst burst;
    for (int i = 0; i < pieces; ++i) {
      switch (pick(8)) {
        case 0:
          burst.push_back({text(1 + static_cast<int>(pick(20)))});
          break;
        case 1:
          burst.push_back({text(130 + static_cast<int>(pick(130))) + "\r"});  // too long a line
          break;
        case 2:
          burst.push_back({std::string(1, ctrl_key())});
          break;
        case 3:
          burst.push_back({"\x1b", true});  // Esc alone
          break;
        case 4:
        case 5:
          burst.push_back({kKeySequences[pick(kKeySequences.size())]});
          break;
        default:
          burst.push_back(kNoKeys[pick(kNoKeys.size())]);
          break;
      }
    }
    return burst;
  }

 private:
  std::size_t pick(std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_);
  }

  std::string text(int length) {
    std::string t;
    for (int i = 0; i < length; ++i) t += typeable_[pick(typeable_.size())];
    return t;
  }

  // Ctrl-@ to Ctrl-_, but not Ctrl-C (it ends the line input), Ctrl-D and Ctrl-Z (they end
  // standard input) or Esc.
  char ctrl_key() {
    for (;;) {
      const auto c = static_cast<char>(pick(32));
      if (c != 3 && c != 4 && c != 26 && c != 27) return c;
    }
  }

  std::mt19937 random_;
  std::string typeable_;
};

void type_burst(PtySession& s, const Burst& burst) {
  const auto pause = console::KeyDecoder::kEscTimeout + std::chrono::milliseconds(30);
  std::string pending;
  for (const Piece& piece : burst) {
    pending += piece.bytes;
    if (!piece.pause_after) continue;
    s.type(pending);
    pending.clear();
    ASSERT_TRUE(s.wait_idle());
    std::this_thread::sleep_for(pause);
  }
  s.type(pending);
  std::this_thread::sleep_for(pause);
}

// ---- What the bursts must leave ------------------------------------------------------

void expect_nothing_outside_the_screen(const PtySession& s) {
  for (int y = 1; y <= s.rows(); ++y) {
    for (int x = 1; x <= s.cols(); ++x) {
      if (x <= 80 && y <= 25) continue;
      if (s.cell(x, y).glyph != U' ') {
        ADD_FAILURE() << "written outside the screen at (" << x << ", " << y << ")\n"
                      << s.screen_text();
        return;
      }
    }
  }
}

// ---- The menu programs ---------------------------------------------------------------

struct MenuCase {
  const char* program;
  std::string forbidden;  // the item that ends the program, and those that can make it fail
  int end_item_row;       // where the menu shows its last item...
  const char* end_item;   // ...and its text
  pty_testing::Position key_wait;  // the cursor while the menu waits for its key
  char end_key;
};

void PrintTo(const MenuCase& c, std::ostream* out) { *out << c.program; }

class MenuBurst : public ::testing::TestWithParam<MenuCase> {};

TEST_P(MenuBurst, StillAnswersItsMenuAfterwards) {
  const MenuCase& c = GetParam();
  PtySession s(program_path(c.program), {}, larger_terminal());
  ASSERT_TRUE(s.wait_idle());
  BurstMaker maker(std::hash<std::string>{}(c.program) & 0xFFFF, c.forbidden);
  for (int round = 0; round < 3; ++round) {
    type_burst(s, maker.keys_and_bytes(80));
    ASSERT_TRUE(s.wait_idle());
    ASSERT_TRUE(s.running());
    expect_nothing_outside_the_screen(s);
  }
  // Wherever the burst left it (the menu, an operand being typed, a result or a series
  // waiting for its key), a few ordinary keys bring the menu back.
  auto at_the_menu = [&] {
    return s.text(20, c.end_item_row, static_cast<int>(std::string(c.end_item).size())) ==
               c.end_item &&
           s.cursor() == c.key_wait;
  };
  for (int tries = 0; tries < 8 && !at_the_menu(); ++tries) {
    s.type("0\r");
    ASSERT_TRUE(s.wait_idle());
  }
  ASSERT_TRUE(at_the_menu()) << s.screen_text();
  s.type(std::string(1, c.end_key));
  ASSERT_EQ(s.wait_exit(), ExitStatus::exited(0));
  EXPECT_EQ(s.text(c.key_wait.x, c.key_wait.y, 1), std::string(1, c.end_key));
  expect_nothing_outside_the_screen(s);
  expect_handed_back(s);
}

INSTANTIATE_TEST_SUITE_P(
    Programs, MenuBurst,
    ::testing::Values(MenuCase{"calculadora", "456", 15, "6. FIN", {27, 19}, '6'},
                      MenuCase{"sumaresta", "3", 9, "3. FIN", {27, 12}, '3'},
                      MenuCase{"listanum", "4", 11, "4.- FIN.", {29, 15}, '4'}),
    [](const ::testing::TestParamInfo<MenuCase>& param) {
      return std::string(param.param.program);
    });

// ---- The programs that wait for a key and end ------------------------------------------

struct FixedCase {
  const char* program;
  int key_waits;
  // A line the console blinks while the program waits: both screens compared are taken
  // in its glyph phase.
  std::optional<pty_testing::Position> blinking_at = {};
  const char* blinking_text = "";
};

void PrintTo(const FixedCase& c, std::ostream* out) { *out << c.program; }

class FixedBurst : public ::testing::TestWithParam<FixedCase> {};

// Any key ends a wait, so the burst is made of bytes that make no key: it must change
// nothing on the screen, and the next ordinary key is still the one the wait gets.
TEST_P(FixedBurst, BytesThatMakeNoKeyChangeNothing) {
  const FixedCase& c = GetParam();
  PtySession s(program_path(c.program), {}, larger_terminal());
  BurstMaker maker(std::hash<std::string>{}(c.program) & 0xFFFF, "");
  const auto settled = [&] {
    if (!s.wait_idle()) return false;
    return !c.blinking_at || s.wait_for_text(c.blinking_at->x, c.blinking_at->y, c.blinking_text);
  };
  for (int wait = 1; wait <= c.key_waits; ++wait) {
    ASSERT_TRUE(settled());
    const pty_testing::Snapshot before = s.snapshot();
    type_burst(s, maker.no_keys(60));
    ASSERT_TRUE(settled()) << "at wait " << wait;
    ASSERT_TRUE(s.running()) << "at wait " << wait;
    EXPECT_TRUE(pty_testing::same_pc_cells(s.snapshot(), before)) << "at wait " << wait << "\n"
                                                                  << s.screen_text();
    EXPECT_EQ(s.cursor(), before.cursor) << "at wait " << wait;
    expect_nothing_outside_the_screen(s);
    s.type("x");
  }
  ASSERT_EQ(s.wait_exit(), ExitStatus::exited(0));
  expect_handed_back(s);
}

INSTANTIATE_TEST_SUITE_P(Programs, FixedBurst,
                         ::testing::Values(FixedCase{"circulo", 1}, FixedCase{"cuadrado", 1},
                                           FixedCase{"triangulo", 1}, FixedCase{"rectangulo", 1},
                                           FixedCase{
                                               "muestrario", 3, pty_testing::Position{20, 22},
                                               "Esto es un texto de color verde parpadeante"}),
                         [](const ::testing::TestParamInfo<FixedCase>& param) {
                           return std::string(param.param.program);
                         });

// ---- destellos -----------------------------------------------------------------------

// It reads nothing: whatever is typed while it flashes stays unread, shows nowhere, and
// it ends by itself. Keys that become signals once the terminal is handed back (Ctrl-C,
// Ctrl-\, Ctrl-Z) are left out: they would reach the program after its last flash.
TEST(DestellosBurst, EndsByItselfWhateverIsTyped) {
  PtySession s(program_path("destellos"), {}, larger_terminal());
  ASSERT_TRUE(s.wait_until([&] { return !s.raw().empty(); }, "the first flash"));
  BurstMaker maker(7, "");
  std::string typed;
  for (const Piece& piece : maker.keys_and_bytes(120)) {
    for (const char c : piece.bytes) {
      if (c != 3 && c != 28 && c != 26) typed += c;
    }
  }
  // One write, smaller than the terminal's input queue: the program, whose output is not
  // being read meanwhile, is still flashing when it lands.
  typed.resize(std::min<std::size_t>(typed.size(), 3000));
  s.type(typed);
  ASSERT_EQ(s.wait_exit(), ExitStatus::exited(0));
  // On a loaded machine the burst may still land after the last flash, when the
  // terminal, handed back, echoes it: judge the screen the program left.
  const pty_testing::LeftScreen left = pty_testing::screen_left_by(s);
  ASSERT_TRUE(left.handed_back);
  pty_testing::expect_screen(left, {{}, {1, 1}});  // blank, blue on blue
  for (int y = 1; y <= s.rows(); ++y) {
    for (int x = 1; x <= s.cols(); ++x) {
      if (x > 80 || y > 25) {
        ASSERT_EQ(left.at(x, y).glyph, U' ')
            << "written outside the screen at (" << x << ", " << y << ")";
      }
    }
  }
  pty_testing::expect_modes_given_back(s);
  EXPECT_EQ(s.pen().fg, pty_testing::kDefaultColor);
  EXPECT_EQ(s.pen().bg, pty_testing::kDefaultColor);
  EXPECT_TRUE(s.cursor_visible());
}

}  // namespace
