// The renderer against a real terminal emulator: whatever the model holds, the bytes
// sent make libvterm show the same cells, colours and cursor, and no more bytes than
// the change needs.
#include "console/renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "console/capabilities.h"
#include "console/cp850.h"
#include "console/screen.h"
#include "tests/support/shows_model.h"

namespace console {
namespace {

using pty_testing::difference_from_model;

// A Latin-1 terminal: each byte is the character of that number.
std::size_t latin1(void*, char32_t c, char* out, std::size_t) {
  if (c > 0xFF) return 0;
  out[0] = static_cast<char>(c);
  return 1;
}
constexpr const char* kXtermLineDrawing = "``aaffggiijjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~";

TerminalCapabilities latin1_terminal() {
  TerminalCapabilities caps;
  caps.glyphs = charset_glyphs(&latin1, nullptr, kXtermLineDrawing);
  caps.enter_line_drawing = ControlString::of("\x1b(0");
  caps.exit_line_drawing = ControlString::of("\x1b(B");
  return caps;
}

// libvterm fed what the renderer sends, checked against the model it rendered; as a
// Latin-1 terminal when the glyphs are Latin-1's.
class Emulator : public pty_testing::Emulator {
 public:
  Emulator(int columns, int rows, const TerminalCapabilities& caps = {})
      : pty_testing::Emulator(columns, rows),
        kind_{.bright_as_bold = caps.colors == ColorMode::eight,
              .charset = caps.glyphs[0xA2].size == 1 ? pty_testing::Charset::latin1
                                                     : pty_testing::Charset::utf8} {}
  void feed(std::string_view bytes) {
    if (kind_.charset == pty_testing::Charset::utf8) return pty_testing::Emulator::feed(bytes);
    std::string shown;
    for (const char b : bytes) shown += pty_testing::to_utf8(static_cast<unsigned char>(b));
    pty_testing::Emulator::feed(shown);
  }
  ::testing::AssertionResult shows(const Screen& model, BlinkPhase phase = {}) const {
    const auto difference = difference_from_model(*this, model, kind_, phase);
    if (!difference) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << *difference;
  }

 private:
  pty_testing::TerminalKind kind_;
};

// Renders into a string, as the console would send it in writes: after an operation
// (render), or after an operation the program then waits at (show).
class Capture {
 public:
  Capture() : out_(&Capture::sink, this) {}
  std::string render(Renderer& renderer, Screen& screen) {
    bytes_.clear();
    renderer.render(screen, out_);
    out_.flush();
    return bytes_;
  }
  std::string show(Renderer& renderer, Screen& screen) {
    const std::string drawn = render(renderer, screen);
    bytes_.clear();
    renderer.place_cursor(screen, out_);
    out_.flush();
    return drawn + bytes_;
  }
  std::string blink(Renderer& renderer, const Screen& screen, BlinkPhase phase) {
    bytes_.clear();
    renderer.show_blink_phase(screen, phase, out_);
    out_.flush();
    return bytes_;
  }

 private:
  static void sink(void* self, const char* data, std::size_t size) {
    static_cast<Capture*>(self)->bytes_.append(data, size);
  }
  std::string bytes_;
  OutputBuffer out_;
};

// A renderer drawing on an emulator, the screen cleared and shown once: from there on the
// renderer knows the terminal's cells, pen and cursor. What each call sends is fed on.
struct Rig {
  Rig(int columns, int rows, const TerminalCapabilities& caps = {})
      : terminal(columns, rows, caps) {
    renderer.start({columns, rows}, caps);
    screen.clear();
    show();
  }
  std::string render() { return fed(capture.render(renderer, screen)); }
  std::string show() { return fed(capture.show(renderer, screen)); }
  std::string blink(BlinkPhase phase) { return fed(capture.blink(renderer, screen, phase)); }
  std::string hand_back() {
    char bytes[Renderer::kRestoreRoom];
    return fed(std::string(bytes, renderer.restore_sequence(bytes, sizeof bytes)));
  }
  std::string fed(std::string bytes) {
    terminal.feed(bytes);
    return bytes;
  }

  Emulator terminal;
  Screen screen;
  Renderer renderer;
  Capture capture;
};

void random_operation(std::mt19937& random, Screen& screen) {
  auto pick = [&random](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  switch (pick(0, 19)) {
    case 0:
      screen.clear();
      break;
    case 1:
    case 2:
      screen.move_to(pick(0, 81), pick(0, 26));
      break;
    case 3:
      screen.set_foreground(pick(0, 255));
      break;
    case 4:
      screen.set_background(pick(0, 255));
      break;
    case 5: {
      std::array<std::uint8_t, 4000> cells;
      for (auto& b : cells) b = static_cast<std::uint8_t>(pick(0, 255));
      const int l = pick(1, 80), t = pick(1, 25);
      screen.write_rect(l, t, pick(l, 80), pick(t, 25), cells.data());
      break;
    }
    case 6:
      screen.erase_back(pick(1, 9));
      break;
    case 7:
    case 8:
    case 9: {
      const char controls[] = {'\n', '\t', '\a', 'x', 'Y'};
      for (int i = pick(1, 30); i > 0; --i) {
        screen.output(static_cast<std::uint8_t>(controls[pick(0, 4)]));
      }
      break;
    }
    default:
      for (int i = pick(1, 40); i > 0; --i) screen.put(static_cast<std::uint8_t>(pick(0, 255)));
  }
}

TerminalCapabilities with_colors(ColorMode colors) {
  TerminalCapabilities caps;
  caps.colors = colors;
  return caps;
}

TerminalCapabilities without_back_color_erase(bool erase_characters) {
  TerminalCapabilities caps;
  caps.back_color_erase = false;
  caps.erase_characters = erase_characters;
  return caps;
}

// What a terminal known by its answers may be sent beyond what its entry says.
TerminalCapabilities identified_terminal() {
  TerminalCapabilities caps;
  caps.deleted_rows_take_background = true;
  caps.erases_rectangles = true;
  caps.repeats_last_glyph = true;
  caps.erases_blank_runs = true;
  return caps;
}

TerminalCapabilities without_wait_to_wrap() {
  TerminalCapabilities caps;
  caps.waits_at_last_column = false;
  return caps;
}

TEST(Renderer, AnySequenceOfOperationsShowsTheModel) {
  struct Kind {
    const char* name;
    int columns, rows;
    TerminalCapabilities caps;
  };
  const Kind kinds[] = {
      {"16 colours", 80, 25, {}},
      {"24-bit", 80, 25, with_colors(ColorMode::direct)},
      {"larger", 100, 30, {}},
      {"wider", 120, 25, {}},
      {"taller", 80, 30, {}},
      {"smaller", 60, 20, {}},
      {"24-bit, short", 81, 24, with_colors(ColorMode::direct)},
      {"8 colours", 80, 25, with_colors(ColorMode::eight)},
      {"8 colours, larger", 90, 28, with_colors(ColorMode::eight)},
      {"no back-colour erase", 80, 25, without_back_color_erase(false)},
      {"no back-colour erase, larger", 100, 30, without_back_color_erase(true)},
      {"Latin-1", 80, 25, latin1_terminal()},
      {"identified", 80, 25, identified_terminal()},
      {"identified, smaller", 60, 20, identified_terminal()},
      {"identified, larger", 100, 30, identified_terminal()},
      {"identified, wider", 120, 25, identified_terminal()},
      {"identified, taller", 80, 30, identified_terminal()},
      {"no wait at the last column", 80, 25, without_wait_to_wrap()},
  };
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(::testing::Message() << kind.name << " " << kind.columns << "x" << kind.rows);
    for (unsigned seed = 1; seed <= 40; ++seed) {
      std::mt19937 random(seed);
      Emulator terminal(kind.columns, kind.rows, kind.caps);
      Screen screen;
      Renderer renderer;
      Capture capture;
      renderer.start({kind.columns, kind.rows}, kind.caps);
      screen.put('!');  // the first drawing takes over the terminal
      terminal.feed(capture.render(renderer, screen));
      for (int step = 0; step < 150; ++step) {
        random_operation(random, screen);
        // The program waits now and then; in between, operations only draw.
        if (step % 10 == 9) {
          terminal.feed(capture.show(renderer, screen));
          ASSERT_TRUE(terminal.shows(screen)) << "seed " << seed;
          // The blink while it waits: the blank phase, then the glyphs again, or the
          // hand-back from the blank phase (the terminal is then another program's until
          // the renderer draws it all again).
          terminal.feed(capture.blink(renderer, screen, BlinkPhase::blank));
          ASSERT_TRUE(terminal.shows(screen, renderer.blink_phase())) << "seed " << seed;
          if (step % 20 == 19) {
            char bytes[Renderer::kRestoreRoom];
            terminal.feed(std::string(bytes, renderer.restore_sequence(bytes, sizeof bytes)));
            ASSERT_TRUE(terminal.shows(screen)) << "seed " << seed << " handed back";
            renderer.invalidate();
          } else {
            terminal.feed(capture.blink(renderer, screen, BlinkPhase::glyph));
            ASSERT_TRUE(terminal.shows(screen)) << "seed " << seed;
          }
        } else {
          terminal.feed(capture.render(renderer, screen));
        }
      }
      terminal.feed(capture.show(renderer, screen));
      ASSERT_TRUE(terminal.shows(screen)) << "seed " << seed;
      renderer.invalidate();  // as after a resize: everything again
      terminal.feed(capture.show(renderer, screen));
      ASSERT_TRUE(terminal.shows(screen)) << "seed " << seed << " after a redraw";
    }
  }
}

// A phase of the blink sends the blinking glyphs' cells and nothing else, and puts the
// cursor back; the blink bit itself is never sent (no SGR 5).
TEST(RendererBlink, APhaseSendsOnlyTheBlinkingCellsAndPutsTheCursorBack) {
  Rig rig(80, 25);
  Screen& screen = rig.screen;
  screen.set_background(1);
  screen.set_foreground(14);
  screen.clear();
  screen.move_to(3, 3);
  for (const char c : std::string_view("ab")) screen.put(static_cast<std::uint8_t>(c));
  screen.set_foreground(128 + 10);
  screen.move_to(10, 5);
  for (const char c : std::string_view("X Y")) screen.put(static_cast<std::uint8_t>(c));
  screen.move_to(1, 7);
  EXPECT_EQ(rig.show(), "\x1b[93;44m\x1b[J\x1b[3;3Hab\x1b[5C\n\n\x1b[92mX Y\r\n\n");
  EXPECT_EQ(rig.blink(BlinkPhase::blank), "\x1b[5;10H   \r\n\n");
  EXPECT_TRUE(rig.terminal.shows(screen, BlinkPhase::blank));
  EXPECT_EQ(rig.blink(BlinkPhase::blank), "") << "already shown";
  EXPECT_EQ(rig.blink(BlinkPhase::glyph), "\x1b[5;10HX Y\r\n\n");
  EXPECT_TRUE(rig.terminal.shows(screen));
}

// From the blank phase the hand-back draws the glyphs back, whatever the terminal's pen
// and character set, and leaves the cursor where the program has it.
TEST(RendererBlink, TheHandBackFromTheBlankPhaseShowsTheGlyphs) {
  struct Kind {
    const char* name;
    TerminalCapabilities caps;
  };
  const Kind kinds[] = {
      {"16 colours", {}},
      {"24-bit", with_colors(ColorMode::direct)},
      {"8 colours", with_colors(ColorMode::eight)},
      {"Latin-1, frames in the line-drawing set", latin1_terminal()},
  };
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    Rig rig(80, 25, kind.caps);
    Screen& screen = rig.screen;
    screen.set_background(1);
    screen.clear();
    screen.set_foreground(128 + 14);
    screen.move_to(79, 1);
    screen.put(205);  // ═, the frame's double line, at the last two columns
    screen.put(187);  // ╗
    screen.set_foreground(128 + 2);
    screen.move_to(20, 22);
    for (const char c : std::string_view("parpadeante")) screen.put(static_cast<std::uint8_t>(c));
    screen.set_foreground(15);
    screen.put(205);  // a frame glyph after the blinking text: the set the terminal is left in
    screen.move_to(63, 22);
    rig.show();
    rig.blink(BlinkPhase::blank);
    ASSERT_EQ(rig.renderer.blink_phase(), BlinkPhase::blank);
    ASSERT_TRUE(rig.terminal.shows(screen, BlinkPhase::blank));
    rig.hand_back();
    EXPECT_TRUE(rig.terminal.shows(screen));
  }
}

// The hand-back has a fixed room: a screen with more blinking glyphs than it could draw
// back keeps them shown.
TEST(RendererBlink, MoreBlinkingGlyphsThanTheHandBackHoldsStayShown) {
  Rig rig(80, 25);
  Screen& screen = rig.screen;
  screen.set_foreground(128 + 7);
  for (int i = 0; i < 12 * kColumns; ++i) screen.put('x');
  rig.show();
  EXPECT_EQ(rig.blink(BlinkPhase::blank), "");
  EXPECT_EQ(rig.renderer.blink_phase(), BlinkPhase::glyph);
  EXPECT_TRUE(rig.terminal.shows(screen));
  char bytes[Renderer::kRestoreRoom];
  EXPECT_GT(rig.renderer.restore_sequence(bytes, sizeof bytes), 0u);
}

TEST(Renderer, SendsNothingUntilTheProgramFirstDraws) {
  Screen screen;
  Renderer renderer;
  Capture capture;
  renderer.start({80, 25});
  screen.set_background(1);
  const std::string moved = (screen.move_to(5, 5), capture.show(renderer, screen));
  EXPECT_EQ(moved, "\x1b[5;5H");  // only the cursor; what the terminal showed stays
}

TEST(Renderer, AClearIsOneShortEraseAndAnEchoIsItsGlyph) {
  Screen screen;
  Renderer renderer;
  Capture capture;
  renderer.start({80, 25});
  screen.clear();
  capture.show(renderer, screen);

  screen.set_background(1);
  screen.set_foreground(1);
  screen.clear();
  const std::string clear = capture.show(renderer, screen);
  EXPECT_EQ(clear, "\x1b[34;44m\x1b[J");

  screen.output('7');
  EXPECT_EQ(capture.render(renderer, screen), "7");
  screen.output(0xA2);  // ó, two bytes of UTF-8
  EXPECT_EQ(capture.render(renderer, screen), "\xc3\xb3");

  // Nothing changed: nothing sent.
  EXPECT_EQ(capture.show(renderer, screen), "");
  screen.clear();
  capture.show(renderer, screen);
  screen.clear();  // already blank in these colours
  EXPECT_EQ(capture.show(renderer, screen), "");
}

// Clears in a row with nothing drawn on them show only their backgrounds: each is its
// background and its erase, and the one the program then waits on, or draws on, comes
// whole, so that its blank cells (and the cursor) have the colours of the screen.
TEST(Renderer, ClearsInARowSendTheirForegroundOnlyWhenItShows) {
  Rig rig(80, 25);
  Screen& screen = rig.screen;
  std::string flashes;
  for (const int color : {1, 2, 3, 12, 5}) {
    screen.set_background(color);
    screen.set_foreground(color);
    screen.clear();
    flashes += rig.render();
  }
  EXPECT_EQ(flashes, "\x1b[44m\x1b[J\x1b[42m\x1b[J\x1b[46m\x1b[J\x1b[41m\x1b[J");
  EXPECT_EQ(rig.show(), "\x1b[35;45m\x1b[J");
  EXPECT_TRUE(rig.terminal.shows(screen));

  // Drawn on: the erase carries the foreground the blank cells have.
  screen.set_background(2);
  screen.set_foreground(14);
  screen.clear();
  screen.move_to(3, 3);
  screen.put('x');
  rig.show();
  EXPECT_TRUE(rig.terminal.shows(screen));
}

// Each move takes its shortest form, and lands where the screen has the cursor: on
// terminals of other sizes, inside a scroll region, after a glyph at the last column.
TEST(Renderer, MovesTakeTheShortestForm) {
  struct Case {
    const char* name;
    int columns, rows;
    int from_x, from_y;  // a glyph drawn here first: the cursor stands after it
    int to_x, to_y;      // then one here
    const char* move;    // the bytes between the two glyphs
  };
  const Case cases[] = {
      {"back one", 80, 25, 10, 5, 10, 5, "\b"},
      {"back three", 80, 25, 10, 5, 8, 5, "\b\b\b"},
      {"far back", 80, 25, 70, 5, 5, 5, "\x1b[5G"},
      {"forward", 80, 25, 10, 5, 20, 5, "\x1b[9C"},
      {"to column 1", 80, 25, 10, 5, 1, 5, "\r"},
      {"next row start", 80, 25, 10, 5, 1, 6, "\r\n"},
      {"down two", 80, 25, 10, 5, 11, 7, "\n\n"},
      {"down many", 80, 25, 10, 5, 11, 20, "\x1b[15B"},
      {"up one", 80, 25, 10, 5, 11, 4, "\x1bM"},
      {"up to row 2", 80, 25, 10, 20, 11, 2, "\x1b[2d"},
      {"after the last column, the next row's start: the wrap", 80, 25, 80, 5, 1, 6, ""},
      {"after the last column of a narrow terminal, the wrap", 60, 20, 60, 19, 1, 20, ""},
      {"after the last column, same row", 80, 25, 80, 5, 40, 5, "\r\x1b[39C"},
      {"after the last column of a narrow terminal", 60, 20, 60, 5, 59, 5, "\r\x1b[58C"},
      {"wider terminal: column 80 is not the last", 100, 30, 80, 5, 1, 6, "\r\n"},
      {"to the last row of a short terminal", 80, 20, 5, 18, 6, 20, "\n\n"},
      {"to row 25 in a region of a taller terminal", 80, 30, 5, 23, 6, 25, "\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(c.columns, c.rows);
    rig.screen.move_to(c.from_x, c.from_y);
    rig.screen.put('a');
    rig.render();
    rig.screen.move_to(c.to_x, c.to_y);
    rig.screen.put('b');
    EXPECT_EQ(rig.render(), std::string(c.move) + "b");
    rig.show();
    EXPECT_TRUE(rig.terminal.shows(rig.screen));
  }
}

// A cell that already shows what it should is written again where that is shorter than
// moving over it; where its colours differ from the pen, the cursor moves instead.
TEST(Renderer, ShortGapsAreWrittenOverLongOnesSkipped) {
  Rig rig(80, 25);
  Screen& screen = rig.screen;
  for (const char c : std::string("ab cd      ef")) screen.put(static_cast<std::uint8_t>(c));
  screen.move_to(1, 2);
  screen.put('x');
  screen.set_foreground(4);
  screen.put('y');
  rig.show();
  screen.set_foreground(7);
  for (const auto& [x, y] : {std::pair{1, 1}, {4, 1}, {12, 1}, {1, 2}, {3, 2}}) {
    screen.move_to(x, y);
    screen.put('Z');
  }
  EXPECT_EQ(rig.render(), "\x1b[H\x1b[37mZb Z\x1b[7CZ\r\nZ\x1b[CZ");
  rig.show();
  EXPECT_TRUE(rig.terminal.shows(screen));
}

// A screen of glyphs drawn whole: where the cursor waits at the last column and the wrap
// cannot scroll, each row's end runs on into the next row's cells, through the pen's
// changes and the switches into and out of the line-drawing set; never past the last row
// of the screen (of the window, or of a taller window's region), nor beside a wider
// window's screen, nor where the entry has no wait.
TEST(Renderer, ARowDrawnToItsEndRunsOnIntoTheNext) {
  struct Case {
    const char* name;
    int columns, rows;
    TerminalCapabilities caps;
    int row_joins;  // moves between one row's end and the next row's start
  };
  TerminalCapabilities without_margins;
  without_margins.automatic_margins = false;
  TerminalCapabilities without_erase = without_back_color_erase(false);
  const Case cases[] = {
      {"80x25", 80, 25, {}, 0},
      {"Latin-1, frames through the line-drawing set", 80, 25, latin1_terminal(), 0},
      {"no back-colour erase", 80, 25, without_erase, 0},
      {"narrower and shorter", 60, 20, {}, 0},
      {"taller: the region's last row", 80, 30, {}, 0},
      {"identified, taller", 80, 30, identified_terminal(), 0},
      {"wider", 100, 30, {}, 24},
      {"wider, identified", 100, 30, identified_terminal(), 24},
      {"no wait at the last column", 80, 25, without_wait_to_wrap(), 24},
      {"no automatic margins", 80, 25, without_margins, 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(c.columns, c.rows, c.caps);
    // Each row in its own colours, a frame's corner at the start of every third.
    std::array<std::uint8_t, 2 * kColumns * kRows> cells;
    for (int y = 1; y <= kRows; ++y) {
      for (int x = 1; x <= kColumns; ++x) {
        const std::size_t at = 2 * static_cast<std::size_t>((y - 1) * kColumns + (x - 1));
        cells[at] = static_cast<std::uint8_t>(x == 1 && y % 3 == 0 ? 0xC9 : 'a' + (x + y) % 26);
        cells[at + 1] = static_cast<std::uint8_t>(y % 2 == 0 ? 0x1E : 0x47);
      }
    }
    rig.screen.write_rect(1, 1, kColumns, kRows, cells.data());
    rig.screen.move_to(40, 12);
    const std::string drawn = rig.render();
    const std::string shown = pty_testing::escape_bytes(drawn);
    const auto count = [&drawn](char byte) { return std::count(drawn.begin(), drawn.end(), byte); };
    // Every move down or to a row's start is a line feed, a carriage return or CUP.
    EXPECT_EQ(count('\r') + count('H'), c.row_joins) << shown;
    EXPECT_EQ(count('\n'), c.row_joins) << shown;
    rig.show();
    EXPECT_TRUE(rig.terminal.shows(rig.screen));
    EXPECT_EQ(rig.terminal.cursor(), (pty_testing::Position{40, 12}));
  }
}

TEST(Renderer, AScrollIsTheTerminalsOwnInsideItsRegion) {
  Rig rig(80, 30);
  Screen& screen = rig.screen;
  screen.move_to(1, 25);
  screen.put('a');
  rig.show();
  screen.move_to(1, 25);
  screen.put('\n');
  const std::string bytes = rig.show();
  EXPECT_LT(bytes.size(), 12u) << "a scroll, not a redraw";
  EXPECT_TRUE(rig.terminal.shows(screen));
  EXPECT_EQ(screen.cell(1, 24).ch, 'a');
}

TEST(Renderer, RestoreSequenceGivesBackColoursAndCursor) {
  Screen screen;
  Renderer renderer;
  Capture capture;
  renderer.start({80, 30});
  screen.clear();
  screen.move_to(28, 19);
  capture.render(renderer, screen);
  char bytes[64];
  const std::string restore(bytes, renderer.restore_sequence(bytes, sizeof bytes));
  EXPECT_EQ(restore, "\x1b[r\x1b[19;28H\x1b[0m\x1b[?25h");
}

// A clear not yet sent when a signal ends the program is the last thing it did: the
// hand-back clears the screen in its colours, in every colour mode.
TEST(Renderer, AClearStillHeldGoesOutWithTheHandBack) {
  for (const ColorMode mode : {ColorMode::sixteen, ColorMode::direct, ColorMode::eight}) {
    SCOPED_TRACE(static_cast<int>(mode));
    Rig rig(80, 25, with_colors(mode));
    rig.screen.put('x');
    rig.show();
    rig.screen.set_background(5);
    rig.screen.set_foreground(11);
    rig.screen.clear();
    EXPECT_EQ(rig.render(), "") << "held until what follows is known";
    char bytes[128];
    rig.fed(std::string(bytes, rig.renderer.restore_sequence(bytes, sizeof bytes)));
    EXPECT_TRUE(rig.terminal.shows(rig.screen));
  }
}

// Clears in a loop, the cursor moved or not between them: after each, what was sent and
// the hand-back show the last clear's colours and the cursor where the program left it.
TEST(Renderer, TheHandBackOfClearsInALoopFollowsTheirColoursAndTheCursor) {
  struct Step {
    int background;
    int foreground;
    int x = 0;  // 0: the cursor stays where the clear put it
    int y = 0;
  };
  const Step steps[] = {{1, 1},  {2, 2},         {3, 3, 10, 5},  {4, 4, 10, 5},
                        {4, 4},  {4, 9, 80, 25}, {5, 5, 80, 25}, {5, 5, 3, 3},
                        {6, 14}, {1, 1, 40, 12}};
  Screen screen;
  Renderer renderer;
  Capture capture;
  renderer.start({80, 25});
  screen.put('x');
  std::string sent = capture.show(renderer, screen);
  for (const Step& step : steps) {
    SCOPED_TRACE(testing::Message() << "background " << step.background << ", cursor (" << step.x
                                    << ", " << step.y << ")");
    screen.set_background(step.background);
    screen.set_foreground(step.foreground);
    screen.clear();
    if (step.x > 0) screen.move_to(step.x, step.y);
    sent += capture.render(renderer, screen);
    char bytes[Renderer::kRestoreRoom];
    Emulator terminal(80, 25);
    terminal.feed(sent + std::string(bytes, renderer.restore_sequence(bytes, sizeof bytes)));
    EXPECT_TRUE(terminal.shows(screen));
  }
}

// A loop of clears through thirteen colours, as destellos makes them: every round after the
// first sends the same bytes, what the erases were the first time, and each clear reaches
// the terminal whole once the next is made.
TEST(Renderer, ClearsInALoopSendTheSameErasesEachRound) {
  Rig rig(80, 25);
  std::string rounds[3];
  int before = 0;  // the rig starts on a clear in light grey on black
  for (std::string& round : rounds) {
    for (int x = 1; x <= 13; ++x) {
      rig.screen.set_background(x);
      rig.screen.set_foreground(x);
      rig.screen.clear();
      round += rig.render();
      for (const auto& [cx, cy] : {std::pair{1, 1}, std::pair{80, 25}, std::pair{33, 14}}) {
        ASSERT_EQ(rig.terminal.cell(cx, cy).bg, before & 7) << "clear " << x;
      }
      before = x;
    }
  }
  EXPECT_EQ(rounds[1], rounds[2]) << pty_testing::escape_bytes(rounds[2]);
  EXPECT_EQ(std::count(rounds[2].begin(), rounds[2].end(), 'J'), 13);
  rig.show();
  EXPECT_TRUE(rig.terminal.shows(rig.screen));
}

// Some terminals push the screen into their scrollback at ESC [ 2 J, and not all of them
// can be told apart: a clear erases from the top left corner, the cursor going there once,
// and clears in a loop are each their colour and ESC [ J. A clear held at a way out homes
// the cursor too, which the hand-back then puts back where the program left it.
TEST(Renderer, AClearLeavesTheScrollbackAlone) {
  Rig rig(80, 25);
  rig.screen.move_to(30, 12);
  rig.screen.put('x');
  rig.show();
  std::string clears;
  for (const int background : {1, 2, 1}) {
    rig.screen.set_background(background);
    rig.screen.clear();
    clears += rig.render();
  }
  clears += rig.show();
  EXPECT_TRUE(rig.terminal.shows(rig.screen));
  EXPECT_EQ(clears, "\x1b[44m\x1b[H\x1b[J\x1b[42m\x1b[J\x1b[44m\x1b[J")
      << pty_testing::escape_bytes(clears);

  rig.screen.move_to(40, 20);
  rig.screen.put('y');
  rig.show();
  rig.screen.set_background(5);
  rig.screen.clear();
  rig.screen.move_to(7, 9);
  EXPECT_EQ(rig.render(), "") << "held until what follows is known";
  char bytes[128];
  const std::string hand_back(bytes, rig.renderer.restore_sequence(bytes, sizeof bytes));
  EXPECT_EQ(hand_back.find("\x1b[2J"), std::string::npos) << pty_testing::escape_bytes(hand_back);
  rig.fed(hand_back);
  EXPECT_TRUE(rig.terminal.shows(rig.screen));
}

// How a clear in blue reaches each kind of terminal, once the screen is drawn; what the
// window shows beside and below the screen stays as it was. Where one sequence erases the
// screen alone, a clear on a larger window costs what it costs at 80 x 25.
TEST(Renderer, AClearUsesTheErasesTheTerminalHasAndNoneBeyondTheScreen) {
  struct Case {
    const char* name;
    int columns, rows;
    TerminalCapabilities caps = {};
    bool cursor_at_end = false;  // the terminal's cursor at (80, 25) before the clear
    int screen_erases = 0;       // ESC [ J from the top left corner
    int erases_above = 0;        // ESC [ 1 J
    int line_start_erases = 0, character_erases = 0;
    int deleted_rows = 0;      // sequences of ESC [ n M
    int rectangle_erases = 0;  // ESC [ t ; l ; b ; r $ z
  };
  TerminalCapabilities without_line_start_erase;
  without_line_start_erase.erase_to_line_start = false;
  TerminalCapabilities with_neither = without_line_start_erase;
  with_neither.erase_characters = false;
  TerminalCapabilities deleting_rows;
  deleting_rows.deleted_rows_take_background = true;
  TerminalCapabilities with_rectangles = deleting_rows;
  with_rectangles.erases_rectangles = true;
  TerminalCapabilities rectangles_alone = with_neither;
  rectangles_alone.erases_rectangles = true;
  const Case cases[] = {
      {.name = "80x25", .columns = 80, .rows = 25, .screen_erases = 1},
      {.name = "smaller", .columns = 60, .rows = 20, .screen_erases = 1},
      {.name = "taller", .columns = 80, .rows = 40, .erases_above = 1},
      {.name = "narrower and taller", .columns = 60, .rows = 30, .erases_above = 1},
      {.name = "100x30", .columns = 100, .rows = 30, .line_start_erases = 25},
      {.name = "200x60", .columns = 200, .rows = 60, .line_start_erases = 25},
      {.name = "wider and short", .columns = 200, .rows = 10, .line_start_erases = 10},
      {.name = "wider, without ESC [ 1 K",
       .columns = 200,
       .rows = 60,
       .caps = without_line_start_erase,
       .character_erases = 25},
      {.name = "wider, without either row erase", .columns = 200, .rows = 60, .caps = with_neither},
      {.name = "taller, deleting rows",
       .columns = 80,
       .rows = 40,
       .caps = deleting_rows,
       .deleted_rows = 1},
      {.name = "taller, deleting rows, the cursor at the screen's end",
       .columns = 80,
       .rows = 40,
       .caps = deleting_rows,
       .cursor_at_end = true,
       .erases_above = 1},
      {.name = "narrower and taller, deleting rows",
       .columns = 60,
       .rows = 30,
       .caps = deleting_rows,
       .deleted_rows = 1},
      {.name = "wider, deleting rows but no rectangle",
       .columns = 200,
       .rows = 60,
       .caps = deleting_rows,
       .line_start_erases = 25},
      {.name = "100x30, erasing a rectangle",
       .columns = 100,
       .rows = 30,
       .caps = with_rectangles,
       .rectangle_erases = 1},
      {.name = "200x60, erasing a rectangle",
       .columns = 200,
       .rows = 60,
       .caps = with_rectangles,
       .rectangle_erases = 1},
      {.name = "wider and short, erasing a rectangle",
       .columns = 200,
       .rows = 10,
       .caps = with_rectangles,
       .rectangle_erases = 1},
      {.name = "wider, erasing a rectangle and no row erase",
       .columns = 200,
       .rows = 60,
       .caps = rectangles_alone,
       .rectangle_erases = 1},
      {.name = "taller, erasing a rectangle: the rows deleted still",
       .columns = 80,
       .rows = 40,
       .caps = with_rectangles,
       .deleted_rows = 1},
      {.name = "no back-colour erase",
       .columns = 80,
       .rows = 25,
       .caps = without_back_color_erase(true)},
      {.name = "no back-colour erase, wider",
       .columns = 200,
       .rows = 60,
       .caps = without_back_color_erase(true)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Emulator terminal(c.columns, c.rows, c.caps);
    // What stood on the window before, in red: it stays outside the screen.
    terminal.feed("\x1b[41m" + std::string(static_cast<std::size_t>(c.columns * c.rows), ' '));
    Screen screen;
    Renderer renderer;
    Capture capture;
    renderer.start({c.columns, c.rows}, c.caps);
    screen.clear();
    if (c.cursor_at_end) screen.move_to(kColumns, kRows);
    terminal.feed(capture.show(renderer, screen));
    screen.set_background(1);
    screen.clear();
    const std::string bytes = capture.show(renderer, screen);
    terminal.feed(bytes);
    EXPECT_TRUE(terminal.shows(screen));
    for (int y = 1; y <= c.rows; ++y) {
      for (int x = y <= kRows ? kColumns + 1 : 1; x <= c.columns; ++x) {
        ASSERT_EQ(terminal.cell(x, y).bg, 4) << "outside the screen at " << x << "," << y;
      }
    }
    const auto count = [&bytes](std::string_view what) {
      int n = 0;
      for (std::size_t at = bytes.find(what); at != std::string::npos;
           at = bytes.find(what, at + 1)) {
        ++n;
      }
      return n;
    };
    const std::string shown = pty_testing::escape_bytes(bytes);
    EXPECT_EQ(count("\x1b[2J"), 0) << shown;
    EXPECT_EQ(count("\x1b[J"), c.screen_erases) << shown;
    EXPECT_EQ(count("\x1b[1J"), c.erases_above) << shown;
    EXPECT_EQ(count("\x1b[K"), 0) << shown;
    EXPECT_EQ(count("\x1b[1K"), c.line_start_erases) << shown;
    EXPECT_EQ(count("X"), c.character_erases) << shown;
    EXPECT_EQ(count("M"), c.deleted_rows) << shown;
    EXPECT_EQ(count("$z"), c.rectangle_erases) << shown;
    EXPECT_EQ(count("\x1b[?69"), 0) << "no margins: " << shown;
    if (c.screen_erases + c.erases_above + c.deleted_rows + c.rectangle_erases > 0) {
      EXPECT_LE(count("\x1b"), 4) << "a colour, the erase and the cursor's moves: " << shown;
      EXPECT_LE(bytes.size(), 20u) << shown;
    }
    if (c.line_start_erases + c.character_erases > 0) {
      // The row erases' shortest forms, and a line feed between rows.
      const std::size_t rows = static_cast<std::size_t>(c.line_start_erases + c.character_erases);
      EXPECT_LE(bytes.size(), 20 + (c.line_start_erases > 0 ? 5 : 6) * rows) << shown;
    }
    const bool writes_blanks =
        !c.caps.back_color_erase || (c.columns > kColumns && !c.caps.erase_characters &&
                                     !c.caps.erase_to_line_start && !c.caps.erases_rectangles);
    if (writes_blanks) {
      // Every cell of the screen that the window shows, written as a blank in blue.
      EXPECT_EQ(count(" "), std::min(c.columns, kColumns) * std::min(c.rows, kRows));
      EXPECT_LT(bytes.size(), 2300u) << "blanks, a colour and the rows' starts: nothing more";
    }
  }
}

// A frame's row of one glyph is the glyph and a repeat, and runs of blanks an erase, on a
// terminal that honours them; elsewhere each cell is written. Beside a wider window's
// screen no erase reaches past column 80.
TEST(Renderer, RunsAreRepeatedOrErasedOnlyWhereTheTerminalHonoursIt) {
  struct Case {
    const char* name;
    int columns;
    TerminalCapabilities caps;
    int repeats;  // ESC [ n b sequences: the frame's row, the row of x, and blanks
    std::vector<std::string> erases;
  };
  TerminalCapabilities entry_only;  // what xterm-256color's entry offers, no more
  TerminalCapabilities repeating = identified_terminal();
  repeating.erases_blank_runs = false;
  TerminalCapabilities repeating_ascii = repeating;  // as tmux
  repeating_ascii.repeats_only_ascii = true;
  const Case cases[] = {
      {"identified", 80, identified_terminal(), 2, {"\x1b[40X", "\x1b[K"}},
      {"identified, wider", 100, identified_terminal(), 2, {"\x1b[40X", "\x1b[20X"}},
      {"repeating only", 80, repeating, 4, {}},               // the blanks too
      {"repeating ASCII alone", 80, repeating_ascii, 3, {}},  // not the frame's ═
      {"the entry alone", 80, entry_only, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(c.columns, 25, c.caps);
    rig.fed("\x1b[41m\x1b[1;81H" + std::string(20, ' ') + "\x1b[0m");  // beside the screen
    rig.renderer.invalidate();
    Screen& screen = rig.screen;
    screen.move_to(2, 3);
    for (int i = 0; i < 78; ++i) screen.put(0xCD);  // ═ in columns 2-79
    screen.move_to(1, 5);
    for (int i = 0; i < 80; ++i) screen.put('x');
    std::string bytes = rig.show();
    EXPECT_TRUE(rig.terminal.shows(screen)) << pty_testing::escape_bytes(bytes);
    screen.move_to(11, 5);
    for (int i = 0; i < 40; ++i) screen.put(' ');
    screen.move_to(61, 5);
    for (int i = 0; i < 20; ++i) screen.put(' ');
    const std::string blanks = rig.show();
    bytes += blanks;
    EXPECT_TRUE(rig.terminal.shows(screen)) << pty_testing::escape_bytes(blanks);
    if (c.columns > kColumns) {
      EXPECT_EQ(rig.terminal.cell(81, 1).bg, 4) << "beside the screen";
    }
    int repeats = 0;
    for (std::size_t at = bytes.find("\x1b["); at != std::string::npos;
         at = bytes.find("\x1b[", at + 1)) {
      std::size_t end = at + 2;
      while (end < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[end]))) ++end;
      if (end < bytes.size() && bytes[end] == 'b') ++repeats;
    }
    EXPECT_EQ(repeats, c.repeats) << pty_testing::escape_bytes(bytes);
    for (const std::string& erase : c.erases) {
      EXPECT_NE(blanks.find(erase), std::string::npos)
          << pty_testing::escape_bytes(erase) << " in " << pty_testing::escape_bytes(blanks);
    }
    if (c.erases.empty()) {
      EXPECT_EQ(blanks.find('X'), std::string::npos) << pty_testing::escape_bytes(blanks);
    }
    if (c.repeats > 0 && !c.caps.repeats_only_ascii) {
      EXPECT_LT(bytes.size(), 200u) << "the rows in a few bytes, not 158 glyphs";
    }
  }
}

void scroll_writes_the_new_row(const TerminalCapabilities& caps) {
  Emulator terminal(80, 25, caps);
  Screen screen;
  Renderer renderer;
  Capture capture;
  renderer.start({80, 25}, caps);
  screen.set_background(2);
  screen.clear();
  screen.move_to(1, 25);
  screen.put('a');
  terminal.feed(capture.show(renderer, screen));
  screen.move_to(1, 25);
  screen.output('\n');
  const std::string bytes = capture.show(renderer, screen);
  terminal.feed(bytes);
  EXPECT_TRUE(terminal.shows(screen));
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), ' '), 80) << "the new row's blanks";
  EXPECT_LT(bytes.size(), 100u) << "a scroll, not a redraw";
}

// Without back-colour erase, or on a terminal that scrolls its rows in in its default
// colours whatever its erases do, the row a scroll brings in shows the default colours: it
// is written again in the screen's.
TEST(Renderer, AScrollWithoutBackColourEraseWritesTheNewRow) {
  TerminalCapabilities scrolling_in_default_colours;
  scrolling_in_default_colours.scrolled_rows_take_background = false;
  for (const TerminalCapabilities& caps :
       {without_back_color_erase(true), scrolling_in_default_colours}) {
    SCOPED_TRACE(caps.back_color_erase ? "scrolled in default colours" : "no back-colour erase");
    scroll_writes_the_new_row(caps);
  }
}

// A dark foreground after a bright one takes the intensity off (some terminals turn it on
// with SGR 90-97 and keep it through SGR 30-37), and eight colours show the bright ones as
// bold.
TEST(Renderer, IntensityFollowsTheForeground) {
  struct Case {
    ColorMode colors;
    std::string bright, dark_after_bright;
  };
  const Case cases[] = {
      {ColorMode::sixteen, "\x1b[93m", "\x1b[22;33m"},
      {ColorMode::eight, "\x1b[1;33m", "\x1b[22;33m"},
      {ColorMode::direct, "\x1b[38;2;255;255;85m", "\x1b[38;2;170;85;0m"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.colors));
    Screen screen;
    Renderer renderer;
    Capture capture;
    renderer.start({80, 25}, with_colors(c.colors));
    // The pen change right before the character written.
    const auto pen_for = [&](int color) {
      screen.set_foreground(color);
      screen.put('x');
      const std::string bytes = capture.render(renderer, screen);
      const std::size_t end = bytes.rfind('x');
      const std::size_t start = bytes.rfind("\x1b[", end);
      return bytes.substr(start, end - start);
    };
    pen_for(7);
    EXPECT_EQ(pen_for(14), c.bright);
    EXPECT_EQ(pen_for(6), c.dark_after_bright);
    EXPECT_EQ(pen_for(14), c.bright);
    EXPECT_EQ(pen_for(12), c.colors == ColorMode::direct  ? "\x1b[38;2;255;85;85m"
                           : c.colors == ColorMode::eight ? "\x1b[31m"
                                                          : "\x1b[91m");
  }
}

// In a character set without the frames, they go through the line-drawing set, which the
// hand-back leaves.
TEST(Renderer, LineDrawingIsEnteredForFramesAndLeftForTextAndAtTheHandBack) {
  TerminalCapabilities caps = latin1_terminal();
  caps.enable_line_drawing = ControlString::of("\x1b)0");
  Screen screen;
  Renderer renderer;
  Capture capture;
  renderer.start({80, 25}, caps);
  screen.clear();
  capture.show(renderer, screen);
  for (const int code : {201, 205, int{'a'}, 0xA2, 187})
    screen.put(static_cast<std::uint8_t>(code));  // ╔═aó╗
  EXPECT_EQ(capture.render(renderer, screen), "\x1b)0\x1b(0lq\x1b(Ba\xf3\x1b(0k");
  char bytes[64];
  const std::string restore(bytes, renderer.restore_sequence(bytes, sizeof bytes));
  EXPECT_EQ(restore, "\x1b(B\x1b[0m\x1b[?25h");
}

// A resize leaves the terminal's character set unknown (a terminal may reset it, or not):
// the hand-back then leaves the line-drawing set whatever was last sent.
TEST(Renderer, TheHandBackLeavesTheLineDrawingSetAResizeMadeUnknown) {
  Renderer renderer;
  renderer.start({80, 25}, latin1_terminal());
  char bytes[64];
  const std::string ordinary(bytes, renderer.restore_sequence(bytes, sizeof bytes));
  EXPECT_EQ(ordinary.find("\x1b(B"), std::string::npos) << "nothing to leave yet";
  renderer.set_shape({100, 30});
  const std::string unknown(bytes, renderer.restore_sequence(bytes, sizeof bytes));
  EXPECT_NE(unknown.find("\x1b(B"), std::string::npos);
}

// A cursor off a smaller window waits at the start of a row: the shell's prompt after the
// program does not wrap and scroll.
TEST(Renderer, ACursorOffTheWindowIsParkedAtTheStartOfARow) {
  struct Case {
    int x, y;
    pty_testing::Position parked;
  };
  const Case cases[] = {{30, 10, {30, 10}},
                        {70, 10, {1, 11}},
                        {70, 20, {1, 20}},
                        {30, 24, {1, 20}},
                        {60, 20, {60, 20}}};
  for (const Case& c : cases) {
    Emulator terminal(60, 20);
    Screen screen;
    Renderer renderer;
    Capture capture;
    renderer.start({60, 20});
    screen.clear();
    screen.move_to(c.x, c.y);
    terminal.feed(capture.show(renderer, screen));
    EXPECT_EQ(terminal.cursor(), c.parked) << "cursor at (" << c.x << ", " << c.y << ")";
  }
}

}  // namespace
}  // namespace console
