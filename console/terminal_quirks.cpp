/*
 * Works out which terminal is at the other end and turns that into changes to the capabilities
 * read from the database. The terminal's answers give a family through identify and a level
 * through conformance_level; quirks_of takes both, with TERM, and gathers the effects of the table
 * rows that apply. with_quirks then lays those effects over the capabilities and leaves the colour
 * mode to colours_with_answers. Rows that name a TERM prefix take effect even while the family is
 * unknown, so quirks_of gives a result before the terminal has answered. The tables are constants
 * and the functions keep no state between calls: what one finds reaches the next only through its
 * arguments.
 */
#include "console/terminal_quirks.h"

#include <iterator>

namespace console {
namespace {

// How each family is known, the first row that matches: by its version report, by the
// type in its secondary device attributes (with TERM), or, for those that answer only the
// primary ones, by those with TERM.
struct Recognition {
  // What identify returns when any one of the row's three tests holds.
  TerminalFamily family;
  // Compared with the start of the version report and enough by itself: TERM is not looked at, so
  // a version starting with "tmux " gives tmux even under TERM=xterm-256color. An empty prefix has
  // to switch the test off explicitly, as every text starts with an empty one.
  std::string_view version_prefix;  // XTVERSION starts with it; empty: not by it
  // Needs the row's TERM prefix as well. The value that switches it off is -1 and not 0, because 0
  // is a type that a terminal can report: the alacritty row relies on it.
  int secondary_type;               // DA2's first number; -1: not by it
  // Narrows the two tests by device attributes and identifies nothing alone. Empty, it lets any
  // TERM through, so 65 is VTE under whatever TERM, while 41 is xterm only under a TERM that
  // starts with "xterm".
  std::string_view term_prefix;     // TERM starts with it (with DA2 or DA1)
  // Counts only when the secondary attributes went unanswered. The st and Linux console rows both
  // expect 6 here, so TERM alone tells one from the other.
  int primary_only;                 // DA1's first number, no DA2 answered; -1: not by it
};
// Order matters where two rows could match the same answers, since the earlier one wins. A row
// that shares its number with other terminals needs a TERM prefix to keep them out, as the
// alacritty row has for type 0.
constexpr Recognition kRecognitions[] = {
    {TerminalFamily::xterm, "XTerm(", 41, "xterm", -1},
    {TerminalFamily::kitty, "kitty(", -1, "", -1},
    {TerminalFamily::tmux, "tmux ", 84, "", -1},
    {TerminalFamily::vte, "", 65, "", -1},
    {TerminalFamily::rxvt_unicode, "", 85, "", -1},
    {TerminalFamily::gnu_screen, "", 83, "", -1},
    {TerminalFamily::st, "", -1, "st", 6},
    {TerminalFamily::linux_console, "", -1, "linux", 6},
    // alacritty sends no version report, and a DA2 of type 0 as a plain VT100 would:
    // only with its own TERM does it say alacritty.
    {TerminalFamily::alacritty, "", 0, "alacritty", -1},
};

// Each row has one effect, so a family with several peculiarities appears in several rows: kitty
// collects direct colour, erases in the background, scrolls in default colours, UTF-8, REP and
// blank runs from six of them. Row order does not matter to quirks_of, which only ever turns flags
// on. A row with an empty term_prefix and `answered` 0 matches no terminal and is there as a
// record. The fields of a row must be written in the order they are declared, as designated
// initializers require, and one left out, such as from_level, keeps its default.
constexpr TerminalQuirk kQuirks[] = {
    {
        .name = "tmux erases in colour",
        .term_prefix = "tmux",
        .answered = family_set({TerminalFamily::tmux}),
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
        .answered = family_set({TerminalFamily::gnu_screen}),
        .effect = QuirkEffect::no_direct_colour,
        .changes = "COLORTERM=truecolor is not believed, nor the terminal outside: 16 or 8 "
                   "colours as the entry says",
        .why = "GNU screen (4.9) passes COLORTERM on to its windows but shows no 24-bit "
               "colour",
        .where = "console/terminal_database.cpp colour_mode",
        .shown_by = "tests/console/capabilities_test.cpp "
                    "TerminalDatabase.ColoursAndErasesOfTheTerminalsUsersHave",
    },
    {
        .name = "the Linux console has 16 colours",
        .term_prefix = "linux",
        .answered = family_set({TerminalFamily::linux_console}),
        .effect = QuirkEffect::no_direct_colour,
        .changes = "never 24-bit colour",
        .why = "the Linux console takes 24-bit colour sequences but shows the nearest of its "
               "16 colours",
        .where = "console/terminal_quirks.cpp colours_with_answers",
        .shown_by = "tests/programs/answers_test.cpp "
                    "AnswersOf.DirectColourWhereTheTerminalDrawsIt",
    },
    {
        .name = "tmux draws 24-bit colour only where told",
        .term_prefix = "tmux",
        .answered = family_set({TerminalFamily::tmux}),
        .effect = QuirkEffect::direct_colour_as_announced,
        .changes = "the answers bring no 24-bit colour: COLORTERM decides",
        .why = "tmux answers for itself, whatever the terminal outside draws, and shows "
               "24-bit colour as its nearest 256 unless its RGB feature is on (still nearer "
               "the PC's than a palette of 16)",
        .where = "console/terminal_quirks.cpp colours_with_answers",
        .shown_by = "tests/programs/answers_test.cpp "
                    "AnswersOf.DirectColourWhereTheTerminalDrawsIt",
    },
    {
        .name = "24-bit colour by who the terminal is",
        .term_prefix = "",
        .answered = family_set({TerminalFamily::xterm, TerminalFamily::kitty, TerminalFamily::vte,
                                TerminalFamily::rxvt_unicode, TerminalFamily::st,
                                TerminalFamily::alacritty}),
        .effect = QuirkEffect::shows_direct_colour,
        .changes = "the exact PC palette in 24-bit colour, whatever COLORTERM (which ssh, su "
                   "and containers drop) says",
        .why = "xterm 379, kitty 0.26, VTE 0.70, rxvt-unicode 9.30, st 0.9 and alacritty 0.11 "
               "were seen to draw it exactly; only xterm and kitty tell by DECRQSS, the others "
               "only by who they are",
        .where = "console/terminal_quirks.cpp colours_with_answers",
        .shown_by = "tests/programs/answers_test.cpp "
                    "AnswersOf.DirectColourWhereTheTerminalDrawsIt",
    },
    {
        .name = "kitty erases in colour",
        .term_prefix = "",
        .answered = family_set({TerminalFamily::kitty}),
        .effect = QuirkEffect::erases_in_background,
        .changes = "a clear is one erase, and runs of blanks erases, as on a terminal with bce",
        .why = "xterm-kitty's entry leaves bce out, but kitty 0.26 fills ESC [ J, ESC [ 1 J, "
               "ESC [ K, ESC [ 1 K and ESC [ X with the current background (seen on the "
               "glass): writing every cell made destellos send 1.8 MB instead of 130 KB there",
        .where = "console/terminal_quirks.cpp with_quirks",
        .shown_by = "tests/console/terminal_quirks_test.cpp "
                    "TerminalQuirks.TheAnswersSayWhichErasesMayBeSent",
    },
    {
        .name = "kitty scrolls in its default colours",
        .term_prefix = "",
        .answered = family_set({TerminalFamily::kitty}),
        .effect = QuirkEffect::scrolls_in_default_colours,
        .changes = "the row a scroll brings in is written again in the screen's colours",
        .why = "kitty 0.26 brings in the new row of a line feed at the bottom of the scroll "
               "region (as of a deletion) in its default colours, though its erases take the "
               "current background",
        .where = "console/renderer.cpp Renderer::scroll",
        .shown_by = "tests/console/renderer_test.cpp "
                    "Renderer.AScrollWithoutBackColourEraseWritesTheNewRow",
    },
    {
        .name = "a whole-screen erase fills the scrollback",
        .term_prefix = "",
        .answered = 0,
        .effect = QuirkEffect::carried_out_elsewhere,
        .changes = "a clear on a window of at most 80 x 25 is ESC [ J from the top left corner "
                   "(after ESC [ H where the cursor is elsewhere), never ESC [ 2 J; a clear "
                   "still held at a way out too",
        .why = "VTE 0.70 and alacritty 0.11 push the screen into the scrollback at each "
               "ESC [ 2 J, and tmux 3.3 into its history (scroll-on-clear): destellos left "
               "thousands of blank screens there, and alacritty is told apart only under its "
               "own TERM. ESC [ J from the corner erases the same cells everywhere and pushes "
               "nothing, and is one byte shorter",
        .where = "console/renderer.cpp Renderer::erase_whole_window Renderer::build_hand_back",
        .shown_by = "tests/console/renderer_test.cpp "
                    "Renderer.AClearLeavesTheScrollbackAlone",
    },
    {
        .name = "deleted rows come in the current background",
        .term_prefix = "",
        .answered =
            family_set({TerminalFamily::xterm, TerminalFamily::vte, TerminalFamily::rxvt_unicode,
                        TerminalFamily::st, TerminalFamily::tmux, TerminalFamily::alacritty}),
        .effect = QuirkEffect::deleted_rows_in_background,
        .changes = "a clear on a window taller than 25 rows and at most 80 columns wide is "
                   "ESC [ H ESC [ 25 M inside the scroll region where it is shorter than "
                   "ESC [ 25 ; 80 H ESC [ 1 J",
        .why = "these bring in the blank rows of a deletion in the current background, as "
               "their erases; kitty 0.26 brings them in its default colours",
        .where = "console/renderer.cpp Renderer::erase_above_the_rest Renderer::erase_screen_rows",
        .shown_by = "tests/console/renderer_test.cpp "
                    "Renderer.AClearUsesTheErasesTheTerminalHasAndNoneBeyondTheScreen",
    },
    {
        .name = "a rectangle erased in colour",
        .term_prefix = "",
        .answered = family_set({TerminalFamily::xterm}),
        .from_level = 4,
        .effect = QuirkEffect::erases_rectangles,
        .changes = "on a window wider than 80 columns a clear is one erase of the screen's "
                   "rectangle, ESC [ ; ; 25 ; 80 $ z, instead of its rows erased one by one",
        .why = "xterm 379 fills DECERA's rectangle with the current background (seen on the "
               "glass) and takes destellos' clears so in 0.91 of the time it took them as rows "
               "deleted inside margins of columns 1-80, at 100 x 30 and 200 x 60; it has "
               "DECERA only while it emulates a VT420 or later (its default), and set to a "
               "VT220 would erase nothing. No other terminal here has it",
        .where = "console/renderer.cpp Renderer::erase_rectangle",
        .shown_by = "tests/console/renderer_test.cpp "
                    "Renderer.AClearUsesTheErasesTheTerminalHasAndNoneBeyondTheScreen",
    },
    {
        .name = "UTF-8 where the locale names no set",
        .term_prefix = "",
        .answered = family_set({TerminalFamily::kitty, TerminalFamily::vte, TerminalFamily::st,
                                TerminalFamily::tmux, TerminalFamily::alacritty}),
        .effect = QuirkEffect::takes_utf8,
        .changes = "with LC_ALL, LC_CTYPE and LANG unset, C or POSIX, every glyph is drawn and "
                   "every typed character read in UTF-8 instead of ASCII alone",
        .why = "kitty, VTE (0.70), st and alacritty read and write UTF-8 whatever the locale, "
               "and tmux takes UTF-8 from its panes whatever theirs, converting for its client; "
               "a fresh system, a container or su - sets no locale. xterm, rxvt-unicode, GNU "
               "screen and the Linux console follow a locale of their own, which no answer "
               "tells, and konsole is not told apart: those stay as the locale says",
        .where = "console/console.cpp with_answers locale_names_no_charset",
        .shown_by = "tests/programs/answers_test.cpp "
                    "NoLocale.Utf8WhereTheTerminalAlwaysTakesIt",
    },
    {
        .name = "REP where it is honoured",
        .term_prefix = "",
        .answered = family_set({TerminalFamily::xterm, TerminalFamily::kitty, TerminalFamily::vte,
                                TerminalFamily::st, TerminalFamily::alacritty}),
        .effect = QuirkEffect::repeats_last_glyph,
        .changes = "a run of one glyph is the glyph and ESC [ n b where shorter",
        .why = "xterm 379, kitty 0.26, VTE 0.70, st 0.9 and alacritty 0.11 repeat any glyph, "
               "═ too; rxvt-unicode 9.30 and GNU screen 4.9 ignore REP though entries that "
               "name them (xterm-256color) offer it, and would show the run one glyph long",
        .where = "console/renderer.cpp Renderer::repeat_glyph",
        .shown_by = "tests/console/renderer_test.cpp "
                    "Renderer.RunsAreRepeatedOrErasedOnlyWhereTheTerminalHonoursIt",
    },
    {
        .name = "tmux repeats ASCII alone",
        .term_prefix = "",
        .answered = family_set({TerminalFamily::tmux}),
        .effect = QuirkEffect::repeats_only_ascii,
        .changes = "REP only after an ASCII glyph",
        .why = "tmux 3.3 repeats an ASCII glyph but ignores REP after ═ or any other UTF-8 "
               "one (the cursor stays where the glyph left it)",
        .where = "console/renderer.cpp Renderer::repeat_glyph",
        .shown_by = "tests/programs/muestrario_test.cpp "
                    "MuestrarioOn.ShowsTheChartAndTheStarsInTheirColours",
    },
    {
        .name = "runs of blanks erased",
        .term_prefix = "",
        .answered = family_set({TerminalFamily::xterm, TerminalFamily::kitty, TerminalFamily::vte,
                                TerminalFamily::rxvt_unicode, TerminalFamily::st,
                                TerminalFamily::tmux, TerminalFamily::alacritty}),
        .effect = QuirkEffect::erases_blank_runs,
        .changes = "a run of blanks is ESC [ n X, or ESC [ K where it reaches the row's end, "
                   "where shorter than the blanks",
        .why = "these erase in the current background; what only the entry names is not "
               "trusted with it",
        .where = "console/renderer.cpp Renderer::erase_blank_run",
        .shown_by = "tests/console/renderer_test.cpp "
                    "Renderer.RunsAreRepeatedOrErasedOnlyWhereTheTerminalHonoursIt",
    },
    {
        .name = "xterm sends Alt as the eighth bit",
        .term_prefix = "",
        .answered = 0,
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
        .answered = 0,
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
        .answered = 0,
        .effect = QuirkEffect::carried_out_elsewhere,
        .changes = "Esc O followed by silence is Alt+O, else the start of an SS3 key",
        .why = "terminals in application mode send SS3 keys with the same two bytes",
        .where = "console/keys.cpp KeyDecoder::elapse",
        .shown_by = "tests/console/keys_test.cpp KeyDecoder.EscTimeoutOnBothSides",
    },
    {
        .name = "the key forms of rxvt and the Linux console",
        .term_prefix = "",
        .answered = 0,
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
        .answered = 0,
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
        .answered = 0,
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
        .answered = 0,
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

// A view of the table itself, in its order and with the rows that are only a record. The table
// lasts as long as the program, so the span may be kept.
std::span<const TerminalQuirk> terminal_quirks() { return kQuirks; }

// Tries the rows in turn and returns the family of the first that matches. Within a row the
// version report, the secondary attributes and the primary ones are alternatives, so an earlier
// row that matches by its attributes beats a later one that would match by its version. Answers
// that have not come make their tests fail; with none at all the result is unknown, whatever TERM
// says.
TerminalFamily identify(const TerminalAnswers& answers, std::string_view term) {
  for (const Recognition& r : kRecognitions) {
    // The check for an empty prefix comes first because starts_with is true for an empty prefix:
    // without it the VTE row, and the others with no version text, would match every terminal by
    // version.
    const bool by_version =
        !r.version_prefix.empty() && answers.version_text().starts_with(r.version_prefix);
    const bool by_term = term.starts_with(r.term_prefix);
    // The type is read only once the secondary answer is known to have come. Type 0 under
    // TERM=alacritty passes here; the same type under TERM=vt100 does not, and goes on to the
    // later tests.
    const bool by_secondary = r.secondary_type >= 0 && answers.secondary &&
                              answers.secondary_attributes[0] == r.secondary_type && by_term;
    // A terminal that did answer the secondary request is kept out even when its first primary
    // number fits: with TERM=st-256color, a primary 6 and no secondary gives st, but a primary 6
    // with a secondary of type 1 does not.
    const bool by_primary = r.primary_only >= 0 && answers.primary && !answers.secondary &&
                            answers.primary_attributes[0] == r.primary_only && by_term;
    if (by_version || by_secondary || by_primary) return r.family;
  }
  // Unknown is an ordinary result: quirks_of then goes by TERM alone.
  return TerminalFamily::unknown;
}

// What each effect sets, in the order of QuirkEffect; none for a quirk carried out where
// it is needed.
constexpr bool QuirkEffects::*kEffectField[] = {
    &QuirkEffects::erases_in_background,       &QuirkEffects::no_direct_colour,
    &QuirkEffects::shows_direct_colour,        &QuirkEffects::direct_colour_as_announced,
    &QuirkEffects::scrolls_in_default_colours, &QuirkEffects::deleted_rows_in_background,
    &QuirkEffects::erases_rectangles,          &QuirkEffects::takes_utf8,
    &QuirkEffects::repeats_last_glyph,         &QuirkEffects::repeats_only_ascii,
    &QuirkEffects::erases_blank_runs,          nullptr,
};
// Ties the array's length to the last enumerator, so an effect added before carried_out_elsewhere
// without its field does not compile. Only the length is checked: two fields swapped would still
// compile and set each other's flags, so a new field must go at its enumerator's place.
static_assert(std::size(kEffectField) == static_cast<int>(QuirkEffect::carried_out_elsewhere) + 1,
              "one field for every effect");

// Gathers the effects of the rows that apply, by TERM or by family, as a union. TERM=tmux-256color
// with family xterm, for instance, gets both the tmux row that leaves colour to what was announced
// and the xterm row for direct colour; which of them prevails is settled later, in
// colours_with_answers. `level` is what conformance_level returns, 0 when there was no primary
// answer.
QuirkEffects quirks_of(std::string_view term, TerminalFamily family, int level) {
  QuirkEffects effects;
  // One bit for the family at its enumerator's number, to be tested against `answered`; it has to
  // be the same bit that family_set gives that family. It is computed for unknown too, which the
  // test in the loop keeps from counting.
  const auto family_bit = static_cast<Families>(1u << static_cast<int>(family));
  for (const TerminalQuirk& quirk : kQuirks) {
    // An empty prefix means here that the row does not go by TERM, the opposite of the recognition
    // table, where it accepts any. Without the first check, the kitty rows would apply to every
    // terminal.
    const bool by_term = !quirk.term_prefix.empty() && term.starts_with(quirk.term_prefix);
    const bool by_answers = family != TerminalFamily::unknown && (quirk.answered & family_bit) != 0;
    // One of the two grounds is enough, but the level is required besides. The rectangle row asks
    // for 4: an xterm whose primary answer starts with 64 has level 4 and gets it, one that
    // answers 62 has level 2 and does not, and neither does one with no primary answer, at level
    // 0.
    if ((!by_term && !by_answers) || level < quirk.from_level) continue;
    // The effect's number is the index, which is why the array follows the enumeration. The null
    // of carried_out_elsewhere must be stopped here, since writing through a null member pointer
    // is undefined; the present rows with that effect match no terminal, but one given a family
    // would reach this line.
    if (bool QuirkEffects::*field = kEffectField[static_cast<int>(quirk.effect)]) {
      effects.*field = true;
    }
  }
  return effects;
}

// DA1's first number is 60 and the level for a VT220 and later (62 to 65); a VT100 or a
// VT102 answers 1 or 6, level 1.
int conformance_level(const TerminalAnswers& answers) {
  // No answer is level 0, below the level 1 of the plainest terminal that did answer, so a row
  // that asks for a level stays off until the terminal has spoken. The count is checked as well
  // because an answer may carry no numbers.
  if (!answers.primary || answers.primary_count == 0) return 0;
  const int first = answers.primary_attributes[0];
  // 64 gives 4 and 65 gives 5, while 1, 6 and 60 itself give 1. The comparison is strict so that
  // 60 does not come out as 0, which means no answer.
  return first > 60 ? first - 60 : 1;
}

// Answers improve on the environment but never override what a multiplexer allows.
ColorMode colours_with_answers(ColorMode database, const QuirkEffects& effects) {
  // Comes first so that it prevails over shows_direct_colour when both are set, as with
  // TERM=screen-256color and answers that say kitty: the limit set by TERM stands. Only direct is
  // lowered, to sixteen; any other mode is kept, so a terminal with fewer colours is not raised.
  if (effects.no_direct_colour)
    return database == ColorMode::direct ? ColorMode::sixteen : database;
  // Raises the mode even when the database reading found no direct colour, which is the case of a
  // COLORTERM lost on the way. When direct_colour_as_announced is also set, as under
  // TERM=tmux-256color with answers that say VTE, the reading is left alone instead.
  if (effects.shows_direct_colour && !effects.direct_colour_as_announced) return ColorMode::direct;
  // Reached by tmux and by terminals without a colour quirk: direct stays direct and sixteen stays
  // sixteen.
  return database;
}

// Works on its own copy and returns it, so the caller's capabilities stay as the database gave
// them. Colours and back_color_erase build on the value passed in; the other fields set here are
// overwritten from the effects alone, whatever they held before.
TerminalCapabilities with_quirks(TerminalCapabilities capabilities, const QuirkEffects& effects) {
  capabilities.colors = colours_with_answers(capabilities.colors, effects);
  // Effects can only add this one: a terminal whose entry has bce keeps it although no row names
  // it, and kitty gains it although its entry leaves it out.
  capabilities.back_color_erase = capabilities.back_color_erase || effects.erases_in_background;
  // True unless a quirk denies it, so an unknown terminal counts as bringing in scrolled rows in
  // the background colour. Deleted rows work the other way round: they count only where a row of
  // the table vouches for them.
  capabilities.scrolled_rows_take_background = !effects.scrolls_in_default_colours;
  capabilities.deleted_rows_take_background = effects.deleted_rows_in_background;
  capabilities.erases_rectangles = effects.erases_rectangles;
  // Set for either kind of REP, so it says that some glyph can be repeated, and repeats_only_ascii
  // has to be looked at with it. tmux ends with both true, xterm with this one alone.
  capabilities.repeats_last_glyph = effects.repeats_last_glyph || effects.repeats_only_ascii;
  // The wider ability wins if both effects are set, so the restriction holds only where nothing
  // vouches for repeating any glyph. In the present table the two effects belong to different
  // families and do not meet.
  capabilities.repeats_only_ascii = effects.repeats_only_ascii && !effects.repeats_last_glyph;
  // Goes by the effects alone, not by back_color_erase: a terminal with bce in its entry but an
  // unknown family gets false here.
  capabilities.erases_blank_runs = effects.erases_blank_runs;
  return capabilities;
}

}  // namespace console
