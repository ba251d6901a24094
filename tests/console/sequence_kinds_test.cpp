// The parser that the catalogue of sequences is checked with: kinds read by the grammar,
// whatever their numbers, and the catalogue's own list read from its tables.
#include "tests/support/sequence_kinds.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/emulator.h"

namespace pty_testing {
namespace {

std::vector<std::string> kinds_of(std::string_view bytes) {
  std::vector<std::string> kinds;
  for (const auto& [kind, offset] : sequence_kinds(bytes)) kinds.push_back(kind);
  return kinds;
}

TEST(SequenceKinds, EachSequenceIsTheFunctionItAsksFor) {
  struct Case {
    const char* bytes;
    std::vector<std::string> kinds;
  };
  const Case cases[] = {
      {"\r\n\b\a", {"BEL", "BS", "CR", "LF"}},
      {"texto, ñ y \xe2\x95\x94 \xf1", {}},
      {"\x1b[5;10H\x1b[H\x1b[7H", {"CSI H"}},
      // The numbers of a 24-bit colour are not attributes of their own (no SGR 0 here).
      {"\x1b[1;38;2;0;0;170;48;2;170;85;0;5m", {"SGR 1", "SGR 38;2", "SGR 48;2", "SGR 5"}},
      {"\x1b[m\x1b[0m", {"SGR 0"}},
      {"\x1b[31;42;95;22;25m", {"SGR 22", "SGR 25", "SGR 30-37", "SGR 40-47", "SGR 90-97"}},
      {"\x1b[48:2::1:2:3m\x1b[38;5;4m", {"SGR 38;5", "SGR 48:2"}},
      {"\x1b[?25;1036h\x1b[?1036l", {"CSI ? 1036 h", "CSI ? 1036 l", "CSI ? 25 h"}},
      {"\x1b[2J\x1b[K\x1b[1K\x1b[80X\x1b[3X", {"CSI 1 K", "CSI 2 J", "CSI K", "CSI X"}},
      {"\x1b[1;25r\x1b[r", {"CSI r"}},
      {"\x1b[?6n\x1b[>c\x1b[>0q\x1b[c\x1b[3 q\x1b[!p",
       {"CSI ! p", "CSI 3 SP q", "CSI > 0 q", "CSI > c", "CSI ? 6 n", "CSI c"}},
      {"\x1bM\x1b(0lqk\x1b(B\x1b)0\x0e\x0f",
       {"ESC ( 0", "ESC ( B", "ESC ) 0", "ESC M", "SI", "SO"}},
      {"\x1bP$qm\x1b\\\x1bP+q524742\x1b\\", {"DCS $ q", "DCS + q"}},
      {"\x1b]4;1;rgb:00/00/aa\a\x1b]10;?\x1b\\", {"OSC 10", "OSC 4"}},
      // Cancelled or cut off: no kind; an Esc inside a sequence starts the next one.
      {"\x1b[3\x18", {"CAN"}},
      {"\x1b[1;2", {}},
      {"\x1bP$qm", {}},
      {"\x1b[1\x1b[2J", {"CSI 2 J"}},
      // A control inside a sequence is carried out on the way.
      {"\x1b[1;2\rH", {"CR", "CSI H"}},
      {"\x1b[1\xc3H\x1b\x80", {"malformed CSI", "malformed ESC"}},
      {"\x7f\t", {"DEL", "HT"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kinds_of(c.bytes), c.kinds) << escape_bytes(c.bytes);
  }
}

TEST(SequenceKinds, EachKindIsFoundWhereItFirstAppears) {
  const auto kinds = sequence_kinds("ab\x1b[Hc\x1b[2;2H\r");
  EXPECT_EQ(kinds.at("CSI H"), 2u);
  EXPECT_EQ(kinds.at("CR"), 12u);
}

TEST(SequenceCatalogue, ListsTheFirstCellsOfTableRowsThatAreCode) {
  const std::set<std::string> kinds = catalogued_kinds(
      "# Title with `CSI J`\n"
      "| kind | bytes |\n"
      "|---|---|\n"
      "| `CSI H` | `ESC [ H` |\n"
      "|`SGR 30-37`|x|\n"
      "| `a` and `b` | two pieces |\n"
      "| plain | `CSI X` |\n"
      "  | `ESC ( 0` | indented |\n");
  EXPECT_EQ(kinds, (std::set<std::string>{"CSI H", "ESC ( 0", "SGR 30-37"}));
}

TEST(SequenceCatalogue, NamesEachUnlistedKindWithTheBytesAroundIt) {
  const std::string report = uncatalogued("\x1b[H\x1b[?2004h", {"CSI H"});
  EXPECT_EQ(report, "`CSI ? 2004 h` at byte 3: \\e[H\\e[?2004h\n");
  EXPECT_EQ(uncatalogued("\x1b[Hplain", {"CSI H"}), "");
}

}  // namespace
}  // namespace pty_testing
