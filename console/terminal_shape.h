// The size of the terminal the program draws on, as the terminal layer finds it and the
// renderer uses it. A plain value: no descriptors here. What the terminal can do is in
// capabilities.h.
#pragma once

namespace console {

struct TerminalShape {
  int columns = 80;  // the PC screen's size, kept when the terminal does not tell its own
  int rows = 25;
};

}  // namespace console
