#include "console/format.h"

#include <cstdio>

#include "console/decimal.h"

namespace console {

std::size_t format_argument(const FormatArg& arg, char decimals, char (&text)[64]) {
  // Whole numbers are written here, not by snprintf: the programs that show only whole
  // numbers then never run the C library's formatting machinery, a sixth of the pages
  // they touch.
  static_assert(sizeof text >= kDecimalRoom);
  if (!arg.real) return write_decimal(arg.integer, text);
  const int n = std::snprintf(text, sizeof text, "%.*f", decimals - '0', arg.value);
  if (n < 0 || n >= static_cast<int>(sizeof text)) return 0;
  return static_cast<std::size_t>(n);
}

}  // namespace console
