// A short stream for destellos' 6501 clears, one write per clear: for
// each clear its background and one erase (a foreground would show nowhere on a blank
// screen), and for the last, which the screen is left with, both colours, since the
// cursor shows the foreground. It draws nothing else.
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>

namespace {

// PC colour number -> position in the ANSI order of SGR 30-37 / 40-47.
constexpr std::array<int, 8> kAnsiOrder = {0, 4, 2, 6, 1, 5, 3, 7};

std::size_t put_number(char* out, int value) {
  std::size_t n = 0;
  if (value >= 10) n = put_number(out, value / 10);
  out[n] = static_cast<char>('0' + value % 10);
  return n + 1;
}

void write_all(const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(STDOUT_FILENO, data, size);
    if (n > 0) {
      data += n;
      size -= static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      _exit(1);
    }
  }
}

// Background x mod 8 (and foreground x, 0-15), then erase.
void clear_in(int x, bool with_foreground) {
  char sequence[16] = {'\x1b', '['};
  std::size_t n = 2;
  if (with_foreground) {
    n += put_number(sequence + n, (x < 8 ? 30 : 90) + kAnsiOrder[x & 7]);
    sequence[n++] = ';';
  }
  n += put_number(sequence + n, 40 + kAnsiOrder[x & 7]);
  for (char c : {'m', '\x1b', '[', '2', 'J'}) sequence[n++] = c;
  write_all(sequence, n);
}

}  // namespace

int main() {
  // destellos' loop: colours 1 to 13, 500 passes, and one more clear in colour 1.
  int x = 1;
  int passes = 0;
  while (passes < 500) {
    if (x >= 14) {
      x = 1;
      ++passes;
    }
    clear_in(x, passes == 500);
    ++x;
  }
  return 0;
}
