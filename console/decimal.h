// Whole numbers in decimal, for the escape sequences and for "%d": std::to_chars needs no
// locale, allocates nothing and runs inside a signal handler as well as anywhere else.
#pragma once

#include <charconv>
#include <cstddef>

namespace console {

// Room for any int: a minus and ten digits.
inline constexpr std::size_t kDecimalRoom = 11;

// Writes `value` at `out`, which has room for kDecimalRoom bytes, and returns the length.
inline std::size_t write_decimal(int value, char* out) {
  return static_cast<std::size_t>(std::to_chars(out, out + kDecimalRoom, value).ptr - out);
}

}  // namespace console
