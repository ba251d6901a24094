// The table of terminal quirks: the capabilities derivation takes each effect for the
// terminals it names, and every row points at code and a test that are really there.
#include "console/terminal_quirks.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace console {
namespace {

// Follows the way from what is known of a terminal to what the console may send it. TERM and the
// parsed start-up answers give a family through identify(); quirks_of() turns TERM, family and
// conformance level into effects; colours_with_answers() and with_quirks() apply those to what the
// database entry said. The tests begin with TERM alone, then add the family and at last the level.
// The final test checks the quirk table itself, looking up the names in its rows in the source
// tree.
TEST(TerminalQuirks, EachEffectHoldsForTheTerminalsItNames) {
  struct Case {
    const char* term;
    bool erases_in_background;
    bool no_direct_colour;
  };
  const Case cases[] = {
      {"tmux", true, false},        {"tmux-256color", true, false},
      {"screen", false, true},      {"screen.xterm-256color", false, true},
      {"screen-bce", false, true},  {"xterm-256color", false, false},
      {"linux", false, true},       {"", false, false},
      {"xterm-tmux", false, false},  // named at the start only
  };
  for (const Case& c : cases) {
    // Neither family nor level is passed, so these effects rest on TERM alone; an empty TERM gets
    // neither of them.
    const QuirkEffects effects = quirks_of(c.term);
    EXPECT_EQ(effects.erases_in_background, c.erases_in_background) << c.term;
    EXPECT_EQ(effects.no_direct_colour, c.no_direct_colour) << c.term;
  }
}

// Runs the bytes through a filter of its own and returns the answers by value, since the filter
// ends with the call. Keys are discarded, and no silence follows, so the bytes must be complete
// answers.
TerminalAnswers answered(std::string_view bytes) {
  AnswerFilter filter;
  KeyDecoder decoder;
  KeyQueue keys;
  for (const char c : bytes) filter.feed(static_cast<std::uint8_t>(c), decoder, keys);
  return filter.answers();
}

// What the terminals answered here (the xterm, kitty, VTE, rxvt-unicode and st rows as
// they were seen on these machines), and what the console then draws with.
TEST(TerminalQuirks, TheAnswersSayWhoTheTerminalIsAndItsColours) {
  struct Case {
    const char* name;
    const char* answers;
    const char* term;
    TerminalFamily family;
    // What was believed before any answer came; the family can raise it, lower it or leave it
    // alone.
    ColorMode database;  // from the entry and COLORTERM
    ColorMode colours;
  };
  using F = TerminalFamily;
  using C = ColorMode;
  // The first number of the "ESC [ >" answer tells many of them apart: 41 for xterm, 65 for VTE,
  // 83 for GNU screen, 85 for rxvt-unicode. Weak answers need TERM as well: "ESC [ ? 6 c" is st,
  // the Linux console or unknown depending on the name. Knowing the family raises xterm from eight
  // colours to direct, but lowers GNU screen from direct to sixteen even when TERM says xterm;
  // tmux keeps what the database gave.
  const Case cases[] = {
      {"xterm 379", "\x1bP>|XTerm(379)\x1b\\\x1b[>41;379;0c\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c",
       "xterm", F::xterm, C::eight, C::direct},
      {"an xterm without XTVERSION", "\x1b[>41;330;0c\x1b[?64;1c", "xterm-256color", F::xterm,
       C::sixteen, C::direct},
      {"kitty", "\x1bP>|kitty(0.26.5)\x1b\\\x1b[>1;4000;26c\x1b[?62;c", "xterm-kitty", F::kitty,
       C::sixteen, C::direct},
      {"VTE 0.70", "\x1b[>65;7006;1c\x1b[?65;1;9c", "xterm-256color", F::vte, C::sixteen,
       C::direct},
      {"rxvt-unicode", "\x1b[>85;95;0c\x1b[?1;2c", "rxvt-unicode-256color", F::rxvt_unicode,
       C::sixteen, C::direct},
      {"rxvt-unicode as xterm", "\x1b[>85;95;0c\x1b[?1;2c", "xterm-256color", F::rxvt_unicode,
       C::sixteen, C::direct},
      {"st", "\x1b[?6c", "st-256color", F::st, C::sixteen, C::direct},
      {"the Linux console", "\x1b[?6c", "linux", F::linux_console, C::eight, C::eight},
      {"alacritty 0.11", "\x1b[>0;1700;1c\x1b[?6c", "alacritty", F::alacritty, C::sixteen,
       C::direct},
      {"alacritty's DA2 under another TERM", "\x1b[>0;1700;1c\x1b[?6c", "xterm-256color",
       F::unknown, C::sixteen, C::sixteen},
      {"tmux", "\x1bP>|tmux 3.3a\x1b\\\x1b[>84;0;0c\x1b[?1;2c", "tmux-256color", F::tmux,
       C::sixteen, C::sixteen},
      {"tmux with COLORTERM", "\x1bP>|tmux 3.3a\x1b\\\x1b[>84;0;0c\x1b[?1;2c", "tmux-256color",
       F::tmux, C::direct, C::direct},
      {"GNU screen", "\x1b[>83;40900;0c\x1b[?1;2c", "screen.xterm-256color", F::gnu_screen,
       C::sixteen, C::sixteen},
      {"GNU screen under a TERM of xterm", "\x1b[>83;40900;0c\x1b[?1;2c", "xterm-256color",
       F::gnu_screen, C::direct, C::sixteen},
      {"DA1 alone says nobody", "\x1b[?1;2c", "xterm-256color", F::unknown, C::sixteen, C::sixteen},
      {"st's DA1 under another TERM", "\x1b[?6c", "xterm-256color", F::unknown, C::sixteen,
       C::sixteen},
      {"an xterm DA2 under another TERM", "\x1b[>41;379;0c\x1b[?1;2c", "vt220", F::unknown,
       C::sixteen, C::sixteen},
      {"no answer", "", "xterm-256color", F::unknown, C::direct, C::direct},
  };
  for (const Case& c : cases) {
    // The same two steps for every row: first who answered, then what that family does to the
    // database's colours. A wrong family therefore often fails both checks.
    const TerminalFamily family = identify(answered(c.answers), c.term);
    EXPECT_EQ(family, c.family) << c.name;
    EXPECT_EQ(colours_with_answers(c.database, quirks_of(c.term, family)), c.colours) << c.name;
  }
}

// The erases beyond the entry's come with who the terminal is, never with TERM alone.
TEST(TerminalQuirks, TheAnswersSayWhichErasesMayBeSent) {
  struct Case {
    TerminalFamily family;
    std::string_view term;
    // These four have no default, so each row should state them; the three below are given only
    // where a terminal differs from the rest.
    bool deletes_rows, rectangles, repeats, erases_runs;
    bool repeats_only_ascii = false;
    bool erases_in_colour = false;  // where the entry leaves bce out
    bool scrolls_in_colour = true;
  };
  using F = TerminalFamily;
  // The unknown rows repeat names that have erases when the family is known, and get none of them.
  // Background erase is split: tmux has it from TERM, so it holds even for an unknown family,
  // while kitty has it only once the family is known.
  const Case cases[] = {
      {F::xterm, "xterm-256color", true, true, true, true},
      {F::vte, "xterm-256color", true, false, true, true},
      {F::tmux, "tmux-256color", true, false, true, true, true, true},
      {F::kitty, "xterm-kitty", false, false, true, true, false, true, false},
      {F::rxvt_unicode, "xterm-256color", true, false, false, true},
      {F::st, "st-256color", true, false, true, true},
      {F::alacritty, "alacritty", true, false, true, true},
      {F::gnu_screen, "screen", false, false, false, false},
      {F::linux_console, "linux", false, false, false, false},
      {F::unknown, "xterm-256color", false, false, false, false},
      {F::unknown, "xterm-kitty", false, false, false, false},
      {F::unknown, "tmux-256color", false, false, false, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << static_cast<int>(c.family) << " " << c.term);
    TerminalCapabilities entry;
    // Switched off first, so that a true value afterwards can only come from the quirks.
    entry.back_color_erase = false;
    // At the level xterm answers by default, a VT420's.
    const TerminalCapabilities caps = with_quirks(entry, quirks_of(c.term, c.family, 4));
    EXPECT_EQ(caps.deleted_rows_take_background, c.deletes_rows);
    EXPECT_EQ(caps.erases_rectangles, c.rectangles);
    EXPECT_EQ(caps.repeats_last_glyph, c.repeats);
    EXPECT_EQ(caps.erases_blank_runs, c.erases_runs);
    EXPECT_EQ(caps.repeats_only_ascii, c.repeats_only_ascii);
    EXPECT_EQ(caps.back_color_erase, c.erases_in_colour);
    EXPECT_EQ(caps.scrolled_rows_take_background, c.scrolls_in_colour);
  }
}

// xterm erases rectangles only while it emulates a VT420 or later, which its primary
// attributes tell; set to a VT220 or a VT100 (xterm -ti) it ignores DECERA. The xterm rows
// are xterm 379's answers under each -ti.
TEST(TerminalQuirks, ARectangleIsErasedOnlyByAnXtermOfAVt420sLevel) {
  struct Case {
    const char* name;
    const char* answers;
    const char* term;
    // The level comes from the first primary attribute: 64 gives 4, 65 gives 5 and 62 gives 2. A
    // plain 1 is level 1, and no answer at all is 0.
    int level;
    bool rectangles;
  };
  // Both conditions are needed. VTE at level 5 and an unidentified terminal at level 4 get no
  // rectangles, and neither does xterm at level 2 or 1. The xterm rows differ in their secondary
  // answer too, which starts with 41, 64, 1 or 0 according to the level, while the version text
  // stays the same.
  const Case cases[] = {
      {"xterm 379", "\x1bP>|XTerm(379)\x1b\\\x1b[>41;379;0c\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c",
       "xterm-256color", 4, true},
      {"xterm as a VT520",
       "\x1bP>|XTerm(379)\x1b\\\x1b[>64;379;0c\x1b[?65;1;2;6;9;15;16;17;18;21;22;28c", "xterm", 5,
       true},
      {"xterm as a VT220", "\x1bP>|XTerm(379)\x1b\\\x1b[>1;379;0c\x1b[?62;1;2;6;9;15;16;22;28c",
       "xterm-256color", 2, false},
      {"xterm as a VT100", "\x1bP>|XTerm(379)\x1b\\\x1b[>0;379;0c\x1b[?1;2c", "xterm", 1, false},
      {"VTE, at a VT520's level", "\x1b[>65;7006;1c\x1b[?65;1;9c", "xterm-256color", 5, false},
      {"nobody, at a VT420's level", "\x1b[?64;1;2c", "xterm-256color", 4, false},
      {"no answer", "", "xterm-256color", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TerminalAnswers answers = answered(c.answers);
    const int level = conformance_level(answers);
    EXPECT_EQ(level, c.level);
    const QuirkEffects effects = quirks_of(c.term, identify(answers, c.term), level);
    // Starts from default capabilities, so only the effects decide the result.
    EXPECT_EQ(with_quirks({}, effects).erases_rectangles, c.rectangles);
  }
}

// Reads a file under the source root that the build passes in as PANTALLA_SOURCE_DIR. A file that
// cannot be opened gives an empty string, which the caller reports as missing.
std::string file_text(const std::string& relative) {
  std::ifstream file(std::string(PANTALLA_SOURCE_DIR) + "/" + relative);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// "path word word...": the file holds every word.
void expect_in_file(std::string_view place, std::string_view quirk) {
  std::istringstream words{std::string(place)};
  std::string path, word;
  words >> path;
  const std::string text = file_text(path);
  // ASSERT leaves only this helper, so the calling test goes on to the other places and quirks.
  ASSERT_FALSE(text.empty()) << quirk << ": no file " << path;
  while (words >> word) {
    // A test is named Suite.Name in the output and TEST(Suite, Name) in its file.
    for (std::size_t from = 0, dot; from <= word.size(); from = dot + 1) {
      // Without a further dot, find() gives npos and min() cuts it to the word's length, so the
      // last part is taken too. In "Suite.Name" the dots are 5 and then 10; the next start, 11, is
      // past the end and stops the loop.
      dot = std::min(word.find('.', from), word.size());
      std::string name = word.substr(from, dot - from);
      // Punctuation goes, so that a place written as "name()," is looked up as "name".
      std::erase_if(name, [](char c) { return c == '(' || c == ')' || c == ','; });
      // A part that was only punctuation is empty by now, and find() would report an empty string
      // as present in any text.
      if (name.empty()) continue;
      // A plain substring search: the parts of a dotted name are looked up one by one, so suite
      // and test name need not stand side by side in the file.
      EXPECT_NE(text.find(name), std::string::npos) << quirk << ": " << name << " not in " << path;
    }
  }
}

TEST(TerminalQuirks, EveryQuirkNamesItsCodeAndATestThatExist) {
  for (const TerminalQuirk& quirk : terminal_quirks()) {
    // Both texts must be filled in; the check fails if either one is empty.
    EXPECT_FALSE(quirk.changes.empty() || quirk.why.empty()) << quirk.name;
    // Both fields share one format, a path followed by words, so the same helper checks the code
    // and the test.
    expect_in_file(quirk.where, quirk.name);
    expect_in_file(quirk.shown_by, quirk.name);
  }
}

}  // namespace
}  // namespace console
