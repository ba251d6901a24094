// Where terminals do not do what their terminal database entry, the environment or the
// usual conventions say: one table, each quirk with what it changes, why, where it is
// carried out and the test that shows it. The capabilities read from the database are
// derived through it (terminal_database.cpp); the quirks that the key decoder, the
// renderer or the terminal layer carry out themselves stand here too, with their place,
// so that this is the one list to read before touching a terminal's behaviour.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

#include "console/capabilities.h"
#include "console/terminal_answers.h"

namespace console {

// Who the terminal is, as its own answers at start tell (terminal_answers.h) together
// with TERM: never by the primary device attributes alone, which several share
// (rxvt-unicode, tmux and GNU screen; st and the Linux console).
enum class TerminalFamily : std::uint8_t {
  unknown,
  xterm,
  kitty,
  vte,
  rxvt_unicode,
  st,
  tmux,
  gnu_screen,
  linux_console,
  alacritty,
};
TerminalFamily identify(const TerminalAnswers& answers, std::string_view term);

// A set of families, for the quirks that hold for several.
using Families = std::uint16_t;
constexpr Families family_set(std::initializer_list<TerminalFamily> families) {
  Families set = 0;
  for (const TerminalFamily f : families)
    set = static_cast<Families>(set | 1u << static_cast<int>(f));
  return set;
}

// What a quirk changes in the capabilities derived from the entry and the environment.
enum class QuirkEffect : std::uint8_t {
  erases_in_background,        // erases fill with the current background, which the entry
                               // leaves out (bce)
  no_direct_colour,            // no 24-bit colour, whatever COLORTERM or the answers say
  shows_direct_colour,         // 24-bit colour drawn exactly, whatever COLORTERM says
  direct_colour_as_announced,  // the answers bring no 24-bit colour: COLORTERM decides
  scrolls_in_default_colours,  // the row a scroll brings in has the default colours,
                               // whatever the erases do
  deleted_rows_in_background,  // rows deleted bring in blank ones in the current background
  erases_rectangles,           // DECERA erases a rectangle in the current background
  takes_utf8,                  // reads and writes UTF-8 whatever the locale: used where the
                               // locale names no character set (unset, C, POSIX)
  repeats_last_glyph,          // REP is honoured
  repeats_only_ascii,          // REP is honoured after an ASCII glyph alone
  erases_blank_runs,           // ECH and EL in the current background, for runs of blanks
  carried_out_elsewhere,       // nothing to derive here: `where` does it, for every terminal
};

struct TerminalQuirk {
  std::string_view name;
  // The terminals it holds for: those whose TERM starts with `term_prefix`, and those the
  // answers identify as one of `answered`; neither given: all of them.
  std::string_view term_prefix;
  Families answered;
  // Only where the answers also tell at least this conformance level (conformance_level):
  // a feature a terminal offers only while it emulates a VT of that level. 0: any.
  int from_level = 0;
  QuirkEffect effect;
  std::string_view changes;   // what the console does because of it
  std::string_view why;       // what the terminal does
  std::string_view where;     // the code that carries it out
  std::string_view shown_by;  // the test that shows it: "file Suite.Name"
};

std::span<const TerminalQuirk> terminal_quirks();

// The effects that apply to the terminal TERM names, of the family and the conformance
// level its answers tell.
struct QuirkEffects {
  bool erases_in_background = false;
  bool no_direct_colour = false;
  bool shows_direct_colour = false;
  bool direct_colour_as_announced = false;
  bool scrolls_in_default_colours = false;
  bool deleted_rows_in_background = false;
  bool erases_rectangles = false;
  bool takes_utf8 = false;
  bool repeats_last_glyph = false;
  bool repeats_only_ascii = false;
  bool erases_blank_runs = false;
};
QuirkEffects quirks_of(std::string_view term, TerminalFamily family = TerminalFamily::unknown,
                       int level = 0);

// The VT level the primary device attributes announce (64: a VT420, level 4); 0 where
// they did not come. xterm answers with the level it was set to emulate.
int conformance_level(const TerminalAnswers& answers);

// The colours once the answers are in: `database` as read from the entry and COLORTERM.
ColorMode colours_with_answers(ColorMode database, const QuirkEffects& effects);

// The capabilities once the answers are in: what the entry and the environment gave,
// improved by who the terminal is.
TerminalCapabilities with_quirks(TerminalCapabilities capabilities, const QuirkEffects& effects);

}  // namespace console
