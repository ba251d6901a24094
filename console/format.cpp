#include "console/format.h"

#include <cstdio>

namespace console {
namespace {

std::size_t integer_text(std::int16_t value, char (&text)[64]) {
  char digits[8];
  std::size_t count = 0;
  // In int: the magnitude of -32768 does not fit in 16 bits.
  int magnitude = value < 0 ? -static_cast<int>(value) : value;
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  std::size_t n = 0;
  if (value < 0) text[n++] = '-';
  while (count > 0) text[n++] = digits[--count];
  return n;
}

}  // namespace

std::size_t format_argument(const FormatArg& arg, char decimals, char (&text)[64]) {
  // Whole numbers are written here, not by snprintf: the programs that show only whole
  // numbers then never run the C library's formatting machinery, a sixth of the pages
  // they touch.
  if (!arg.real) return integer_text(arg.integer, text);
  const int n = std::snprintf(text, sizeof text, "%.*f", decimals - '0', arg.value);
  if (n < 0 || n >= static_cast<int>(sizeof text)) return 0;
  return static_cast<std::size_t>(n);
}

}  // namespace console
