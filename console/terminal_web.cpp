// The terminal of a web page: bytes go to the page's terminal emulator, keys come from
// it. The page (web/terminal-page.js) hands the module an object `terminalPage` with
// write(bytes), letPaint(), shape() and readKeys(room, timeoutMs). Waiting for keys or
// for a paint suspends the program (Asyncify) and gives the browser back its event loop.
#include <emscripten.h>
#include <unistd.h>

#include <cstdlib>

#include "console/terminal.h"

namespace console::terminal {
namespace {

// The page's terminal parses what it is given later: the bytes are copied out of the
// heap here, which the next write would overwrite.
EM_JS(void, page_write, (const char* data, std::size_t size),
      { Module.terminalPage.write(HEAPU8.slice(data, data + size)); });

EM_JS(int, page_columns, (), { return Module.terminalPage.shape().columns; });
EM_JS(int, page_rows, (), { return Module.terminalPage.shape().rows; });
EM_JS(int, page_truecolor, (), { return Module.terminalPage.shape().truecolor ? 1 : 0; });

EM_ASYNC_JS(int, page_read_keys, (std::uint8_t * buffer, std::size_t room, int timeout_ms), {
  const bytes = await Module.terminalPage.readKeys(room, timeout_ms);
  HEAPU8.set(bytes, buffer);
  return bytes.length;
});

// Returns once the page's terminal has taken in all that was written and the browser has
// painted it.
EM_ASYNC_JS(void, page_let_paint, (), { await Module.terminalPage.letPaint(); });

// The program is ending: its exit handlers run, and nothing may suspend it any more.
EM_JS(int, page_ending, (), { return Module.terminalPage.ending ? 1 : 0; });

// A program that never waits for a key (destellos) would run to its end before the
// browser shows anything: once a frame's time has gone by, the write waits for a paint.
constexpr double kFrameMs = 16.0;
double last_paint_ms = 0;

RestoreWriter restore_writer = nullptr;
bool handed_back = false;

void write_restore_bytes() {
  if (restore_writer == nullptr) return;
  char bytes[64];
  page_write(bytes, restore_writer(bytes, sizeof bytes));
}

}  // namespace

void open(RestoreWriter writer) {
  restore_writer = writer;
  last_paint_ms = emscripten_get_now();
  std::atexit(restore);
}

TerminalShape shape() {
  TerminalShape result;
  result.columns = page_columns();
  result.rows = page_rows();
  result.truecolor = page_truecolor() != 0;
  return result;
}

void write_all(const char* data, std::size_t size) {
  page_write(data, size);
  const double now = emscripten_get_now();
  if (now - last_paint_ms >= kFrameMs && page_ending() == 0) {
    page_let_paint();
    last_paint_ms = emscripten_get_now();
  }
}

int read_input(std::uint8_t* buffer, std::size_t room, int timeout_ms) {
  const int n = page_read_keys(buffer, room, timeout_ms);
  last_paint_ms = emscripten_get_now();  // the browser had its turn while we waited
  return n;
}

// The page's terminal keeps its size and nobody stops a web page's program.
bool take_resize() { return false; }
bool take_continue() { return false; }

void restore() {
  if (handed_back) return;
  handed_back = true;
  write_restore_bytes();
}

void interrupt() {
  restore();
  // What a shell reports for a program ended by Ctrl-C.
  std::exit(128 + 2);
}

void write_fd(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n <= 0) return;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

}  // namespace console::terminal
