// What the two menu calculators share: one pass of the menu up to the echoed key, and
// the operation screen around its computation. Each program keeps its own globals and
// its own screens; these only draw and read for them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "console/console.h"

namespace pantalla_operacion {

// A menu text and the row it stands on, from column 20.
struct Linea {
  int fila;
  console::Format<> texto;
};

// Clears the screen, sets the blue background, writes the menu and reads one key, echoed
// one column after "OPCION", the last line of the menu. The clear comes before the
// background, so the first menu of a run shows in the colours the console starts with.
template <std::size_t N>
signed char leer_opcion(const Linea (&menu)[N]) {
  console::clrscr();
  console::textbackground(1);
  for (const Linea& linea : menu) {
    console::gotoxy(20, linea.fila);
    console::printf(linea.texto);
  }
  const int fila = menu[N - 1].fila;
  console::gotoxy(27, fila);
  const auto opcion = static_cast<signed char>(console::getch());
  console::gotoxy(27, fila);
  console::putch(opcion);
  return opcion;
}

// The screen up to the computation: both prompts, then both operands read beside them.
inline void pedir_operandos(const console::Format<>& primero, const console::Format<>& segundo,
                            std::int16_t& a, std::int16_t& b) {
  console::clrscr();
  console::gotoxy(10, 5);
  console::printf(primero);
  console::gotoxy(10, 7);
  console::printf(segundo);
  console::gotoxy(30, 5);
  console::scanf("%d", &a);
  console::gotoxy(30, 7);
  console::scanf("%d", &b);
}

// The screen after the computation: the result, then one key that nobody uses.
inline void mostrar_resultado(const console::Format<std::int16_t>& texto, std::int16_t c) {
  console::gotoxy(30, 10);
  console::printf(texto, c);
  console::getch();
}

}  // namespace pantalla_operacion
