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

// What a terminal honours, and its window: the program's screen is the window's top-left
// 80 x 25, and in a larger window nothing outside it may change.
struct TerminalProfile {
  std::string name;
  int cols = 80;
  int rows = 25;
  bool repeat = true;               // REP, ESC [ n b
  bool rectangular_erase = true;    // DECERA, ESC [ t ; l ; b ; r $ z
  bool erase_in_colour = true;      // erased cells take the background (bce)
  bool erase_keeps_history = true;  // ESC [ 2 J adds nothing to the scrollback
  bool direct_colour = false;       // given the PC palette in 24-bit colour (ESC [ 48;2;r;g;b m)
};

// xterm as it answers on these machines (a VT420: REP, DECERA, erase in colour), in the
// sixteen indexed colours of a terminal the programs do not identify.
TerminalProfile xterm_profile(int cols = 80, int rows = 25);

// The terminals of the end-to-end benchmark by name (xterm, sakura, kitty, alacritty,
// tmux, screen), as terminal-answers.md found them; empty name when unknown. VTE pushes
// the screen into its scrollback at each ESC [ 2 J, so for sakura the screen is erased
// from its start (ESC [ H ESC [ J) instead; GNU screen neither repeats nor erases in colour.
// The programs give xterm, VTE and kitty, which they identify, the exact palette in 24-bit
// colour; alacritty, tmux (without COLORTERM) and screen the sixteen indexed colours.
TerminalProfile profile_of(std::string_view terminal, int cols, int rows);

struct Reference {
  std::string bytes;
  // Replayed through the tests' emulator: what differs from the program's screens (empty
  // when nothing does), unless it holds a sequence the emulator ignores (DECERA): then it
  // is not replayed.
  std::string mismatch;
  bool checked = false;
};

// The screens are read from `stream` (a program's bytes on an 80 x 25 terminal): one at
// each of `waits` (the stream's length as the program waited for a key), one at its
// end, and one at each clear that the next clear follows with nothing drawn between.
Reference reference_stream(std::string_view stream, const std::vector<std::size_t>& waits,
                           const TerminalProfile& profile);

}  // namespace bench
