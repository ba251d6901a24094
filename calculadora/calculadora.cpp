// calculadora: a menu of five operations on two 16-bit whole numbers.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "calculadora/pantalla_operacion.h"
#include "console/console.h"

namespace calculadora {

using namespace console;
using console::printf;
using console::scanf;
using pantalla_operacion::Linea;
using pantalla_operacion::mostrar_resultado;
using pantalla_operacion::pedir_operandos;

std::int16_t a = 0;
std::int16_t b = 0;
std::int16_t c = 0;
signed char opcion = 0;

constexpr Linea kMenu[] = {
    {5, "1. SUMAR"},         {7, "2. RESTAR"}, {9, "3. MULTIPLICAR"}, {11, "4. DIVIDIR"},
    {13, "5. POTENCIACIÓN"}, {15, "6. FIN"},   {19, "OPCION"},
};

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
  pedir_operandos("DAME UN NÚMERO...", "DAME OTRO NÚMERO...", a, b);
  c = static_cast<std::int16_t>(a + b);
  mostrar_resultado("LA SUMA ES %d", c);
}

void restar() {
  pedir_operandos("DAME UN NÚMERO...", "DAME OTRO NÚMERO...", a, b);
  c = static_cast<std::int16_t>(a - b);
  mostrar_resultado("LA RESTA ES %d", c);
}

void multiplicar() {
  pedir_operandos("DAME UN NÚMERO...", "DAME OTRO NUMERO...", a, b);
  c = static_cast<std::int16_t>(a * b);
  mostrar_resultado("SU PRODUCTO ES %d", c);
}

void dividir() {
  pedir_operandos("DAME UN NÚMERO...", "DAME OTRO NÚMERO...", a, b);
  // The quotient of -32768 by -1 does not fit in 16 bits: the same fault as dividing by 0.
  if (b == 0 || (a == -32768 && b == -1)) {
    eprintf("Divide error\n");
    std::exit(3);
  }
  c = static_cast<std::int16_t>(a / b);
  mostrar_resultado("LA DIVISIÓN ES %d", c);
}

void potenciacion() {
  pedir_operandos("NÚMERO A ELEVAR...", "GRADO...", a, b);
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
  mostrar_resultado("LA POTENCIA ES %d", c);
}

void menu() {
  opcion = pantalla_operacion::leer_opcion(kMenu);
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
