// The terminal's capabilities as the terminal database (terminfo, its compiled entries
// read from their files) and the locale's character set describe them, read once at
// start. Only the database: no curses screen handling.
#pragma once

#include <array>
#include <optional>

#include "console/capabilities.h"
#include "console/keys.h"
#include "console/terminal_quirks.h"
#include "console/terminfo_entry.h"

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
  TerminalCapabilities capabilities;  // for the renderer
  TypedCharset typed;                 // for the key decoder
  KeyLayout layout = KeyLayout::us;   // for the key decoder's Alt with a character
  // LC_ALL, LC_CTYPE and LANG are unset, C or POSIX: the set (ASCII) is no one's choice,
  // and who the terminal is may tell better.
  bool locale_names_no_charset = false;
};

// `term` and `colorterm` are the environment's TERM and COLORTERM (null when unset).
// Direct colour where the entry has RGB or Tc, or where COLORTERM announces it and neither the
// entry (fewer than 256 colours) nor a quirk (terminal_quirks.h) contradicts it.
DatabaseReading read_terminal_database(const char* term, const char* colorterm);

// Room for the largest compiled entry and a byte more, to tell a file that is larger.
using TerminfoBuffer = std::array<std::uint8_t, kTerminfoEntryMax + 1>;

// The compiled entry for `term`, read into `buffer`, from the first of these directories
// that has one: $TERMINFO, $HOME/.terminfo, each of $TERMINFO_DIRS (an empty one is
// /etc/terminfo), then /etc/terminfo, /lib/terminfo and /usr/share/terminfo; in each,
// under the name's first character or else under its two hex digits. A file that is not
// an entry is passed over. Not an entry when none has one, or when `term` could name a
// path out of the directories ('/' in it, "." or "..").
TerminfoEntry find_terminfo_entry(const char* term, TerminfoBuffer& buffer);

// A string of the database as the console sends it: its padding ($<5>, $<2*/>) taken out,
// as the console sends neither delays nor NUL padding. None when there is no string, when
// it is too long to keep, or when a `$<` that is no padding is left in it, which would
// reach the terminal as text.
std::optional<ControlString> sent_string(const char* value);

// The one line said on standard error for a refusal, with its line feed, its words in
// `glyphs` (the reading's: the locale's set); `term` as above. Writes at most `room` bytes
// and returns how many.
std::size_t refusal_line(TerminalRefusal refusal, const char* term, const GlyphTable& glyphs,
                         char* out, std::size_t room);

}  // namespace console
