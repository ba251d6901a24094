// destellos on a pseudo-terminal: the 6501 clears as the terminal received them, their
// colours in order, and the blue screen it ends on by itself.
#include <gtest/gtest.h>
#include <termios.h>

#include <string>
#include <string_view>
#include <vector>

#include "tests/support/expected_screen.h"
#include "tests/support/hand_back.h"
#include "tests/support/key_bytes.h"
#include "tests/support/pty_harness.h"

namespace {

using pty_testing::ExitStatus;
using pty_testing::Position;
using pty_testing::PtySession;

const std::string kProgram = PROGRAM_DIR "/destellos";

constexpr std::string_view kErase = "\x1b[J";  // from the top left corner: a clear
constexpr std::size_t kClears = 6501;

using pty_testing::Colours;

// The thirteen clears of one pass: the foreground is the colour number, the background
// only its three low bits.
constexpr Colours kPass[13] = {
    {1, 1}, {2, 2}, {3, 3},  {4, 4},  {5, 5},  {6, 6},  {7, 7},
    {8, 0}, {9, 1}, {10, 2}, {11, 3}, {12, 4}, {13, 5},
};

// Replays the program's bytes into a fresh emulator, one erase at a time, and reads the
// colours each erase left in the corner cells. A clear that paints the two corners
// differently comes back as {-1, -1}; so does a blinking one.
std::vector<Colours> colours_of_each_clear(std::string_view raw) {
  pty_testing::Emulator terminal(80, 25);
  std::vector<Colours> clears;
  for (std::size_t at = raw.find(kErase); at != std::string_view::npos; at = raw.find(kErase)) {
    const std::size_t end = at + kErase.size();
    terminal.feed(raw.substr(0, end));
    raw.remove_prefix(end);
    const pty_testing::Cell first = terminal.cell(1, 1);
    const pty_testing::Cell last = terminal.cell(80, 25);
    const Colours c{first.fg, first.bg};
    const bool same = c == Colours{last.fg, last.bg};
    clears.push_back(same && !first.blink ? c : Colours{-1, -1});
  }
  return clears;
}

// The bytes each clear cost, from the end of one erase to the end of the next.
std::vector<std::string_view> bytes_of_each_clear(std::string_view raw) {
  std::vector<std::string_view> pieces;
  for (std::size_t at = raw.find(kErase); at != std::string_view::npos; at = raw.find(kErase)) {
    pieces.push_back(raw.substr(0, at + kErase.size()));
    raw.remove_prefix(at + kErase.size());
  }
  return pieces;
}

TEST(Destellos, ClearsAsTheTerminalReceivedThem) {
  PtySession s(kProgram);
  ASSERT_EQ(s.wait_exit(), ExitStatus::exited(0));

  // On a blank screen the foreground shows only in the cursor, which the terminal shows
  // when the program waits or ends: the clears before the last are judged by their
  // backgrounds, the last by both colours.
  const std::vector<Colours> clears = colours_of_each_clear(s.raw());
  ASSERT_EQ(clears.size(), kClears);
  EXPECT_EQ(clears.front().bg, 1);
  EXPECT_EQ(clears[6499].bg, 5);  // the 6500th, the end of the 500th pass
  EXPECT_EQ(clears.back(), (Colours{1, 1}));
  for (std::size_t i = 0; i < clears.size(); ++i) {
    ASSERT_EQ(clears[i].bg, kPass[i % 13].bg) << "clear " << i + 1;
  }

  // One colour change and one erase each: nothing cell by cell (the start's query apart),
  // and no pause between them to fill (at most 11 bytes a clear on average; a background
  // and an erase are 9).
  std::string raw = s.raw();
  const std::size_t query = raw.find(pty_testing::kStartQuery);
  ASSERT_NE(query, std::string::npos);
  raw.erase(query, pty_testing::kStartQuery.size());
  std::size_t clear_bytes = 0;
  for (const std::string_view piece : bytes_of_each_clear(raw)) {
    ASSERT_LE(piece.size(), 24u) << pty_testing::escape_bytes(piece);
    clear_bytes += piece.size();
  }
  EXPECT_LE(clear_bytes, 11 * kClears);
}

TEST(Destellos, EndsByItselfOnBlueWhileKeysAreTyped) {
  PtySession s(kProgram);
  // Ordinary keys go in at once, so that some are surely waiting while it runs: the whole
  // run may take only a few tens of milliseconds.
  s.type("ab\r5\033[B");
  // More while it runs. No Ctrl-C among them: one that came just after the terminal got
  // its modes back, as the program ends, would be a signal again.
  ASSERT_TRUE(s.wait_until([&] { return !s.raw().empty(); }, "the first output"));
  // One key each time more output has come, and no more than the terminal's input queue
  // holds, since nothing reads them.
  using namespace pty_testing::keys;
  const std::string_view keys[] = {"a", kEnter, kUp, kEscape, "5"};
  constexpr std::size_t kMaxKeys = 300;
  std::size_t typed = 0;
  for (; s.running() && typed < kMaxKeys; ++typed) {
    s.type(keys[typed % std::size(keys)]);
    const std::size_t seen = s.raw().size();
    s.wait_until([&] { return s.raw().size() > seen || !s.running(); }, "more output");
  }
  ASSERT_EQ(s.wait_exit(), ExitStatus::exited(0));

  // Keys that arrive after the terminal got its modes back are echoed by the terminal
  // itself: the screen to judge is the one the program left.
  const pty_testing::LeftScreen left = pty_testing::screen_left_by(s);
  ASSERT_TRUE(left.handed_back);
  pty_testing::expect_screen(left, {{}, {1, 1}});  // blank, blue on blue
  EXPECT_EQ(left.cursor, (Position{1, 1}));
  EXPECT_EQ(s.modes().c_lflag, s.modes_at_start().c_lflag);
  EXPECT_TRUE(s.cursor_visible());
}

// Beside a wider window's screen stands what was there before. Only a terminal whose
// answers say it erases rectangles (xterm at a VT420's level, its default) gets a clear
// as one rectangle; any other is never sent one, which it would ignore, leaving the
// screen uncleared.
TEST(Destellos, AWiderWindowIsClearedAsOneRectangleOnlyWhereTheTerminalHasIt) {
  struct Case {
    const char* name;
    std::string answers;
    bool rectangles;
  };
  const Case cases[] = {
      {"xterm 379", "\x1bP>|XTerm(379)\x1b\\\x1b[>41;379;0c\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c",
       true},
      {"xterm as a VT220 (xterm -ti vt220)",
       "\x1bP>|XTerm(379)\x1b\\\x1b[>1;379;0c\x1b[?62;1;2;6;9;15;16;22;28c", false},
      {"primary attributes of a VT420 alone", "\x1b[?64;1;2c", false},
      {"VTE", "\x1b[>65;7006;1c\x1b[?65;1;9c", false},
  };
  constexpr int kWidth = 100, kHeight = 30;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pty_testing::Options options;
    options.cols = kWidth;
    options.rows = kHeight;
    options.emulator_answers = false;
    options.answers = {{std::string(pty_testing::kStartQuery), c.answers}};
    options.screen_before = std::string(kWidth * kHeight, 'Z');
    PtySession s(kProgram, {}, options);
    ASSERT_EQ(s.wait_exit(), ExitStatus::exited(0));
    std::size_t rectangles = 0;
    for (std::size_t at = s.raw().find("$z"); at != std::string::npos;
         at = s.raw().find("$z", at + 1)) {
      ++rectangles;
    }
    EXPECT_EQ(rectangles, c.rectangles ? kClears : 0);
    EXPECT_EQ(s.raw().find("\x1b[?69h"), std::string::npos) << "no margins";
    for (int y = 1; y <= kHeight; ++y) {
      for (int x = 1; x <= kWidth; ++x) {
        const pty_testing::Cell cell = s.cell(x, y);
        if (x <= 80 && y <= 25) {
          ASSERT_EQ(cell.bg, 1) << "the last clear's blue at " << x << "," << y;
        } else {
          ASSERT_EQ(cell.glyph, U'Z') << "outside the screen at " << x << "," << y;
          ASSERT_EQ(cell.bg, pty_testing::kDefaultColor) << x << "," << y;
        }
      }
    }
  }
}

}  // namespace
