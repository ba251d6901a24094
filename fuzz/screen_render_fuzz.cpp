// Any sequence of console operations on the screen model, rendered to a terminal emulator
// (libvterm) of any of a few shapes: after every render the emulator shows exactly the
// model, cell for cell (glyph, colours, blink, nothing else) and the cursor where the model
// has it; nothing is drawn outside the 80 x 25 screen; and the bytes sent when the program
// ends hand the terminal back with its own colours, its whole height to scroll in, and the
// cursor where the program left it.
//
// Input: one byte for the terminal's shape, then operations, one byte each followed by
// their arguments (see run_operation). Missing bytes read as 0.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "console/cp850.h"
#include "console/renderer.h"
#include "console/screen.h"
#include "tests/support/shows_model.h"

namespace {

using console::Cell;
using console::kColumns;
using console::kRows;
using console::OutputBuffer;
using console::Renderer;
using console::Screen;
using console::TerminalShape;

void check(bool condition) {
  if (!condition) std::abort();
}

struct Terminal {
  TerminalShape shape;
  bool direct_colour;
};
constexpr Terminal kTerminals[] = {
    {{80, 25}, false}, {{80, 25}, true},  {{100, 30}, false}, {{132, 43}, true},
    {{80, 24}, false}, {{79, 25}, false}, {{40, 10}, true},
};

// How the terminal colours and erases: the first input byte chooses the terminal (its
// remainder) and, from its quotient, eight colours or no back-colour erase, whether the
// cursor waits at the last column, and whether it is one whose answers allow the erases
// and repeats beyond its entry.
console::TerminalCapabilities capabilities_of(const Terminal& terminal, int choice) {
  console::TerminalCapabilities caps;
  caps.colors = terminal.direct_colour ? console::ColorMode::direct : console::ColorMode::sixteen;
  if (choice % 3 == 1) caps.colors = console::ColorMode::eight;
  caps.back_color_erase = (choice & 4) == 0;
  caps.erase_characters = (choice & 8) == 0;
  caps.erase_to_line_start = (choice & 16) == 0;
  const bool identified = (choice & 2) != 0;
  caps.scrolled_rows_take_background = (choice & 64) == 0;
  caps.deleted_rows_take_background = identified;
  caps.erases_rectangles = identified;
  caps.repeats_last_glyph = identified;
  caps.repeats_only_ascii = identified && (choice & 32) != 0;
  caps.erases_blank_runs = identified;
  caps.waits_at_last_column = choice % 5 != 4;
  return caps;
}

// libvterm in a window of the given shape.
class Emulator : public pty_testing::Emulator {
 public:
  Emulator(TerminalShape shape, pty_testing::TerminalKind kind)
      : pty_testing::Emulator(shape.columns, shape.rows), kind_(kind) {
    // What a program finds: the terminal cannot be read back, and the console takes it to
    // be blank in light grey on black. Start the emulator so, then the two can be compared
    // from the first render on.
    feed("\x1b[37;40m\x1b[2J\x1b[H");
  }

  void resize(TerminalShape shape) { pty_testing::Emulator::resize(shape.columns, shape.rows); }

  void check_shows(const Screen& model) const {
    check(!pty_testing::difference_from_model(*this, model, kind_));
  }

  // The terminal as the shell gets it back.
  void check_handed_back(const Screen& model) {
    check(cursor() == pty_testing::shown_cursor(model.x(), model.y(), cols(), rows()));
    check(pen().fg == pty_testing::kDefaultColor);
    check(pen().bg == pty_testing::kDefaultColor);
    check(!pen().blink);
    // The whole height scrolls again: a line feed on the last row moves row 2 to row 1.
    const std::string second = row(2);
    feed("\x1b[" + std::to_string(rows()) + ";1H\n");
    check(row(1) == second);
  }

 private:
  pty_testing::TerminalKind kind_;
};

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool done() const { return at_ >= size_; }
  std::uint8_t next() { return at_ < size_ ? data_[at_++] : 0; }
  int in_range(int low, int high) { return low + next() % (high - low + 1); }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

struct Run {
  Run(TerminalShape shape, const console::TerminalCapabilities& caps)
      : emulator(shape, {.bright_as_bold = caps.colors == console::ColorMode::eight}),
        out(&to_emulator, &emulator) {
    renderer.start(shape, caps);
  }
  static void to_emulator(void* emulator, const char* data, std::size_t size) {
    static_cast<Emulator*>(emulator)->feed(std::string_view(data, size));
  }
  // After an operation: its changes drawn, the cursor perhaps not yet in place.
  void render() {
    renderer.render(screen, out);
    out.flush();
  }
  // The program waits: the terminal shows the screen, cursor and all.
  void wait() {
    render();
    renderer.place_cursor(screen, out);
    out.flush();
    emulator.check_shows(screen);
  }

  Screen screen;
  Renderer renderer;
  Emulator emulator;
  OutputBuffer out;
  std::array<std::uint8_t, kColumns * kRows * 2> saved{};
};

// Coordinates a little beyond the screen on every side, so that refusals are exercised too.
int any_x(Input& in) { return in.in_range(-1, kColumns + 2); }
int any_y(Input& in) { return in.in_range(-1, kRows + 2); }

void run_operation(Run& run, Input& in) {
  Screen& screen = run.screen;
  switch (in.next() % 13) {
    case 0:
      screen.clear();
      break;
    case 1:
      screen.move_to(any_x(in), any_y(in));
      break;
    case 2:
      screen.set_foreground(in.next());
      break;
    case 3:
      screen.set_background(in.next());
      break;
    case 4:
      screen.put(in.next());
      break;
    case 5:
      screen.output(in.next());
      break;
    case 6: {  // a long text in one operation: wraps and scrolls between two renders
      const int length = in.next() * 4;
      const int first = in.next(), step = in.next();
      for (int i = 0; i < length; ++i) screen.put(static_cast<std::uint8_t>(first + i * step));
      break;
    }
    case 7:
      screen.erase_back(in.in_range(0, 100));
      break;
    case 8: {
      const int left = any_x(in), top = any_y(in), right = any_x(in), bottom = any_y(in);
      const std::uint8_t seed = in.next();
      for (std::size_t i = 0; i < run.saved.size(); ++i) {
        run.saved[i] = static_cast<std::uint8_t>(seed * (i + 1));
      }
      screen.write_rect(left, top, right, bottom, run.saved.data());
      break;
    }
    case 9: {  // gettext here, puttext there
      const int left = any_x(in), top = any_y(in), right = any_x(in), bottom = any_y(in);
      const int dx = in.in_range(-10, 10), dy = in.in_range(-5, 5);
      if (screen.read_rect(left, top, right, bottom, run.saved.data())) {
        screen.write_rect(left + dx, top + dy, right + dx, bottom + dy, run.saved.data());
      }
      break;
    }
    case 10:
      run.wait();
      break;
    case 11: {  // the window is resized
      const TerminalShape shape = kTerminals[in.next() % std::size(kTerminals)].shape;
      run.emulator.resize(shape);
      run.renderer.set_shape(shape);
      break;
    }
    case 12: {
      // Stopped and continued: the shell had the terminal meanwhile and left it its way.
      char bytes[64];
      run.emulator.feed(
          std::string_view(bytes, run.renderer.restore_sequence(bytes, sizeof bytes)));
      run.emulator.feed("\x1b[0;44m$ fg\r\n\x1b[2J\x1b[1;7;4m");
      run.renderer.invalidate();
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  const int first = in.next();
  const Terminal& terminal = kTerminals[first % std::size(kTerminals)];
  const auto run = std::make_unique<Run>(
      terminal.shape, capabilities_of(terminal, first / static_cast<int>(std::size(kTerminals))));
  while (!in.done()) {
    run_operation(*run, in);
    run->render();
  }
  run->wait();
  char bytes[64];
  const std::size_t n = run->renderer.restore_sequence(bytes, sizeof bytes);
  check(n > 0);
  run->emulator.feed(std::string_view(bytes, n));
  run->emulator.check_handed_back(run->screen);
  return 0;
}
