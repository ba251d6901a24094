// The usual start of an ncurses program: initscr, a first refresh, endwin. The peer for
// the time a full-screen program takes to send its first byte.
#include <curses.h>

int main() {
  initscr();
  refresh();
  endwin();
  return 0;
}
