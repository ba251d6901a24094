// calculadora: a menu of five operations on two 16-bit whole numbers.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "console/console.h"

namespace calculadora {

using namespace console;
using console::printf;
using console::scanf;

std::int16_t a = 0;
std::int16_t b = 0;
std::int16_t c = 0;
signed char opcion = 0;

// The power goes beyond what a 64-bit integer holds, or 0 is raised to a negative
// exponent: the program ends here, without a result.
[[noreturn]] void error_de_conversion() {
  eprintf("Floating point error: Domain.\n");
  std::exit(1);
}

// a raised to b for b above 0 and a not 0, exact while it fits in 64 signed bits, of
// which c keeps the low 16.
void potencia_entera() {
  const bool negativa = a < 0 && b % 2 != 0;
  // -2^63 still fits in 64 signed bits; 2^63 does not.
  const std::uint64_t limite = negativa ? 9223372036854775808u : 9223372036854775807u;
  const auto base = static_cast<std::uint64_t>(std::abs(a));
  std::uint64_t magnitud = 1;
  for (int i = 0; i < b; ++i) {
    if (magnitud > limite / base) {
      // Beyond the largest double the power overflowed before it reached the integer.
      if (b * std::log(static_cast<double>(base)) >= 709.7822265625) {
        eprintf("exp: OVERFLOW error\n");
      }
      error_de_conversion();
    }
    magnitud *= base;
  }
  c = static_cast<std::int16_t>(negativa ? 0u - magnitud : magnitud);
}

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

void multiplicar() {
  clrscr();
  gotoxy(10, 5);
  printf("DAME UN NÚMERO...");
  gotoxy(10, 7);
  printf("DAME OTRO NUMERO...");
  gotoxy(30, 5);
  scanf("%d", &a);
  gotoxy(30, 7);
  scanf("%d", &b);
  c = static_cast<std::int16_t>(a * b);
  gotoxy(30, 10);
  printf("SU PRODUCTO ES %d", c);
  getch();
}

void dividir() {
  clrscr();
  gotoxy(10, 5);
  printf("DAME UN NÚMERO...");
  gotoxy(10, 7);
  printf("DAME OTRO NÚMERO...");
  gotoxy(30, 5);
  scanf("%d", &a);
  gotoxy(30, 7);
  scanf("%d", &b);
  // The quotient of -32768 by -1 does not fit in 16 bits: the same fault as dividing by 0.
  if (b == 0 || (a == -32768 && b == -1)) {
    eprintf("Divide error\n");
    std::exit(3);
  }
  c = static_cast<std::int16_t>(a / b);
  gotoxy(30, 10);
  printf("LA DIVISIÓN ES %d", c);
  getch();
}

void potenciacion() {
  clrscr();
  gotoxy(10, 5);
  printf("NÚMERO A ELEVAR...");
  gotoxy(10, 7);
  printf("GRADO...");
  gotoxy(30, 5);
  scanf("%d", &a);
  gotoxy(30, 7);
  scanf("%d", &b);
  if (a == 0 && b <= 0) {
    eprintf("pow: DOMAIN error\n");
    if (b < 0) error_de_conversion();
    c = 1;
  } else if (b == 0) {
    c = 1;
  } else if (a == 0) {
    c = 0;
  } else if (b > 0) {
    potencia_entera();
  } else if (a == 1 || (a == -1 && b % 2 == 0)) {
    c = 1;
  } else if (a == -1) {
    c = -1;
  } else {
    c = 0;  // the true power lies strictly between -1 and 1
  }
  gotoxy(30, 10);
  printf("LA POTENCIA ES %d", c);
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
  printf("3. MULTIPLICAR");
  gotoxy(20, 11);
  printf("4. DIVIDIR");
  gotoxy(20, 13);
  printf("5. POTENCIACIÓN");
  gotoxy(20, 15);
  printf("6. FIN");
  gotoxy(20, 19);
  printf("OPCION");
  gotoxy(27, 19);
  opcion = static_cast<signed char>(getch());
  gotoxy(27, 19);
  putch(opcion);
  switch (opcion) {
    case '1':
      sumar();
      break;
    case '2':
      restar();
      break;
    case '3':
      multiplicar();
      break;
    case '4':
      dividir();
      break;
    case '5':
      potenciacion();
      break;
    case '6':
      std::exit(0);
    default:
      break;
  }
}

}  // namespace calculadora

int main() {
  for (;;) calculadora::menu();
}
