#include "bench/reference_stream.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "tests/support/sequence_kinds.h"

namespace {

std::string repeated(const std::string& glyph, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += glyph;
  return out;
}

// A program's screen: a clear in blue, a rule of 60 double lines, a run of ASCII, and
// blanks in another colour between two glyphs: each has a shorter form (REP, ECH) on a
// terminal known to honour it.
const std::string kStream = "\x1b[0;33;44m\x1b[2J\x1b[2;2H" + repeated("═", 60) + "\x1b[4;1H" +
                            repeated("x", 30) + "\x1b[6;1Ha\x1b[41m" + repeated(" ", 30) +
                            "\x1b[44mz\x1b[0m";

std::map<std::string, std::size_t> kinds_of(const bench::TerminalProfile& p) {
  const bench::Reference r = bench::reference_stream(kStream, {}, p);
  EXPECT_EQ(r.mismatch, "") << p.name;
  return pty_testing::sequence_kinds(r.bytes);
}

// What only the answers at start tell is priced only where they identify the terminal:
// else the programs may not send it, and a stream they may not send measures nothing.
TEST(ReferenceStream, PricesForAnUnidentifiedTerminalOnlyWhatItMayBeSent) {
  const auto kinds = kinds_of(bench::unidentified_profile());
  for (const char* kind : {"CSI b", "CSI X", "CSI K", "CSI 1 K", "CSI S", "CSI T", "CSI M", "CSI L",
                           "CSI 2 J", "SGR 38;2", "SGR 48;2"}) {
    EXPECT_EQ(kinds.count(kind), 0u) << kind;
  }
  EXPECT_EQ(kinds.count("CSI J"), 1u) << "the screen is erased from its start";
}

TEST(ReferenceStream, PricesForXtermWhatItsAnswersTell) {
  const auto kinds = kinds_of(bench::xterm_profile());
  for (const char* kind : {"CSI b", "SGR 48;2", "SGR 38;2"}) {
    EXPECT_EQ(kinds.count(kind), 1u) << kind;
  }
}

// tmux ignores REP after a glyph outside ASCII: its rule of double lines is written out.
TEST(ReferenceStream, RepeatsOnlyAsciiForTmux) {
  const bench::TerminalProfile tmux = bench::profile_of("tmux", 80, 25);
  const bench::Reference r = bench::reference_stream(kStream, {}, tmux);
  EXPECT_EQ(r.mismatch, "");
  EXPECT_NE(r.bytes.find(repeated("═", 60)), std::string::npos);
  EXPECT_EQ(pty_testing::sequence_kinds(r.bytes).count("CSI b"), 1u);
  const bench::Reference xterm = bench::reference_stream(kStream, {}, bench::xterm_profile());
  EXPECT_EQ(xterm.bytes.find(repeated("═", 60)), std::string::npos);
}

// In a larger window the cells beside and below the screen stay: xterm's screen is erased
// as one rectangle, and without one row by row from its last column back (the replay
// checks that nothing outside changed).
TEST(ReferenceStream, ErasesALargerWindowsScreenRowByRow) {
  for (const bench::TerminalProfile& p :
       {bench::unidentified_profile(200, 60), bench::profile_of("kitty", 200, 60)}) {
    const auto kinds = kinds_of(p);
    EXPECT_EQ(kinds.count("CSI 1 K"), 1u) << p.name;
    EXPECT_EQ(kinds.count("CSI J") + kinds.count("CSI 2 J"), 0u) << p.name;
  }
  const auto xterm = kinds_of(bench::profile_of("xterm", 200, 60));
  EXPECT_EQ(xterm.count("CSI $ z"), 1u);
  EXPECT_EQ(xterm.count("CSI 1 K") + xterm.count("CSI J") + xterm.count("CSI 2 J"), 0u);
}

}  // namespace
