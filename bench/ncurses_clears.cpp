// destellos' 6501 clears as a program would usually write them with ncurses: set the
// colours, erase the window and refresh, once per clear. The peer the console is
// measured against; ncurses is linked into this program only.
#include <curses.h>

#include <array>

namespace {

// PC colour number -> curses colour number (ANSI order, +8 for the bright half).
constexpr std::array<short, 8> kCursesOrder = {COLOR_BLACK,  COLOR_BLUE, COLOR_GREEN,
                                               COLOR_CYAN,   COLOR_RED,  COLOR_MAGENTA,
                                               COLOR_YELLOW, COLOR_WHITE};

short curses_color(int pc) { return static_cast<short>(kCursesOrder[pc & 7] + (pc >= 8 ? 8 : 0)); }

}  // namespace

int main() {
  initscr();
  start_color();
  // Pair x: foreground x on background x mod 8, as destellos' textcolor and
  // textbackground give.
  for (int x = 1; x <= 13; ++x) {
    init_pair(static_cast<short>(x), curses_color(x), curses_color(x & 7));
  }
  int x = 1;
  int passes = 0;
  while (passes < 500) {
    if (x >= 14) {
      x = 1;
      ++passes;
    }
    bkgdset(static_cast<chtype>(COLOR_PAIR(x)) | ' ');
    erase();
    refresh();
    ++x;
  }
  endwin();
  return 0;
}
