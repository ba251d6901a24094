// The controlling terminal and the standard streams: the only place that knows about
// file descriptors, termios and signals. Whatever ends the program, the terminal gets
// its modes back, and the screen shows what the program had drawn (all of it, unless the
// terminal had stopped taking bytes: a way out never waits before the modes are back).
//
// The terminal goes through three states, shared by the main path and every signal
// handler: not yet raw, raw (left for a while when the program is stopped), and handed
// back for good. A way out first records the state it moves to, then writes what of the
// committed output the terminal takes at once (raw bytes, in raw mode), gives the modes
// back (tcsetattr), and only then writes what may have to wait: the hand-back bytes.
// Once handed back for good, no signal takes raw mode back, and every signal has its old
// meaning again, so that a second one during a blocked write ends the program at once.
//
// A signal handler writes only bytes it already holds: the output committed so far, and
// the hand-back bytes (the console's, kept current with set_hand_back, then the terminal
// layer's own). It never calls into the console.
#pragma once

#include <cstddef>
#include <cstdint>

#include "console/terminal_shape.h"

namespace console::terminal {

// ---- Lifecycle ----------------------------------------------------------------------

// Opens the controlling terminal on a descriptor above the standard ones, installs the
// ways out (every signal whose default action ends the process, except those ignored at
// start, and the job-control stops) and enters raw mode. Call set_hand_back first: a
// signal may come at once. Without a terminal the program cannot run: it says so on
// standard error and exits with 2.
void open();

TerminalShape shape();

// The console's part of the hand-back (scroll region, colours, cursor): what a way out
// writes after the committed output. Replaces the previous bytes as one piece (a handler
// sees the old bytes or the new ones, never a mix); at most kHandBackRoom bytes.
inline constexpr std::size_t kHandBackRoom = 128;
void set_hand_back(const char* bytes, std::size_t size);

// True once after each change of the window size / each resumption after a stop.
bool take_resize();
bool take_continue();

// Ctrl-C in the line input: the program ends as if interrupted.
[[noreturn]] void interrupt();

// ---- Output to the terminal -----------------------------------------------------------

// Bytes for the terminal are gathered here. `commit` marks the end of a whole operation:
// a way out writes committed bytes before the hand-back and never the bytes gathered
// after the last commit, so it cannot cut an escape sequence. `flush` writes the
// committed bytes; it waits while the terminal does not take them, and ends the program
// if the terminal has gone away (as for SIGHUP). read_input, read_stream and the normal
// exit flush first.
void gather(const char* data, std::size_t size);
void commit();
void flush();

// ---- Keyboard -----------------------------------------------------------------------

// Waits at most timeout_ms (-1: without limit) for bytes from the keyboard. Returns how
// many were read, 0 when the time ran out, -1 when a signal came first (the caller
// then looks at take_resize and take_continue).
int read_input(std::uint8_t* buffer, std::size_t room, int timeout_ms);

// ---- The standard streams ---------------------------------------------------------------

enum class Stream { input, output, error };

// True when the stream is the very terminal the program draws on (the same device, not
// merely some terminal). A closed stream is not.
bool is_the_terminal(Stream stream);

// Reads a redirected standard input: the count read, 0 at its end (a closed or failing
// stream ends too), -1 when a resize or a resumption came first. While it waits, the
// keyboard's Ctrl-C, Ctrl-\ and Ctrl-Z act as they do in a shell; other keys stay for
// read_input.
int read_stream(std::uint8_t* buffer, std::size_t room);

// Writes to a redirected standard output or error. A closed target, or a pipe whose
// reader has gone, loses the text and the program goes on (no SIGPIPE).
void write_stream(Stream stream, const char* data, std::size_t size);

}  // namespace console::terminal
