// The terminal's capabilities as the terminal database (terminfo, through libtinfo) and
// the locale's character set describe them, read once at start. Only the database: no
// curses screen handling.
#pragma once

#include "console/capabilities.h"

namespace console {

// Why the terminal cannot run the programs: they place the cursor everywhere.
enum class TerminalRefusal : std::uint8_t {
  none,
  unset,           // no TERM
  dumb,            // TERM=dumb
  unknown,         // a TERM the database does not have
  cannot_address,  // in the database, without cursor addressing
  not_ansi,        // its cursor addressing is not ESC [ row ; column H (a VT52, say): every
                   // other sequence the console sends would be garbage there too
};

struct DatabaseReading {
  TerminalRefusal refusal = TerminalRefusal::none;
  TerminalCapabilities capabilities;
};

// `term` and `colorterm` are the environment's TERM and COLORTERM (null when unset).
// Direct colour where the entry has RGB or Tc, or where COLORTERM announces it and the entry does
// not contradict it (fewer than 256 colours, or GNU screen, which drops 24-bit colour).
DatabaseReading read_terminal_database(const char* term, const char* colorterm);

// The one line said on standard error for a refusal, with its line feed, its words in
// `glyphs` (the reading's: the locale's set); `term` as above. Writes at most `room` bytes
// and returns how many.
std::size_t refusal_line(TerminalRefusal refusal, const char* term, const GlyphTable& glyphs,
                         char* out, std::size_t room);

}  // namespace console
