// circulo: the area and the length of a circle of radius 42, with pi taken as 3.1416.
#include <cmath>
#include <cstdint>

#include "console/console.h"

int main() {
  using namespace console;
  using console::printf;

  float pi = 3.1416f;
  std::int16_t r = 42;
  // The products are exact in double precision; the conversion drops the fraction.
  std::int16_t ac = static_cast<std::int16_t>(std::pow(r, 2.0) * pi);
  std::int16_t lc = static_cast<std::int16_t>(pi * 2.0 * r);

  clrscr();
  printf("\n\tPrograma que calcula el Area y la Longitud del Circulo");
  printf("\n\tNum. PI: %.4f", pi);
  printf("\n\tRadio: %d", r);
  printf("\n\n\tArea:\a %d", ac);
  printf("\nLongitud:\a %d", lc);
  getch();
  return 0;
}
