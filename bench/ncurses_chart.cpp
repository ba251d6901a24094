// muestrario's screens as a program would usually draw them with ncurses: the framed
// chart of the sixteen colours on blue, a key, the rectangle saved and covered with red
// stars, a key, the rectangle put back, a key. The peer of muestrario in the end-to-end
// benchmark; ncurses is linked into this program only.
#define NCURSES_WIDECHAR 1  // the frame's glyphs, and cells saved with their colours
#include <curses.h>

#include <array>
#include <clocale>

namespace {

// PC colour number -> curses colour number (ANSI order, +8 for the bright half).
constexpr std::array<short, 8> kCursesOrder = {COLOR_BLACK,  COLOR_BLUE, COLOR_GREEN,
                                               COLOR_CYAN,   COLOR_RED,  COLOR_MAGENTA,
                                               COLOR_YELLOW, COLOR_WHITE};

struct Sample {
  int colour, x, y;
  const char* text;
};

constexpr Sample kSamples[] = {
    {0, 3, 6, "Esto es un texto de color negro"},
    {1, 3, 8, "Esto es un texto de color azul"},
    {2, 3, 10, "Esto es un texto de color verde"},
    {3, 3, 12, "Esto es un texto de color cían"},
    {4, 3, 14, "Esto es un texto de color rojo"},
    {5, 3, 16, "Esto es un texto de color magenta"},
    {6, 3, 18, "Esto es un texto de color marrón"},
    {7, 3, 20, "Esto es un texto de color gris"},
    {8, 40, 6, "Esto es un texto de color gris intenso"},
    {9, 40, 8, "Esto es un texto de color azul intenso"},
    {10, 40, 10, "Esto es un texto de color verde intenso"},
    {11, 40, 12, "Esto es un texto de color cían intenso"},
    {12, 40, 14, "Esto es un texto de color rojo intenso"},
    {13, 40, 16, "Esto es un texto de color magenta intenso"},
    {14, 40, 18, "Esto es un texto de color amarillo"},
    {15, 40, 20, "Esto es un texto de color blanco"},
    {10 + 128, 20, 22, "Esto es un texto de color verde parpadeante"},
};

// Colour c (0-15, 128 for blink) on blue; bright colours as bold where the terminal has 8.
attr_t pen(int c) {
  const int colour = c & 15;
  attr_t a = COLOR_PAIR(colour + 1) | ((c & 128) != 0 ? A_BLINK : 0);
  if (COLORS < 16 && colour >= 8) a |= A_BOLD;
  return a;
}

void put(int x, int y, const char* text, int colour) {
  attrset(pen(colour));
  mvaddstr(y - 1, x - 1, text);
}

void frame() {
  put(1, 1, "╔", 14);
  for (int x = 2; x <= 79; ++x) put(x, 1, "═", 14);
  put(80, 1, "╗", 14);
  put(19, 3, "CONSTANTES SIMBÓLICAS PARA CONSTANTES DE TEXTO", 2);
  for (int y = 2; y <= 23; ++y) {
    if (y == 5) continue;
    put(1, y, "║", 14);
    put(80, y, "║", 14);
  }
  put(1, 5, "╠", 14);
  for (int x = 2; x <= 79; ++x) put(x, 5, "═", 14);
  put(80, 5, "╣", 14);
  put(1, 24, "╚", 14);
  for (int x = 2; x <= 79; ++x) put(x, 24, "═", 14);
  put(80, 24, "╝", 14);
}

}  // namespace

int main() {
  std::setlocale(LC_ALL, "");
  initscr();
  cbreak();
  noecho();
  typeahead(-1);  // keys typed ahead must not cut a screen short
  start_color();
  for (int c = 0; c < 16; ++c) {
    const short fg = static_cast<short>(kCursesOrder[c & 7] + (c >= 8 && COLORS >= 16 ? 8 : 0));
    init_pair(static_cast<short>(c + 1), fg, COLOR_BLUE);
  }
  bkgdset(pen(14) | ' ');
  erase();
  frame();
  for (const Sample& s : kSamples) put(s.x, s.y, s.text, s.colour);
  move(21, 62);
  getch();
  std::array<std::array<cchar_t, 22>, 6> saved{};
  for (int y = 0; y < 6; ++y) mvin_wchnstr(4 + y, 19, saved[y].data(), 21);
  for (int y = 5; y <= 10; ++y) put(20, y, "*********************", 4);
  getch();
  for (int y = 0; y < 6; ++y) mvadd_wchnstr(4 + y, 19, saved[y].data(), 21);
  move(9, 40);
  getch();
  endwin();
  return 0;
}
