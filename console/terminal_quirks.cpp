#include "console/terminal_quirks.h"

namespace console {
namespace {

constexpr TerminalQuirk kQuirks[] = {
    {
        .name = "tmux erases in colour",
        .term_prefix = "tmux",
        .effect = QuirkEffect::erases_in_background,
        .changes = "a clear is one erase, as on a terminal with bce",
        .why = "tmux's entries (tmux, tmux-256color, tmux-direct) leave bce out, taken over "
               "from GNU screen's, but tmux erases in the current background; writing every "
               "blank instead made destellos ten times slower there",
        .where = "console/terminal_database.cpp read_terminal_database",
        .shown_by = "tests/console/capabilities_test.cpp "
                    "TerminalDatabase.ColoursAndErasesOfTheTerminalsUsersHave",
    },
    {
        .name = "GNU screen drops 24-bit colour",
        .term_prefix = "screen",
        .effect = QuirkEffect::no_direct_colour,
        .changes = "COLORTERM=truecolor is not believed: 16 or 8 colours as the entry says",
        .why = "GNU screen passes COLORTERM on to its windows but shows no 24-bit colour",
        .where = "console/terminal_database.cpp colour_mode",
        .shown_by = "tests/console/capabilities_test.cpp "
                    "TerminalDatabase.ColoursAndErasesOfTheTerminalsUsersHave",
    },
    {
        .name = "xterm sends Alt as the eighth bit",
        .term_prefix = "",
        .effect = QuirkEffect::carried_out_elsewhere,
        .changes = "ESC [ ? 1036 h at start and after a stop, ESC [ ? 1036 l on every way out",
        .why = "xterm sends Alt+key as a byte with its eighth bit set unless asked for Esc "
               "and the key, which is what the key decoder reads; terminals that send Esc "
               "already ignore the request",
        .where = "console/terminal.cpp open (own_modes)",
        .shown_by = "tests/programs/muestrario_test.cpp "
                    "MuestrarioOn.ShowsTheChartAndTheStarsInTheirColours",
    },
    {
        .name = "Alt keys by the keyboard layout",
        .term_prefix = "",
        .effect = QuirkEffect::carried_out_elsewhere,
        .changes = "Alt with a character gives the scan code of the key that types it on the "
                   "layout the locale names (Spain's, else the US one)",
        .why = "a terminal sends Esc and a character, not a key position: the layout says "
               "which key gave it, and the PC's scan codes are named by the US one",
        .where = "console/key_layout.cpp kUsKeys, kSpanishKeys, layout_of_locale",
        .shown_by = "tests/console/keys_test.cpp "
                    "KeyDecoder.AltWithACharacterGivesTheCodeOfItsKeyOnTheLayout",
    },
    {
        .name = "Esc O is also Alt+Shift+O",
        .term_prefix = "",
        .effect = QuirkEffect::carried_out_elsewhere,
        .changes = "Esc O followed by silence is Alt+O, else the start of an SS3 key",
        .why = "terminals in application mode send SS3 keys with the same two bytes",
        .where = "console/keys.cpp KeyDecoder::elapse",
        .shown_by = "tests/console/keys_test.cpp KeyDecoder.EscTimeoutOnBothSides",
    },
    {
        .name = "the key forms of rxvt and the Linux console",
        .term_prefix = "",
        .effect = QuirkEffect::carried_out_elsewhere,
        .changes = "rxvt's modifier finals ($ ^ @) and Ctrl+arrows (SS3 a-d), the Linux "
                   "console's F1-F5 (ESC [ [ A-E), Backspace as 127 or 8: all decoded",
        .why = "each terminal family sends its own bytes for the same keys, whatever TERM says",
        .where = "console/keys.cpp kSequences",
        .shown_by = "tests/console/keys_test.cpp KeyDecoder.DecodesEachFamilyOfKeys",
    },
    {
        .name = "bold kept through dark colours",
        .term_prefix = "",
        .effect = QuirkEffect::carried_out_elsewhere,
        .changes = "SGR 22 before a dark foreground that follows a bright one",
        .why = "some terminals turn bold on with SGR 90-97 and keep it through SGR 30-37",
        .where = "console/renderer.cpp Renderer::set_pen",
        .shown_by = "tests/programs/muestrario_test.cpp "
                    "Muestrario.NoDarkForegroundAfterABrightOneKeepsTheIntensity",
    },
    {
        .name = "a resize may reset the scroll region",
        .term_prefix = "",
        .effect = QuirkEffect::carried_out_elsewhere,
        .changes = "rows 1-25 are made the scroll region again on every full redraw",
        .why = "most terminals reset it on a resize, libvterm keeps it (and cuts it down on a "
               "shrink): it is never taken as kept nor as gone",
        .where = "console/renderer.cpp Renderer::fit_scroll_region",
        .shown_by = "tests/programs/ways_out_test.cpp ResizeTest.RedrawsOnceAndLosesNothing",
    },
    {
        .name = "standard capabilities at fixed places",
        .term_prefix = "",
        .effect = QuirkEffect::carried_out_elsewhere,
        .changes = "bce, colors, cup and the others are read at their place in term(5)'s "
                   "order; only the extended ones (RGB, Tc) by name",
        .why = "a compiled entry names only its extended capabilities",
        .where = "console/terminfo_entry.cpp kStandardFlags, kStandardNumbers, kStandardStrings",
        .shown_by =
            "tests/console/terminfo_entry_test.cpp SystemDatabase.EveryEntryReadsAsLibtinfoReadsIt",
    },
};

}  // namespace

std::span<const TerminalQuirk> terminal_quirks() { return kQuirks; }

QuirkEffects quirks_of(std::string_view term) {
  QuirkEffects effects;
  for (const TerminalQuirk& quirk : kQuirks) {
    if (quirk.term_prefix.empty() || !term.starts_with(quirk.term_prefix)) continue;
    switch (quirk.effect) {
      case QuirkEffect::erases_in_background:
        effects.erases_in_background = true;
        break;
      case QuirkEffect::no_direct_colour:
        effects.no_direct_colour = true;
        break;
      case QuirkEffect::carried_out_elsewhere:
        break;
    }
  }
  return effects;
}

}  // namespace console
