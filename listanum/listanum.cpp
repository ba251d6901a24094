// listanum: a menu that fills the screen with a series of numbers laid out in columns.
#include <cstdint>
#include <cstdlib>

#include "console/console.h"

namespace listanum {

using namespace console;
using console::printf;

std::int16_t a = 0;
std::int16_t col = 0;
std::int16_t lin = 0;
signed char opcion = 0;

// The numbers 1 to 50. The row goes back to 4 before the step down, so a column holds 16.
void num() {
  clrscr();
  col = 5;
  lin = 5;
  for (a = 1; a <= 50; a++) {
    gotoxy(col, lin);
    printf("%d", a);
    if (lin >= 20) {
      col = col + 5;
      lin = 4;
    }
    lin = lin + 1;
  }
  getch();
}

// The odd numbers among 1 to 80: forty of them, whatever the menu item says.
void impnum() {
  clrscr();
  col = 5;
  lin = 5;
  for (a = 1; a <= 80; a++) {
    if (a % 2 != 0) {
      gotoxy(col, lin);
      printf("%d", a);
      lin = lin + 1;
    }
    if (lin >= 20) {
      col = col + 5;
      lin = 5;
    }
  }
  getch();
}

// The even numbers from 100 to 400; 400 ends up alone in an eleventh column.
void numdiv() {
  clrscr();
  col = 5;
  lin = 5;
  for (a = 100; a < 401; a++) {
    if (a % 2 == 0) {
      gotoxy(col, lin);
      printf("%d", a);
      lin = lin + 1;
    }
    if (lin >= 20) {
      col = col + 5;
      lin = 5;
    }
  }
  getch();
}

void menu() {
  clrscr();
  gotoxy(20, 5);
  printf("1.- 50 PRIMEROS NUMEROS.");
  gotoxy(20, 7);
  printf("2.- 80 PRIMEROS NUMEROS IMPARES.");
  gotoxy(20, 9);
  printf("3.- NUMEROS DIVISIBLES POR DOS DEL 100 AL 400.");
  gotoxy(20, 11);
  printf("4.- FIN.");
  gotoxy(20, 15);
  printf("OPCION...");
  gotoxy(29, 15);
  opcion = static_cast<signed char>(getch());
  gotoxy(29, 15);
  putch(opcion);
  switch (opcion) {
    case '1':
      num();
      break;
    case '2':
      impnum();
      break;
    case '3':
      numdiv();
      break;
    case '4':
      std::exit(0);
    default:
      break;
  }
}

}  // namespace listanum

int main() {
  for (;;) listanum::menu();
}
