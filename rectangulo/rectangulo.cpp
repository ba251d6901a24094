// rectangulo: the area of a rectangle of base 20 and height 15.
#include <cstdint>

#include "console/console.h"

int main() {
  using namespace console;
  using console::printf;

  std::int16_t b = 20;
  std::int16_t h = 15;
  std::int16_t ar = static_cast<std::int16_t>(b * h);

  clrscr();
  printf("\n\tPrograma que calcula el area del Rectangulo");
  printf("\n\tBase: %d", b);
  printf("\n\tAltura: %d", h);
  printf("\n\tArea:\a %d", ar);
  getch();
  return 0;
}
