// The controlling terminal and the standard streams: the only place that knows about
// file descriptors, termios and signals. Whatever ends the program, the terminal gets
// its modes back, and the screen shows what the program had drawn (all of it, unless the
// terminal had stopped taking bytes: a way out never waits before the modes are back,
// and a way out by a signal offers its last bytes for 200 ms at most, so that it ends).
//
// The output path. Each stage has one name in the code and one verb that moves bytes
// into it; a signal handler (a way out) writes only what the last column allows:
//
//   stage      holds                                    moved in by       a handler writes
//   drawing    the renderer's OutputBuffer (64 KiB),    Renderer::render  nothing of it
//              in console.cpp: the bytes of the
//              operations since the last commit
//   room       256 KiB here, three cursors: [0, sent)   gather            nothing of it
//              on the terminal, [sent, committed)       commit            what the terminal
//              whole operations, [committed, gathered)                    takes at once, in
//              the operation in progress                                  raw mode, first
//   terminal   the controlling terminal                 flush, keep_up    -
//                                                       and a commit
//                                                       while behind
//                                                       (`sent` moves,
//                                                       signals held)
//   hand-back  the console's bytes (two slots of        set_hand_back,    all of it, once the
//              kHandBackRoom and the kept ones), then   use_hand_back     modes are back
//              this layer's own modes' ends; CAN first
//              if an operation was cut
//
// The rule the ways out lean on (a handler writes only committed bytes, and `sent` moves
// only while the handled signals are held) is kept in one type, terminal_room.h's Room.
//
// The terminal goes through three states, shared by the main path and every signal
// handler: not yet raw, raw (left for a while when the program is stopped), and handed
// back for good. A way out first records the state it moves to, then writes what of the
// committed output the terminal takes at once, gives the modes back (tcsetattr), and
// only then writes what may have to wait: the hand-back. Once handed back for good, no
// signal takes raw mode back, and every signal has its old meaning again, so that a
// second one during a blocked write ends the program at once. A handler never calls into
// the console.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "console/terminal_shape.h"

namespace console::terminal {

// ---- Lifecycle ----------------------------------------------------------------------

// Opens the controlling terminal on a descriptor above the standard ones, installs the
// ways out (every signal whose default action ends the process, except those ignored at
// start, and the job-control stops), enters raw mode and offers the terminal `query` (the
// start's question, which goes before anything else so that the answer is on its way
// while the program starts), without waiting for it to be taken. Call set_hand_back
// first: a signal may come at once. Without a terminal the program cannot run: it says so
// on standard error and exits with 2. A layer whose terminal answers no query (a web
// page's, which says what it shows) sends nothing.
void open(std::string_view query);

TerminalShape shape();

// The console's part of the hand-back (scroll region, colours, cursor): what a way out
// writes after the committed output. Replaces the previous bytes as one piece (a handler
// sees the old bytes or the new ones, never a mix); at most kHandBackRoom bytes.
inline constexpr std::size_t kHandBackRoom = 1024;
void set_hand_back(const char* bytes, std::size_t size);
// A console that goes back and forth between a few hand-backs (a clear in a loop holds one
// for each of its colours) keeps each in a numbered slot once and then only names the slot
// in force, which a handler sees switched as one piece. keep_hand_back never writes the
// slot in force, nor more than kKeptHandBackRoom bytes: it keeps nothing and returns false
// then (set_hand_back still takes them). set_hand_back puts no slot in force.
inline constexpr int kKeptHandBacks = 16;
inline constexpr std::size_t kKeptHandBackRoom = 256;
bool keep_hand_back(int slot, const char* bytes, std::size_t size);
void use_hand_back(int slot);

// What came from outside since the last look: each change of the window size and each
// resumption after a stop is told once. One look for both, as every operation takes it.
struct Events {
  bool resized = false;
  bool continued = false;
};
Events take_events();

// Ctrl-C in the line input: the program ends as if interrupted.
[[noreturn]] void interrupt();

// ---- Output to the terminal -----------------------------------------------------------

// The room (see the table above). `commit` marks the end of a whole operation: a way out
// never writes the bytes gathered after the last commit, so it cannot cut an escape
// sequence. `flush` writes the committed bytes; it waits while the terminal does not take
// them, and ends the program if the terminal has gone away (as for SIGHUP). read_input and
// read_stream flush once the keyboard's signal keys are as their wait wants them, so that a
// key typed when the screen shows the wait meets it (a wait that draws as it waits writes
// meanwhile instead: see read_input); the normal exit flushes too. all_written: every
// committed byte is on the terminal.
void gather(const char* data, std::size_t size);
void commit();
void flush();
bool all_written();
// The write of a program that goes on working: the terminal gets every byte committed by
// the previous keep_up (its screen lags by one call at most) and what it takes at once of
// the rest, which later commits keep offering it as it takes more. A terminal slower than
// the program so works while the program draws, instead of in turns with it.
void keep_up();

// ---- Keyboard -----------------------------------------------------------------------

// Waits at most timeout_ms (-1: without limit) for bytes from the keyboard. Returns how
// many were read, 0 when the time ran out, -1 when a signal came first (the caller then
// looks at take_events). The committed output is written first, or, for a wait that
// draws as it waits (the blink), meanwhile, as the terminal takes it: a terminal that
// takes nothing then delays no key.
enum class Output { written_first, written_meanwhile };
int read_input(std::uint8_t* buffer, std::size_t room, int timeout_ms,
               Output output = Output::written_first);

// ---- Asking the terminal -------------------------------------------------------------

// The answers to open's query: hands whatever the keyboard gives to `take` until it returns
// true (the answers are all in) or `limit` has gone by since this call. Keys typed
// meanwhile reach `take` as well, in order. A layer whose terminal answers no query
// returns at once.
using AnswerTaker = bool (*)(void* context, const std::uint8_t* bytes, std::size_t size);
void ask(std::chrono::milliseconds limit, AnswerTaker take, void* context);

// ---- Beside the screen ------------------------------------------------------------------

// A web page draws the cursor itself and says under the screen what the program waits
// for. It is told the attribute of the cell under the cursor each time the screen is
// drawn (a PC's cursor takes that cell's foreground), and, around a line's input, what
// the waits are for. A terminal draws its own cursor and has no such line: elsewhere
// these do nothing.
enum class Wait { key, line };
#ifdef __EMSCRIPTEN__
void note_cursor_attribute(std::uint8_t attribute);
void note_waits_for(Wait what);
#else
inline void note_cursor_attribute(std::uint8_t) {}
inline void note_waits_for(Wait) {}
#endif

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
// reader has gone, loses the text and the program goes on (no SIGPIPE). A target that
// refuses it otherwise (no space left, an I/O error) loses it too, and the program still
// goes on; but at its end it says so on standard error, and an exit with status 0
// becomes one with kLostTextStatus.
inline constexpr int kLostTextStatus = 4;
void write_stream(Stream stream, const char* data, std::size_t size);

}  // namespace console::terminal
