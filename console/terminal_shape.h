// What the program knows of the terminal it draws on, as the terminal layer finds it
// and the renderer uses it. A plain value: no descriptors here.
#pragma once

namespace console {

struct TerminalShape {
  int columns = 80;  // the PC screen's size, kept when the terminal does not tell its own
  int rows = 25;
  bool truecolor = false;  // the exact PC palette instead of the 16 standard colours
};

}  // namespace console
