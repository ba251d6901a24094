// The reference a program's bytes are measured against: a stream that takes a terminal
// through the same screens as the program's stream, found by a written cost model that
// prices every sequence the terminal honours (bench/README.md says how). It is written
// out as bytes, so that a terminal can be timed taking it; it is the cheapest stream this
// model finds, not a proven least.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

// What a terminal honours and the programs may send to it, and its window: the program's
// screen is the window's top-left 80 x 25, and in a larger window nothing outside it may
// change. What only the answers at start can tell (REP, the erases of blank runs, the
// line edits, 24-bit colour) is priced only for a terminal they identify: a stream the
// programs may not send to that terminal is no reference for them.
struct TerminalProfile {
  std::string name;
  int cols = 80;
  int rows = 25;
  bool repeat = true;               // REP, ESC [ n b
  bool repeat_only_ascii = false;   // REP honoured after an ASCII glyph alone (tmux)
  bool erase_blank_runs = true;     // ECH, and EL to either end, for a run of blanks
  bool line_edits = true;           // SU, SD, inserted and deleted lines
  bool rectangular_erase = true;    // DECERA, ESC [ t ; l ; b ; r $ z
  bool erase_in_colour = true;      // erased cells take the background (bce)
  bool erase_keeps_history = true;  // ESC [ 2 J adds nothing to the scrollback
  bool direct_colour = false;       // given the PC palette in 24-bit colour (ESC [ 48;2;r;g;b m)
};

// A terminal the answers at start do not identify (it gives its primary device attributes
// alone) with TERM=xterm-256color, as the console takes it: erases in colour (the entry's
// bce), ED, the cursor moves, line feeds that scroll and the sixteen indexed colours; none
// of what only the answers tell. Nor whether ESC [ 2 J fills its scrollback (alacritty's
// does): the screen is erased with ESC [ J from the start of a row.
TerminalProfile unidentified_profile(int cols = 80, int rows = 25);

// xterm 379 as it answers on these machines (XTVERSION, DA2 41, a VT420's DA1): identified,
// it gets REP, the blank-run erases, DECERA, erase in colour and the exact palette in
// 24-bit colour.
TerminalProfile xterm_profile(int cols = 80, int rows = 25);

// The terminals of the end-to-end benchmark by name (xterm, sakura, kitty, alacritty,
// tmux, screen), as terminal-answers.md found them and as the programs know them; empty
// name when unknown. VTE, tmux and alacritty push the screen into their scrollback at
// each ESC [ 2 J. alacritty is identified by its DA2 with its own TERM (and sets
// COLORTERM=truecolor itself); tmux repeats ASCII glyphs alone; GNU screen neither repeats
// nor erases in colour.
TerminalProfile profile_of(std::string_view terminal, int cols, int rows);

struct Reference {
  std::string bytes;
  // Replayed through the tests' emulator: what differs from the program's screens (empty
  // when nothing does).
  std::string mismatch;
};

// The screens are read from `stream` (a program's bytes on an 80 x 25 terminal): one at
// each of `waits` (the stream's length as the program waited for a key), one at its
// end, and one at each clear that the next clear follows with nothing drawn between.
Reference reference_stream(std::string_view stream, const std::vector<std::size_t>& waits,
                           const TerminalProfile& profile);

}  // namespace bench
