// The controlling terminal: the only place that knows about file descriptors, termios
// and signals. Whatever ends the program, the terminal gets its modes back.
#pragma once

#include <cstddef>
#include <cstdint>

#include "console/renderer.h"

namespace console::terminal {

// Writes the bytes that hand the terminal back (see Renderer::restore_sequence) into
// `out`; called from signal handlers too, so it must be async-signal-safe.
using RestoreWriter = std::size_t (*)(char* out, std::size_t room);

// Opens /dev/tty and puts it in raw mode, with every way out restoring it. Without a
// terminal the program cannot run: it says so on standard error and exits with 2.
void open(RestoreWriter restore_writer);

TerminalShape shape();

// Sends all the bytes, in as few writes as the terminal takes them. If the terminal
// has gone away, the program ends (see hang_up).
void write_all(const char* data, std::size_t size);

// Waits at most timeout_ms (-1: without limit) for bytes from the keyboard. Returns how
// many were read, 0 when the time ran out, -1 when a signal came first (the caller
// then looks at take_resize and take_continue).
int read_input(std::uint8_t* buffer, std::size_t room, int timeout_ms);

// True once after each change of the window size / each resumption after a stop.
bool take_resize();
bool take_continue();

// Gives the terminal back its modes, colours and cursor. Idempotent.
void restore();

// Ctrl-C in the line input: the program ends as if interrupted.
[[noreturn]] void interrupt();

// Writes to a redirected standard output or error: all bytes, retrying as needed.
void write_fd(int fd, const char* data, std::size_t size);

}  // namespace console::terminal
