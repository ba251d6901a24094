// The terminal of a web page: bytes go to the page's terminal emulator, keys come from
// it. The page (web/terminal-page.js) hands the module an object `terminalPage` with
// write(bytes), letPaint(), shape() and readKeys(room, timeoutMs). Waiting for keys or
// for a paint suspends the program (Asyncify) and gives the browser back its event loop.
//
// A page has no signals: the only way out is the program's exit, whose handlers the page
// runs. The page's terminal is the program's standard input, output and error.
#include <emscripten.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "console/terminal.h"

namespace console::terminal {
namespace {

// The page's terminal parses what it is given later: the bytes are copied out of the
// heap here, which the next write would overwrite.
EM_JS(void, page_write, (const char* data, std::size_t size),
      { Module.terminalPage.write(HEAPU8.slice(data, data + size)); });

EM_JS(int, page_columns, (), { return Module.terminalPage.shape().columns; });
EM_JS(int, page_rows, (), { return Module.terminalPage.shape().rows; });

EM_ASYNC_JS(int, page_read_keys, (std::uint8_t * buffer, std::size_t room, int timeout_ms), {
  const bytes = await Module.terminalPage.readKeys(room, timeout_ms);
  HEAPU8.set(bytes, buffer);
  return bytes.length;
});

// Returns once the page's terminal has taken in all that was written and the browser has
// painted it.
EM_ASYNC_JS(void, page_let_paint, (), { await Module.terminalPage.letPaint(); });

// What the page shows beside the bytes: its cursor in the foreground of the cell under
// it, and whether the program waits for a key or for a line.
EM_JS(void, page_note, (int cursor_attribute, int waits_for_line),
      { Module.terminalPage.note(cursor_attribute, waits_for_line != 0); });

// The program is ending: its exit handlers run, and nothing may suspend it any more.
EM_JS(int, page_ending, (), { return Module.terminalPage.ending ? 1 : 0; });

// A program that never waits for a key (destellos) would run to its end before the
// browser shows anything: once a frame's time has gone by, the end of an operation
// sends what was gathered and waits for a paint.
constexpr double kFrameMs = 16.0;
double last_paint_ms = 0;

// Gathered output; the first `committed` bytes end at a whole operation. A fixed room:
// the programs allocate nothing while they run.
constexpr std::size_t kRoom = 64 * 1024;
char gathered[kRoom];
std::size_t gathered_size = 0;
std::size_t committed = 0;

// Told at every drawing, passed on only when the page is about to paint: one clear after
// another (destellos) would otherwise restyle the page's cursor thousands of times.
std::uint8_t cursor_attribute = 7;
Wait waits_for = Wait::key;

void tell_page() { page_note(cursor_attribute, waits_for == Wait::line ? 1 : 0); }

char hand_back[kHandBackRoom];
std::size_t hand_back_size = 0;
bool handed_back = false;

void send(const char* data, std::size_t size) {
  if (size > 0) page_write(data, size);
}

void send_committed() {
  send(gathered, committed);
  std::memmove(gathered, gathered + committed, gathered_size - committed);
  gathered_size -= committed;
  committed = 0;
}

// At the end: the committed output, then the console's hand-back bytes.
void hand_back_at_exit() {
  if (handed_back) return;
  handed_back = true;
  send_committed();
  send(hand_back, hand_back_size);
  tell_page();
}

}  // namespace

void open(std::string_view) {
  last_paint_ms = emscripten_get_now();
  std::atexit(hand_back_at_exit);
}

TerminalShape shape() {
  TerminalShape result;
  result.columns = page_columns();
  result.rows = page_rows();
  return result;
}

void set_hand_back(const char* bytes, std::size_t size) {
  hand_back_size = std::min(size, kHandBackRoom);
  std::memcpy(hand_back, bytes, hand_back_size);
}

// No signal ends a page's program between two statements: a kept slot is simply copied
// when it comes into force.
namespace {
char kept_hand_backs[kKeptHandBacks][kKeptHandBackRoom];
std::size_t kept_sizes[kKeptHandBacks] = {};
}  // namespace

bool keep_hand_back(int slot, const char* bytes, std::size_t size) {
  if (slot < 0 || slot >= kKeptHandBacks || size > kKeptHandBackRoom) return false;
  std::memcpy(kept_hand_backs[slot], bytes, size);
  kept_sizes[slot] = size;
  return true;
}

void use_hand_back(int slot) {
  if (slot >= 0 && slot < kKeptHandBacks) set_hand_back(kept_hand_backs[slot], kept_sizes[slot]);
}

// The page's terminal keeps its size, and nobody stops a web page's program.
Events take_events() { return {}; }

// The page says what its terminal shows (terminal_database_web.cpp): nothing to ask.
void ask(std::chrono::milliseconds, AnswerTaker, void*) {}

void interrupt() {
  // What a shell reports for a program ended by Ctrl-C; the exit hands the page back.
  std::exit(128 + 2);
}

void gather(const char* data, std::size_t size) {
  while (size > 0) {
    if (gathered_size == kRoom) {
      // Full: what is committed goes to the page. An operation bigger than the room goes
      // as it is: with no signals, nothing can cut in the middle of it.
      if (committed > 0) {
        send_committed();
      } else {
        send(gathered, gathered_size);
        gathered_size = 0;
      }
    }
    const std::size_t n = std::min(size, kRoom - gathered_size);
    std::memcpy(gathered + gathered_size, data, n);
    gathered_size += n;
    data += n;
    size -= n;
  }
}

void commit() {
  committed = gathered_size;
  if (emscripten_get_now() - last_paint_ms >= kFrameMs && page_ending() == 0) {
    send_committed();
    tell_page();
    page_let_paint();
    last_paint_ms = emscripten_get_now();
  }
}

void flush() { send_committed(); }
// The page takes every write at once: there is nothing to overlap.
void keep_up() { send_committed(); }

bool all_written() { return committed == 0; }

// The page takes every write at once: the output is always written first.
int read_input(std::uint8_t* buffer, std::size_t room, int timeout_ms, Output) {
  flush();
  tell_page();
  const int n = page_read_keys(buffer, room, timeout_ms);
  last_paint_ms = emscripten_get_now();  // the browser had its turn while we waited
  return n;
}

void note_cursor_attribute(std::uint8_t attribute) { cursor_attribute = attribute; }
void note_waits_for(Wait what) { waits_for = what; }

bool is_the_terminal(Stream) { return true; }

// The standard streams are the page's terminal: nothing reads or writes them as files.
int read_stream(std::uint8_t*, std::size_t) { return 0; }

void write_stream(Stream stream, const char* data, std::size_t size) {
  const int fd = stream == Stream::error ? STDERR_FILENO : STDOUT_FILENO;
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n <= 0) return;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

}  // namespace console::terminal
