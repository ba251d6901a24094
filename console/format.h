// printf formats: checked against their arguments when a program is built, and turned
// into code page 850 text when it runs. Pure: no I/O, so the web build and the tests use
// it as it stands.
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
    // Judged character by character: a test on the length alone is decided before the
    // literal is seen, and g++ then stops the build without naming the failure.
    constexpr char kOnly[] = "%d";
    for (std::size_t i = 0; i < N; ++i) {
      if (literal[i] != kOnly[i < sizeof kOnly ? i : 0] || N != sizeof kOnly) {
        scan_format_must_be_percent_d();
      }
    }
  }
};

// One argument of a format, as the formatter sees it.
struct FormatArg {
  bool real;
  std::int16_t integer;
  double value;
};

template <class T>
FormatArg to_format_arg(T value) {
  if constexpr (std::is_floating_point_v<T>) {
    return {true, 0, static_cast<double>(value)};
  } else {
    // "%d" shows a 16-bit int: the low 16 bits of the value.
    return {false, static_cast<std::int16_t>(value), 0.0};
  }
}

// ---- Running a format --------------------------------------------------------------

// Writes the decimal form of one argument into text and returns its length: "%d" for an
// integer, "%.Nf" with `decimals` ('0' to '9') for a real.
std::size_t format_argument(const FormatArg& arg, char decimals, char (&text)[64]);

// Hands the text of a checked format, its directives filled from args, to put one code
// page 850 byte at a time.
template <class Put>
void format_into(std::span<const std::uint8_t> format, std::span<const FormatArg> args, Put put) {
  std::size_t next_arg = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') {
      put(format[i]);
      continue;
    }
    // The format was checked when the program was built: "%d" or "%.Nf".
    char decimals = '0';
    if (format[i + 1] == 'd') {
      i += 1;
    } else {
      decimals = static_cast<char>(format[i + 2]);
      i += 3;
    }
    if (next_arg < args.size()) {
      char text[64];
      const std::size_t n = format_argument(args[next_arg++], decimals, text);
      for (std::size_t k = 0; k < n; ++k) put(static_cast<std::uint8_t>(text[k]));
    }
  }
}

}  // namespace console
