// sumaresta: a menu of addition and subtraction on two 16-bit whole numbers.
#include <cstdint>
#include <cstdlib>

#include "console/console.h"

namespace sumaresta {

using namespace console;
using console::printf;
using console::scanf;

std::int16_t a = 0;
std::int16_t b = 0;
std::int16_t c = 0;
signed char opcion = 0;

void sumar() {
  clrscr();
  gotoxy(10, 5);
  printf("DAME UN NÚMERO...");
  gotoxy(10, 7);
  printf("DAME OTRO NÚMERO...");
  gotoxy(30, 5);
  scanf("%d", &a);
  gotoxy(30, 7);
  scanf("%d", &b);
  c = static_cast<std::int16_t>(a + b);
  gotoxy(30, 10);
  printf("LA SUMA ES %d", c);
  getch();
}

void restar() {
  clrscr();
  gotoxy(10, 5);
  printf("DAME UN NÚMERO...");
  gotoxy(10, 7);
  printf("DAME OTRO NÚMERO...");
  gotoxy(30, 5);
  scanf("%d", &a);
  gotoxy(30, 7);
  scanf("%d", &b);
  c = static_cast<std::int16_t>(a - b);
  gotoxy(30, 10);
  printf("LA RESTA ES %d", c);
  getch();
}

// The first clear comes before the background is set, so the first menu of a run shows in
// the colours the console starts with.
void menu() {
  clrscr();
  textbackground(1);
  gotoxy(20, 5);
  printf("1. SUMAR");
  gotoxy(20, 7);
  printf("2. RESTAR");
  gotoxy(20, 9);
  printf("3. FIN");
  gotoxy(20, 12);
  printf("OPCION");
  gotoxy(27, 12);
  opcion = static_cast<signed char>(getch());
  gotoxy(27, 12);
  putch(opcion);
  switch (opcion) {
    case '1':
      sumar();
      break;
    case '2':
      restar();
      break;
    case '3':
      std::exit(0);
    default:
      break;
  }
}

}  // namespace sumaresta

int main() {
  for (;;) sumaresta::menu();
}
