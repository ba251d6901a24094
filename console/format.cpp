#include "console/format.h"

#include <cstdio>

namespace console {

std::size_t format_argument(const FormatArg& arg, char decimals, char (&text)[64]) {
  int n = 0;
  if (arg.real) {
    n = std::snprintf(text, sizeof text, "%.*f", decimals - '0', arg.value);
  } else {
    n = std::snprintf(text, sizeof text, "%d", static_cast<int>(arg.integer));
  }
  if (n < 0 || n >= static_cast<int>(sizeof text)) return 0;
  return static_cast<std::size_t>(n);
}

}  // namespace console
