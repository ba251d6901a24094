// The Windows console has no terminal database entry, and needs none: it is handed cells,
// not escape sequences (cell_console_windows.cpp), and its keys come as events. There is
// no TERM to refuse.
#include "console/terminal_database.h"

namespace console {

DatabaseReading read_terminal_database(const char*, const char*) { return {}; }

std::size_t refusal_line(TerminalRefusal, const char*, const GlyphTable&, char*, std::size_t) {
  return 0;
}

}  // namespace console
