// triangulo: the area of a triangle of base 23 and height 16.
#include <cstdint>

#include "console/console.h"

int main() {
  using namespace console;
  using console::printf;

  std::int16_t b = 23;
  std::int16_t h = 16;
  std::int16_t at = static_cast<std::int16_t>(static_cast<std::int16_t>(b * h) / 2);

  clrscr();
  printf("\n\t\tPrograma que calcula el Area de un Triangulo");
  printf("\n\t\tBase: %d", b);
  printf("\n\t\tAltura: %d", h);
  printf("\n\t\tArea: %d", at);
  getch();
  return 0;
}
