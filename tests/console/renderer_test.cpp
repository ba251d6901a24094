// The renderer against a real terminal emulator: whatever the model holds, the bytes
// sent make libvterm show the same cells, colours and cursor, and no more bytes than
// the change needs.
#include "console/renderer.h"

#include <gtest/gtest.h>
#include <vterm.h>

#include <random>
#include <string>

#include "console/cp850.h"
#include "console/screen.h"
#include "tests/support/vterm_colors.h"

namespace console {
namespace {

using pty_testing::pc_color;

class Emulator {
 public:
  Emulator(int columns, int rows) : columns_(columns), rows_(rows) {
    vt_ = vterm_new(rows, columns);
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_reset(screen_, 1);
  }
  ~Emulator() { vterm_free(vt_); }
  Emulator(const Emulator&) = delete;
  Emulator& operator=(const Emulator&) = delete;

  void feed(const std::string& bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }

  // Every visible cell and the cursor equal the model's; the first difference is reported.
  ::testing::AssertionResult shows(const Screen& model) const {
    for (int y = 1; y <= std::min(rows_, kRows); ++y) {
      for (int x = 1; x <= std::min(columns_, kColumns); ++x) {
        VTermScreenCell cell;
        vterm_screen_get_cell(screen_, VTermPos{y - 1, x - 1}, &cell);
        const char32_t glyph = cell.chars[0] == 0 ? U' ' : cell.chars[0];
        const Cell& want = model.cell(x, y);
        if (glyph != cp850::kGlyphs[want.ch] || pc_color(cell.fg, true) != (want.attr & 0x0F) ||
            pc_color(cell.bg, false) != ((want.attr >> 4) & 7) ||
            (cell.attrs.blink != 0) != ((want.attr & 0x80) != 0)) {
          return ::testing::AssertionFailure()
                 << "cell (" << x << ", " << y << "): model " << int{want.ch} << "/"
                 << int{want.attr} << ", terminal U+" << std::hex << std::uint32_t{glyph}
                 << std::dec << " fg " << pc_color(cell.fg, true) << " bg "
                 << pc_color(cell.bg, false) << " blink " << cell.attrs.blink;
        }
      }
    }
    VTermPos cursor;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &cursor);
    const int want_x = std::min(model.x(), columns_), want_y = std::min(model.y(), rows_);
    if (cursor.col + 1 != want_x || cursor.row + 1 != want_y) {
      return ::testing::AssertionFailure()
             << "cursor at (" << cursor.col + 1 << ", " << cursor.row + 1 << "), model at ("
             << model.x() << ", " << model.y() << ")";
    }
    return ::testing::AssertionSuccess();
  }

 private:
  int columns_, rows_;
  VTerm* vt_;
  VTermScreen* screen_;
};

// Renders into a string, as the console would send it in writes.
class Capture {
 public:
  Capture() : out_(&Capture::sink, this) {}
  std::string render(Renderer& renderer, Screen& screen) {
    bytes_.clear();
    renderer.render(screen, out_);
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

TEST(Renderer, AnySequenceOfOperationsShowsTheModel) {
  struct Shape {
    int columns, rows;
    bool truecolor;
  };
  for (const Shape shape : {Shape{80, 25, false}, Shape{80, 25, true}, Shape{100, 30, false},
                            Shape{60, 20, false}, Shape{81, 24, true}}) {
    SCOPED_TRACE(::testing::Message()
                 << shape.columns << "x" << shape.rows << (shape.truecolor ? " truecolor" : ""));
    for (unsigned seed = 1; seed <= 40; ++seed) {
      std::mt19937 random(seed);
      Emulator terminal(shape.columns, shape.rows);
      Screen screen;
      Renderer renderer;
      Capture capture;
      renderer.start({shape.columns, shape.rows, shape.truecolor});
      screen.put('!');  // the first drawing takes over the terminal
      terminal.feed(capture.render(renderer, screen));
      for (int step = 0; step < 150; ++step) {
        random_operation(random, screen);
        terminal.feed(capture.render(renderer, screen));
        if (step % 10 == 9) {
          ASSERT_TRUE(terminal.shows(screen)) << "seed " << seed;
        }
      }
      ASSERT_TRUE(terminal.shows(screen)) << "seed " << seed;
      renderer.invalidate();  // as after a resize: everything again
      terminal.feed(capture.render(renderer, screen));
      ASSERT_TRUE(terminal.shows(screen)) << "seed " << seed << " after a redraw";
    }
  }
}

TEST(Renderer, SendsNothingUntilTheProgramFirstDraws) {
  Screen screen;
  Renderer renderer;
  Capture capture;
  renderer.start({80, 25, false});
  screen.set_background(1);
  const std::string moved = (screen.move_to(5, 5), capture.render(renderer, screen));
  EXPECT_EQ(moved, "\x1b[5;5H");  // only the cursor; what the terminal showed stays
}

TEST(Renderer, AClearIsOneShortEraseAndAnEchoIsItsGlyph) {
  Screen screen;
  Renderer renderer;
  Capture capture;
  renderer.start({80, 25, false});
  screen.clear();
  capture.render(renderer, screen);

  screen.set_background(1);
  screen.set_foreground(1);
  screen.clear();
  const std::string clear = capture.render(renderer, screen);
  EXPECT_LE(clear.size(), 16u) << clear;
  EXPECT_NE(clear.find("\x1b[2J"), std::string::npos);
  EXPECT_EQ(clear.find("\x1b[2J"), clear.rfind("\x1b[2J"));

  screen.output('7');
  EXPECT_EQ(capture.render(renderer, screen), "7");
  screen.output(0xA2);  // ó, two bytes of UTF-8
  EXPECT_EQ(capture.render(renderer, screen), "\xc3\xb3");

  // Nothing changed: nothing sent.
  EXPECT_EQ(capture.render(renderer, screen), "");
  screen.clear();
  capture.render(renderer, screen);
  screen.clear();  // already blank in these colours
  EXPECT_EQ(capture.render(renderer, screen), "");
}

TEST(Renderer, AScrollIsTheTerminalsOwnInsideItsRegion) {
  Emulator terminal(80, 30);
  Screen screen;
  Renderer renderer;
  Capture capture;
  renderer.start({80, 30, false});
  screen.clear();
  screen.move_to(1, 25);
  screen.put('a');
  terminal.feed(capture.render(renderer, screen));
  screen.move_to(1, 25);
  screen.put('\n');
  const std::string bytes = capture.render(renderer, screen);
  terminal.feed(bytes);
  EXPECT_LT(bytes.size(), 12u) << "a scroll, not a redraw";
  EXPECT_TRUE(terminal.shows(screen));
  EXPECT_EQ(screen.cell(1, 24).ch, 'a');
}

TEST(Renderer, RestoreSequenceGivesBackColoursAndCursor) {
  Screen screen;
  Renderer renderer;
  Capture capture;
  renderer.start({80, 30, false});
  screen.clear();
  screen.move_to(28, 19);
  capture.render(renderer, screen);
  char bytes[64];
  const std::string restore(bytes, renderer.restore_sequence(bytes, sizeof bytes));
  EXPECT_EQ(restore, "\x1b[r\x1b[19;28H\x1b[0m\x1b[?25h");
}

}  // namespace
}  // namespace console
