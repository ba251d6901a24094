// muestrario: the sixteen text colours and a blinking line inside a double-line frame;
// a rectangle of the chart is saved, covered with stars and put back.
#include <cstdint>
#include <cstdlib>

#include "console/console.h"

// The saved rectangle: 21 x 6 cells of character and attribute, 252 of its bytes used.
char ventana[400];

int main() {
  using namespace console;

  std::int16_t x;

  // Both colours are set before the clear, because clrscr fills the screen with the current
  // attribute: the whole of it turns blue. The background is not set again, so each later
  // textcolor changes only the letters.
  textbackground(1);
  textcolor(14);
  clrscr();

  gotoxy(1, 1);
  cputs("╔");
  for (x = 2; x <= 79; x++) {
    gotoxy(x, 1);
    cputs("═");
  }
  gotoxy(80, 1);
  cputs("╗");
  gotoxy(1, 2);
  cputs("║");
  gotoxy(80, 2);
  cputs("║");
  gotoxy(1, 3);
  cputs("║");
  textcolor(2);
  gotoxy(19, 3);
  cputs("CONSTANTES SIMBÓLICAS PARA CONSTANTES DE TEXTO");
  textcolor(14);
  gotoxy(80, 3);
  cputs("║");
  gotoxy(1, 4);
  cputs("║");
  gotoxy(80, 4);
  cputs("║");
  gotoxy(1, 5);
  cputs("╠");
  for (x = 2; x <= 79; x++) {
    gotoxy(x, 5);
    cputs("═");
  }
  gotoxy(80, 5);
  cputs("╣");
  for (x = 6; x <= 23; x++) {
    gotoxy(1, x);
    cputs("║");
    gotoxy(80, x);
    cputs("║");
  }
  // The frame closes on row 24, not 25: a glyph in the last column of the bottom row would scroll
  // the screen and carry the top of the frame away.
  gotoxy(1, 24);
  cputs("╚");
  for (x = 2; x <= 79; x++) {
    gotoxy(x, 24);
    cputs("═");
  }
  gotoxy(80, 24);
  cputs("╝");

  textcolor(0);
  gotoxy(3, 6);
  cprintf("Esto es un texto de color negro");
  textcolor(1);
  gotoxy(3, 8);
  cprintf("Esto es un texto de color azul");
  textcolor(2);
  gotoxy(3, 10);
  cprintf("Esto es un texto de color verde");
  textcolor(3);
  gotoxy(3, 12);
  cprintf("Esto es un texto de color cían");
  textcolor(4);
  gotoxy(3, 14);
  cprintf("Esto es un texto de color rojo");
  textcolor(5);
  gotoxy(3, 16);
  cprintf("Esto es un texto de color magenta");
  textcolor(6);
  gotoxy(3, 18);
  cprintf("Esto es un texto de color marrón");
  textcolor(7);
  gotoxy(3, 20);
  cprintf("Esto es un texto de color gris");
  textcolor(8);
  gotoxy(40, 6);
  cprintf("Esto es un texto de color gris intenso");
  textcolor(9);
  gotoxy(40, 8);
  cprintf("Esto es un texto de color azul intenso");
  textcolor(10);
  gotoxy(40, 10);
  cprintf("Esto es un texto de color verde intenso");
  textcolor(11);
  gotoxy(40, 12);
  cprintf("Esto es un texto de color cían intenso");
  textcolor(12);
  gotoxy(40, 14);
  cprintf("Esto es un texto de color rojo intenso");
  // 41 letters from column 40: the last one takes the frame's place at (80, 16).
  textcolor(13);
  gotoxy(40, 16);
  cprintf("Esto es un texto de color magenta intenso");
  textcolor(14);
  gotoxy(40, 18);
  cprintf("Esto es un texto de color amarillo");
  textcolor(15);
  gotoxy(40, 20);
  cprintf("Esto es un texto de color blanco");
  // 138 is 128 + 10: the high bit makes the text blink, and 10 is the intense green used above.
  textcolor(138);
  gotoxy(20, 22);
  cprintf("Esto es un texto de color verde parpadeante");

  getch();
  // Both corners belong to the rectangle, so it takes in part of the rule on row 5. It must be
  // read before the stars overwrite it.
  gettext(20, 5, 40, 10, ventana);
  textcolor(4);
  for (x = 5; x <= 10; x++) {
    gotoxy(20, x);
    cputs("*********************");
  }
  getch();
  // The buffer holds no shape, so the corners must be those given to gettext. Each cell brings its
  // own attribute back, whatever textcolor is now.
  puttext(20, 5, 40, 10, ventana);
  getch();
  std::exit(0);
}
