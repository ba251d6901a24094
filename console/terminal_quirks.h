// Where terminals do not do what their terminal database entry, the environment or the
// usual conventions say: one table, each quirk with what it changes, why, where it is
// carried out and the test that shows it. The capabilities read from the database are
// derived through it (terminal_database.cpp); the quirks that the key decoder, the
// renderer or the terminal layer carry out themselves stand here too, with their place,
// so that this is the one list to read before touching a terminal's behaviour.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace console {

// What a quirk changes in the capabilities derived from the entry and the environment.
enum class QuirkEffect : std::uint8_t {
  erases_in_background,   // erases fill with the current background, which the entry
                          // leaves out (bce)
  no_direct_colour,       // an announcement of 24-bit colour in COLORTERM is not believed
  carried_out_elsewhere,  // nothing to derive here: `where` does it, for every terminal
};

struct TerminalQuirk {
  std::string_view name;
  // The terminals it holds for: those whose TERM starts with this; empty: all of them.
  std::string_view term_prefix;
  QuirkEffect effect;
  std::string_view changes;   // what the console does because of it
  std::string_view why;       // what the terminal does
  std::string_view where;     // the code that carries it out
  std::string_view shown_by;  // the test that shows it: "file Suite.Name"
};

std::span<const TerminalQuirk> terminal_quirks();

// The effects that apply to the terminal TERM names.
struct QuirkEffects {
  bool erases_in_background = false;
  bool no_direct_colour = false;
};
QuirkEffects quirks_of(std::string_view term);

}  // namespace console
