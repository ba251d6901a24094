// The text console: an 80 x 25 PC colour screen and keyboard on a Unix terminal.
//
// Map of console/:
//   console.h      these operations, and nothing else
//   cp850.h        the 256 glyphs and the compile-time encoder of UTF-8 literals
//   format.h       printf formats checked at build time, and the text they make
//   screen.h       the model: cells, cursor, current attribute, what changed; no I/O
//   renderer.h     model -> terminal bytes, only what changed since the last render
//   keys.h         terminal bytes (+ idle time) -> PC key codes; table-driven
//   line_input.h   the pending input line, the line editor and the "%d" reader
//   terminal.h     POSIX: the controlling terminal, raw mode, restore on every exit
//   terminal_room.h  POSIX: the output waiting for the terminal, and the one write loop
//   cell_console.h a console of cells (Windows): handed the model, it gives key codes
//   cell_frame.h   model -> the one rectangle of cells such a console is written
//   key_events.h   its key events (scan code, character, modifiers) -> PC key codes
//   console.cpp    the one process-wide console that wires them together
//
// Programs write their texts as UTF-8 literals; each is encoded to code page 850 at
// compile time, and a character without a code, or a format directive other than the
// ones format.h takes, fails the build. The operations live in namespace console so that they
// never stand in for the C library's own printf and scanf.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

#include "console/format.h"

namespace console {

enum class Stream { out, err };

// Writes an encoded format with its arguments to standard output or standard error.
void write_formatted(Stream stream, std::span<const std::uint8_t> format,
                     std::span<const FormatArg> args);

// ---- Screen and keyboard ----------------------------------------------------------

void clrscr();
void gotoxy(int x, int y);
void textcolor(int color);
void textbackground(int color);
void putch(int c);
void cputs(const Text& text);
void cprintf(const Text& text);
int getch();
int gettext(int left, int top, int right, int bottom, void* buffer);
int puttext(int left, int top, int right, int bottom, const void* buffer);

// ---- Standard input and output ----------------------------------------------------

template <class... Args>
void printf(const Format<std::type_identity_t<Args>...>& format, Args... args) {
  const std::array<FormatArg, sizeof...(Args)> packed = {to_format_arg(args)...};
  write_formatted(Stream::out, format.bytes(), packed);
}

// Standard error, written on the console like standard output.
template <class... Args>
void eprintf(const Format<std::type_identity_t<Args>...>& format, Args... args) {
  const std::array<FormatArg, sizeof...(Args)> packed = {to_format_arg(args)...};
  write_formatted(Stream::err, format.bytes(), packed);
}

// Reads one number: 1 when read, 0 when no digit came, -1 at end of input.
int scanf(ScanFormat format, std::int16_t* value);

}  // namespace console
