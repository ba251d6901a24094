// What the Windows console's two halves share: the terminal layer (terminal_windows.cpp:
// the console's handles, its modes, the ways out, the standard streams) and the cells and
// keys (cell_console_windows.cpp). Windows only.
#pragma once

#include <windows.h>

namespace console::terminal {

// The console's own screen buffer and input, opened whatever the standard streams are
// (CONOUT$, CONIN$), as /dev/tty is on Unix.
HANDLE console_output();
HANDLE console_input();

}  // namespace console::terminal
