// destellos: the whole screen flashes through the background colours, 6501 clears in
// all, and the program ends by itself.
#include <cstdint>
#include <cstdlib>

#include "console/console.h"

std::int16_t x;
std::int16_t y = 0;

int main() {
  using namespace console;

  x = 1;
  // y is tested before x is reset, so the 500th pass is followed by one more blue clear.
  while (y < 500) {
    if (x >= 14) {
      x = 1;
      y = y + 1;
    }
    textbackground(x);
    textcolor(x);
    clrscr();
    x = x + 1;
  }
  std::exit(0);
}
