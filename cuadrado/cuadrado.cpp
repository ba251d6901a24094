// cuadrado: the area of a square of side 5, signed on the last row but one.
#include <cstdint>

#include "console/console.h"

int main() {
  using namespace console;
  using console::printf;

  std::int16_t lado = 5;
  std::int16_t area = static_cast<std::int16_t>(lado * lado);

  clrscr();
  printf("\n\t\tPrograma que Calcula el Area del Cuadrado");
  printf("\n\n\t\t\tLado: %d", lado);
  printf("\n\t\t\tArea: %d", area);
  // Nineteen line feeds reach row 24: one more would scroll the title away.
  printf("\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\t\t\t\t\t\t\t{·---<Quenvaloth>---·}");
  getch();
  return 0;
}
