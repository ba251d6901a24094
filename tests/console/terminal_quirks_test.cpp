// The table of terminal quirks: the capabilities derivation takes each effect for the
// terminals it names, and every row points at code and a test that are really there.
#include "console/terminal_quirks.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace console {
namespace {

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
      {"linux", false, false},      {"", false, false},
      {"xterm-tmux", false, false},  // named at the start only
  };
  for (const Case& c : cases) {
    const QuirkEffects effects = quirks_of(c.term);
    EXPECT_EQ(effects.erases_in_background, c.erases_in_background) << c.term;
    EXPECT_EQ(effects.no_direct_colour, c.no_direct_colour) << c.term;
  }
}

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
  ASSERT_FALSE(text.empty()) << quirk << ": no file " << path;
  while (words >> word) {
    // A test is named Suite.Name in the output and TEST(Suite, Name) in its file.
    for (std::size_t from = 0, dot; from <= word.size(); from = dot + 1) {
      dot = std::min(word.find('.', from), word.size());
      std::string name = word.substr(from, dot - from);
      std::erase_if(name, [](char c) { return c == '(' || c == ')' || c == ','; });
      if (name.empty()) continue;
      EXPECT_NE(text.find(name), std::string::npos) << quirk << ": " << name << " not in " << path;
    }
  }
}

TEST(TerminalQuirks, EveryQuirkNamesItsCodeAndATestThatExist) {
  for (const TerminalQuirk& quirk : terminal_quirks()) {
    EXPECT_FALSE(quirk.changes.empty() || quirk.why.empty()) << quirk.name;
    expect_in_file(quirk.where, quirk.name);
    expect_in_file(quirk.shown_by, quirk.name);
  }
}

}  // namespace
}  // namespace console
