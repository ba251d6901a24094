// The text console: an 80 x 25 PC colour screen and keyboard on a Unix terminal.
//
// Map of console/:
//   console.h      these operations, and nothing else
//   cp850.h        the 256 glyphs and the compile-time encoder of UTF-8 literals
//   screen.h       the model: cells, cursor, current attribute, what changed; no I/O
//   renderer.h     model -> terminal bytes, only what changed since the last render
//   keys.h         terminal bytes (+ idle time) -> PC key codes; table-driven
//   line_input.h   the pending input line, the line editor and the "%d" reader
//   terminal.h     POSIX: the controlling terminal, raw mode, restore on every exit
//   console.cpp    the one process-wide console that wires them together
//
// Programs write their texts as UTF-8 literals; each is encoded to code page 850 at
// compile time, and a character without a code, or a format directive other than the
// ones below, fails the build. The operations live in namespace console so that they
// never stand in for the C library's own printf and scanf.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

#include "console/cp850.h"

namespace console {

inline constexpr std::size_t kTextCapacity = 160;

// Compile-time failures of formats (see cp850.h for how they stop the build).
void format_has_an_unknown_directive();
void format_has_a_control_character_other_than_newline_tab_bell();
void format_directive_does_not_match_its_argument();
void format_has_a_different_number_of_directives_and_arguments();
void scan_format_must_be_percent_d();

// A literal written as it stands: cputs and cprintf pass no directives.
class Text {
 public:
  template <std::size_t N>
  consteval Text(const char (&literal)[N]) {  // NOLINT: implicit on purpose
    encoded_.append_utf8(literal, N - 1);
  }
  std::span<const std::uint8_t> bytes() const { return {encoded_.bytes.data(), encoded_.size}; }

 private:
  cp850::EncodedText<kTextCapacity> encoded_;
};

namespace detail {

template <class T>
consteval char directive_for() {
  if constexpr (std::is_floating_point_v<T>) {
    return 'f';
  } else if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
    return 'd';
  } else {
    return '?';
  }
}

// The directives a format may hold: "%d" (a 16-bit integer) and "%.Nf" (a real with N
// decimals, N from 0 to 9). Returns how many bytes the directive at text[i] spans.
// constexpr, not consteval: clang 14 refuses a consteval call that reads the calling
// constructor's own locals. Called only from Format's consteval constructor, it still runs
// at compile time, and a bad directive still stops the build.
constexpr std::size_t directive_length(const std::uint8_t* text, std::size_t i, std::size_t n,
                                       char& kind) {
  if (i + 1 < n && text[i + 1] == 'd') {
    kind = 'd';
    return 2;
  }
  if (i + 3 < n && text[i + 1] == '.' && text[i + 2] >= '0' && text[i + 2] <= '9' &&
      text[i + 3] == 'f') {
    kind = 'f';
    return 4;
  }
  format_has_an_unknown_directive();
  return 1;
}

}  // namespace detail

// A printf format, checked against the types of its arguments when the program is built.
template <class... Args>
class Format {
 public:
  template <std::size_t N>
  consteval Format(const char (&literal)[N]) {  // NOLINT: implicit on purpose
    encoded_.append_utf8(literal, N - 1);
    constexpr std::array<char, sizeof...(Args) + 1> expected = {detail::directive_for<Args>()...,
                                                                '\0'};
    std::size_t used = 0;
    const std::uint8_t* text = encoded_.bytes.data();
    for (std::size_t i = 0; i < encoded_.size; ++i) {
      const std::uint8_t c = text[i];
      if (c < 0x20 && c != '\n' && c != '\t' && c != '\a') {
        format_has_a_control_character_other_than_newline_tab_bell();
      }
      if (c != '%') continue;
      char kind = 0;
      const std::size_t length = detail::directive_length(text, i, encoded_.size, kind);
      if (used >= sizeof...(Args)) format_has_a_different_number_of_directives_and_arguments();
      if (expected[used] != kind) format_directive_does_not_match_its_argument();
      ++used;
      i += length - 1;
    }
    if (used != sizeof...(Args)) format_has_a_different_number_of_directives_and_arguments();
  }
  std::span<const std::uint8_t> bytes() const { return {encoded_.bytes.data(), encoded_.size}; }

 private:
  cp850::EncodedText<kTextCapacity> encoded_;
};

// The only format scanf takes.
class ScanFormat {
 public:
  template <std::size_t N>
  consteval ScanFormat(const char (&literal)[N]) {  // NOLINT: implicit on purpose
    if (N != 3 || literal[0] != '%' || literal[1] != 'd') scan_format_must_be_percent_d();
  }
};

// One argument of a format, as the formatter sees it.
struct FormatArg {
  bool real;
  std::int16_t integer;
  double value;
};

enum class Stream { out, err };

// Writes an encoded format with its arguments to standard output or standard error.
void write_formatted(Stream stream, std::span<const std::uint8_t> format,
                     std::span<const FormatArg> args);

template <class T>
FormatArg to_format_arg(T value) {
  if constexpr (std::is_floating_point_v<T>) {
    return {true, 0, static_cast<double>(value)};
  } else {
    // "%d" shows a 16-bit int: the low 16 bits of the value.
    return {false, static_cast<std::int16_t>(value), 0.0};
  }
}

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
