// Every kind of sequence the console sends is in docs/sequences.md. Each session of every
// end-to-end test is held against it when it ends (tests/support/catalogue_check.h); here
// the programs run on the TERMs whose streams the other tests see only through GNU screen
// or tmux, and on those where a capability gates a kind no other test reaches. Each case
// names the kinds its terminal must bring out, so that a case that no longer reaches the
// rows it is there for fails too.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/case_name.h"
#include "tests/support/catalogue_check.h"
#include "tests/support/pty_harness.h"
#include "tests/support/sequence_kinds.h"

namespace {

using pty_testing::PtySession;

struct TerminalCase {
  const char* name;
  std::vector<std::string> env;
  std::vector<std::string> brings_out;  // kinds this terminal's stream must hold
  int cols = 80;
  int rows = 25;
};
void PrintTo(const TerminalCase& c, std::ostream* out) { *out << c.name; }

class Catalogue : public ::testing::TestWithParam<TerminalCase> {};

// muestrario draws every colour, the blinking line, the frames and a rectangle restored:
// the most kinds one program sends.
TEST_P(Catalogue, MuestrarioSendsOnlyListedKinds) {
  const TerminalCase& c = GetParam();
  pty_testing::Options options;
  options.cols = c.cols;
  options.rows = c.rows;
  options.env = c.env;
  options.console_stream = false;  // held against the catalogue here, once
  PtySession s(PROGRAM_DIR "/muestrario", {}, options);
  for (const char* key : {"a", " ", "\r"}) {
    ASSERT_TRUE(s.wait_idle());
    s.type(key);
  }
  ASSERT_TRUE(s.wait_exit());
  EXPECT_EQ(pty_testing::uncatalogued(s.raw(), pty_testing::sequence_catalogue()), "");
  const auto kinds = pty_testing::sequence_kinds(s.raw());
  for (const std::string& kind : c.brings_out) EXPECT_TRUE(kinds.contains(kind)) << kind;
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, Catalogue,
    ::testing::Values(TerminalCase{"GnuScreen",
                                   {"TERM=screen.xterm-256color", "COLORTERM=truecolor"},
                                   {"SGR 90-97"}},
                      TerminalCase{"GnuScreenWithBce", {"TERM=screen-bce"}, {"SGR 1", "CSI J"}},
                      TerminalCase{"TmuxTrueColour",
                                   {"TERM=tmux-256color", "COLORTERM=truecolor"},
                                   {"SGR 38;2", "SGR 48;2", "CSI J"}},
                      TerminalCase{"Tmux", {"TERM=tmux-256color"}, {"SGR 90-97", "CSI J"}},
                      TerminalCase{"LinuxConsoleInASevenBitLocale",
                                   {"TERM=linux", "LC_ALL=C"},
                                   {"ESC ) 0", "SO", "SI", "SGR 1", "SGR 22"}},
                      TerminalCase{"XtermInASevenBitLocale", {"LC_ALL=C"}, {"ESC ( 0", "ESC ( B"}},
                      TerminalCase{"WiderAndTaller", {}, {"CSI 1 K", "CSI r"}, 100, 30},
                      TerminalCase{"Taller", {}, {"CSI 1 J", "CSI r"}, 80, 30}),
    pty_testing::case_name);

}  // namespace
