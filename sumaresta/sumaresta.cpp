// sumaresta: a menu of addition and subtraction on two 16-bit whole numbers.
#include <cstdint>
#include <cstdlib>

#include "calculadora/pantalla_operacion.h"
#include "console/console.h"

namespace sumaresta {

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
    {5, "1. SUMAR"},
    {7, "2. RESTAR"},
    {9, "3. FIN"},
    {12, "OPCION"},
};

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
      std::exit(0);
    default:
      break;
  }
}

}  // namespace sumaresta

int main() {
  for (;;) sumaresta::menu();
}
