// Micro-benchmarks of the console's hot paths, without a terminal: the key decoder fed a
// long mixed input, and single operations on the screen model followed by the render
// that the console sends after each of them. The sink counts what would be written, so
// each benchmark also reports its bytes and writes per operation.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/keys.h"
#include "console/renderer.h"
#include "console/screen.h"

namespace {

using console::OutputBuffer;
using console::Renderer;
using console::Screen;

// ---- Key decoding --------------------------------------------------------------------

// What a user at an xterm, a Linux console or tmux sends: text, UTF-8, cursor and
// function keys with and without modifiers, Alt+letter, Backspace and Enter.
std::string mixed_input() {
  constexpr std::string_view kPieces[] = {
      "hola 123\r", "\xc3\xb1", "\x1b[A", "\x1bOB",   "\x1b[1;5C", "\x1bOP",    "\x1b[15~",
      "\x1b[[A",    "\x1bn",    "\x7f",   "\xc3\xa9", "\x1b[2~",   "\x1b[5;3~", "x"};
  std::string input;
  while (input.size() < 64 * 1024) {
    for (std::string_view piece : kPieces) input += piece;
  }
  return input;
}

void BM_DecodeMixedKeys(benchmark::State& state) {
  const std::string input = mixed_input();
  console::KeyDecoder decoder;
  console::KeyQueue keys;
  std::size_t codes = 0;
  for (auto _ : state) {
    for (char byte : input) {
      decoder.feed(static_cast<std::uint8_t>(byte), keys);
      // getch takes the codes as they come; a full queue would drop them.
      while (keys.size() > console::KeyQueue::kCapacity / 2) {
        benchmark::DoNotOptimize(keys.pop());
        ++codes;
      }
    }
    while (!keys.empty()) {
      benchmark::DoNotOptimize(keys.pop());
      ++codes;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
  state.counters["codes"] =
      benchmark::Counter(static_cast<double>(codes), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_DecodeMixedKeys);

// ---- One operation and its render -------------------------------------------------------

struct Sent {
  std::size_t bytes = 0;
  std::size_t writes = 0;
};

void count_sent(void* context, const char* data, std::size_t size) {
  benchmark::DoNotOptimize(data);
  auto* sent = static_cast<Sent*>(context);
  sent->bytes += size;
  ++sent->writes;
}

// A console as the programs have it after their first clear: the terminal shows the
// model, its colours and cursor known to the renderer.
struct Console {
  Screen screen;
  Renderer renderer;
  Sent sent;
  OutputBuffer out{&count_sent, &sent};

  Console() {
    renderer.start({});
    screen.set_background(1);
    screen.clear();
    show();
    sent = {};
  }
  void show() {
    renderer.render(screen, out);
    out.flush();
  }
  void report(benchmark::State& state) const {
    using benchmark::Counter;
    state.counters["bytes"] = Counter(static_cast<double>(sent.bytes), Counter::kAvgIterations);
    state.counters["writes"] = Counter(static_cast<double>(sent.writes), Counter::kAvgIterations);
  }
};

// A character typed along a row: colours and cursor already fit. Going back to the start
// of the row when it is full is not part of the measure.
void BM_PutchRender(benchmark::State& state) {
  Console c;
  char letter = 'a';
  for (auto _ : state) {
    c.screen.put(static_cast<std::uint8_t>(letter));
    c.show();
    letter = letter == 'z' ? 'a' : static_cast<char>(letter + 1);
    if (c.screen.x() == console::kColumns) {
      const Sent before = c.sent;
      c.screen.move_to(1, c.screen.y());
      c.show();
      c.sent = before;
    }
  }
  c.report(state);
}
BENCHMARK(BM_PutchRender);

// A menu line through standard output at its place; two lines of the same length take
// turns, so that each call changes the cells it writes.
void BM_PrintfMenuLineRender(benchmark::State& state) {
  static constexpr console::Format<> kLines[] = {"6. FIN", "OPCION"};
  Console c;
  std::size_t turn = 0;
  for (auto _ : state) {
    c.screen.move_to(20, 15);
    for (std::uint8_t code : kLines[turn].bytes()) c.screen.output(code);
    c.show();
    turn ^= 1;
  }
  c.report(state);
}
BENCHMARK(BM_PrintfMenuLineRender);

// destellos' clear: a new foreground and background each time.
void BM_ClrscrRender(benchmark::State& state) {
  Console c;
  int x = 1;
  for (auto _ : state) {
    c.screen.set_background(x);
    c.screen.set_foreground(x);
    c.screen.clear();
    c.show();
    x = x == 13 ? 1 : x + 1;
  }
  c.report(state);
}
BENCHMARK(BM_ClrscrRender);

// muestrario's rectangle (20, 5)-(40, 10), 21 x 6 cells, covered with stars and put back
// in turns.
void BM_PuttextRender(benchmark::State& state) {
  constexpr int kLeft = 20, kTop = 5, kRight = 40, kBottom = 10;
  constexpr std::size_t kCells = 21 * 6;
  Console c;
  for (int y = kTop; y <= kBottom; ++y) {
    c.screen.move_to(kLeft, y);
    for (char ch : std::string_view("Texto de muestra ....")) {
      c.screen.put(static_cast<std::uint8_t>(ch));
    }
  }
  c.show();
  std::array<std::uint8_t, 2 * kCells> saved{};
  c.screen.read_rect(kLeft, kTop, kRight, kBottom, saved.data());
  std::array<std::uint8_t, 2 * kCells> stars{};
  for (std::size_t i = 0; i < kCells; ++i) {
    stars[2 * i] = '*';
    stars[2 * i + 1] = 0x1C;  // light red on blue
  }
  c.sent = {};
  bool covered = false;
  for (auto _ : state) {
    covered = !covered;
    c.screen.write_rect(kLeft, kTop, kRight, kBottom, covered ? stars.data() : saved.data());
    c.show();
  }
  c.report(state);
}
BENCHMARK(BM_PuttextRender);

}  // namespace

BENCHMARK_MAIN();
