// The README's pictures of the screens: how a screen is drawn as SVG, and every picture in
// docs/ still matching what its program shows today.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "tests/support/scratch_file.h"
#include "tests/support/screen_pictures.h"
#include "tests/support/screen_svg.h"

namespace screen_pictures {
// Test names and failures show the picture by its name, not as bytes.
void PrintTo(const Picture& picture, std::ostream* out) { *out << picture.name; }
}  // namespace screen_pictures

namespace {

using pty_testing::Cell;
using screen_pictures::blank_snapshot;
using screen_pictures::Picture;
using screen_pictures::Snapshot;
using screen_pictures::to_svg;

const std::string kProgramDir = PROGRAM_DIR;
// This path must not end in a slash, because the README is looked for under its parent_path(): the
// parent of "x/docs" is "x", but that of "x/docs/" is "x/docs".
const std::filesystem::path kDocs = DOCS_DIR;

using pty_testing::read_file;

// Writes one glyph per cell to the right from column x of row y, both counted from 1. `style` is a
// copy, so each pass changes only its glyph and the colours and flags carry over. Nothing wraps or
// clips here: the caller keeps the run within the row.
void put(Snapshot& screen, int x, int y, std::u32string_view glyphs, Cell style) {
  for (const char32_t glyph : glyphs) {
    style.glyph = glyph;
    screen.at(x++, y) = style;
  }
}

Cell coloured(int fg, int bg) {
  Cell c;
  c.fg = fg;
  c.bg = bg;
  return c;
}

// ---- Drawing a screen ----

TEST(ScreenSvg, GlyphsStandOnTheirOwnCellsWithMarkupEscaped) {
  Snapshot screen = blank_snapshot(80, 25);
  put(screen, 57, 24, U"{·<Q&>}", coloured(7, 0));
  const std::string svg = to_svg(screen, "cuadrado: <firma> & más");

  // Each glyph gets its own x, so the font's advance cannot push it off its cell. Cells are 9 by
  // 16: column 57 starts at (57-1)*9 = 504, and row 24 at (24-1)*16 = 368, with the baseline 12
  // lower at 380. An escaped character still counts as one glyph, hence seven positions.
  EXPECT_NE(svg.find("<text x=\"504 513 522 531 540 549 558\" y=\"380\" fill=\"#AAAAAA\">"
                     "{·&lt;Q&amp;&gt;}</text>"),
            std::string::npos)
      << svg;
  EXPECT_NE(svg.find("<title>cuadrado: &lt;firma&gt; &amp; más</title>"), std::string::npos);
  EXPECT_NE(svg.find("width=\"720\" height=\"400\""), std::string::npos);
}

TEST(ScreenSvg, CellColoursAreThePcPalette) {
  struct Case {
    const char* what;
    Cell cell;
    const char* text_fill;
    const char* cell_fill;  // nullptr: the page's own black, no rectangle of its own
  };
  // The palette index says only that the colour is outside the palette; the flag and fg_rgb carry
  // the real one, which must come out unchanged.
  Cell rgb = coloured(pty_testing::kOtherColor, 0);
  rgb.fg_is_rgb = true;
  rgb.fg_rgb = 0x123456;
  Cell reversed = coloured(14, 1);
  reversed.reverse = true;
  const Case cases[] = {
      {"brown on blue", coloured(6, 1), "#AA5500", "#0000AA"},
      {"bright white on light grey", coloured(15, 7), "#FFFFFF", "#AAAAAA"},
      {"never coloured", coloured(pty_testing::kDefaultColor, pty_testing::kDefaultColor),
       "#AAAAAA", nullptr},
      {"sent as 24-bit colour", rgb, "#123456", nullptr},
      {"reverse video", reversed, "#0000AA", "#FFFF55"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Snapshot screen = blank_snapshot(80, 25);
    put(screen, 3, 2, U"A", c.cell);
    const std::string svg = to_svg(screen, "");
    // The "<" after the A closes the match, so a text run that went on into the next cell would
    // fail.
    EXPECT_NE(svg.find("<text x=\"18\" y=\"28\" fill=\"" + std::string(c.text_fill) + "\">A<"),
              std::string::npos)
        << svg;
    // Column 3, row 2 starts at (18, 16). The string stops before the colour so that the nullptr
    // cases reject a rectangle of any fill on this cell.
    const std::string cell_rect = "<rect x=\"18\" y=\"16\" width=\"9\" height=\"16\" fill=\"";
    if (c.cell_fill != nullptr) {
      EXPECT_NE(svg.find(cell_rect + c.cell_fill + "\"/>"), std::string::npos) << svg;
    } else {
      EXPECT_EQ(svg.find(cell_rect), std::string::npos) << svg;
    }
  }
}

// The frame characters are strokes that reach the cell's edges. A double line stops at the
// inner corner where an arm turns off on its side, and runs straight on where none does.
TEST(ScreenSvg, DoubleLinesJoinAtTheirCorners) {
  Snapshot screen = blank_snapshot(80, 25);
  put(screen, 1, 1, U"╦╬", coloured(14, 1));
  const std::string svg = to_svg(screen, "");
  // In the ╦ the upper line is two halves meeting at the centre, 4.5, since no arm goes up. The
  // lower one breaks between 2.5 and 6.5, where the double arm goes down.
  const std::string tee = "M4.5 5.5H9M0 5.5H4.5M6.5 9.5H9M0 9.5H2.5M2.5 9.5V16M6.5 9.5V16";
  // The same cell geometry moved right by 9. With arms both up and down, the upper and lower lines
  // both break, between 11.5 and 15.5.
  const std::string cross =
      "M15.5 5.5H18M9 5.5H11.5M15.5 9.5H18M9 9.5H11.5"
      "M11.5 9.5V16M11.5 0V5.5M15.5 9.5V16M15.5 0V5.5";
  // Both characters have the same colour, so their strokes are expected in a single path, in cell
  // order.
  EXPECT_NE(svg.find("<path d=\"" + tee + cross + "\" stroke=\"#FFFF55\""), std::string::npos)
      << svg;
  EXPECT_EQ(svg.find("<text"), std::string::npos) << "a frame character went out as text";
}

TEST(ScreenSvg, TheMostCommonBackgroundIsThePageAndOthersAreRunsOfCells) {
  Snapshot screen = blank_snapshot(80, 25);
  // Blue must be on more cells than any other colour to become the page; the five red ones put
  // next leave it on 1995 of 2000.
  for (Cell& c : screen.cells) c.bg = 1;
  put(screen, 20, 5, U"     ", coloured(7, 4));  // five red cells on a blue screen
  const std::string svg = to_svg(screen, "");
  EXPECT_NE(svg.find("<rect width=\"720\" height=\"400\" fill=\"#0000AA\"/>"), std::string::npos);
  // Five neighbouring cells make one rectangle: x = 19*9 = 171, y = 4*16 = 64, width = 5*9 = 45.
  EXPECT_NE(svg.find("<rect x=\"171\" y=\"64\" width=\"45\" height=\"16\" fill=\"#AA0000\"/>"),
            std::string::npos)
      << svg;
}

TEST(ScreenSvg, OnlyBlinkingCellsBlink) {
  Snapshot screen = blank_snapshot(80, 25);
  Cell blinking = coloured(10, 1);
  blinking.blink = true;
  put(screen, 20, 22, U"parpadeante", blinking);
  put(screen, 3, 6, U"fijo", coloured(0, 1));
  const std::string svg = to_svg(screen, "");

  const auto group = svg.find("<g><animate attributeName=\"opacity\"");
  const auto blinking_text = svg.find(">parpadeante</text>");
  const auto steady_text = svg.find(">fijo</text>");
  ASSERT_NE(group, std::string::npos) << svg;
  // These three comparisons also catch a missing text: find() then gives npos, the largest value,
  // which is less than nothing. The steady text has to come before the group, outside its
  // animation.
  EXPECT_GT(blinking_text, group);
  EXPECT_LT(blinking_text, svg.find("</g>"));
  EXPECT_LT(steady_text, group);

  // With no blinking cell there must be no group at all, not an empty one.
  const std::string steady = to_svg(blank_snapshot(80, 25), "");
  EXPECT_EQ(steady.find("<g>"), std::string::npos) << steady;
}

TEST(ScreenSvg, TheCursorIsAnUnderlineInItsCellsTextColourUnlessHidden) {
  Snapshot screen = blank_snapshot(80, 25);
  put(screen, 41, 10, U" ", coloured(4, 1));
  screen.cursor = {41, 10};
  // Column 41 starts at 40*9 = 360 and row 10 at 9*16 = 144; the bar lies 13 below that, at 157.
  // Its colour is the foreground of the cell, red here, even though the cell holds a blank.
  const std::string cursor = "<rect x=\"360\" y=\"157\" width=\"9\" height=\"2\" fill=\"#AA0000\">";
  EXPECT_NE(to_svg(screen, "").find(cursor), std::string::npos) << to_svg(screen, "");
  screen.cursor_visible = false;
  // The closing quote matters: without it the pattern would also match heights that merely begin
  // with 2.
  EXPECT_EQ(to_svg(screen, "").find("height=\"2\""), std::string::npos);
}

// ---- The pictures in docs/ ----

class PictureInDocs : public testing::TestWithParam<Picture> {};

// Runs the program afresh and compares the drawing byte for byte with the one in docs/. On a
// difference the new drawing goes to the temporary directory and the test fails naming both files,
// so docs/ is never changed by a test run.
TEST_P(PictureInDocs, MatchesWhatTheProgramShows) {
  const Picture& picture = GetParam();
  std::string error;
  const auto svg = screen_pictures::take(picture, kProgramDir, error);
  ASSERT_TRUE(svg.has_value()) << picture.program << ": " << error;

  const std::filesystem::path committed = kDocs / (std::string(picture.name) + ".svg");
  const std::string before = read_file(committed);
  if (before == *svg) return;

  const std::filesystem::path fresh =
      std::filesystem::path(testing::TempDir()) / (std::string(picture.name) + ".svg");
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // message names it. Binary mode keeps its bytes equal to those compared.
  std::ofstream(fresh, std::ios::binary) << *svg;
  FAIL() << committed << " no longer matches what " << picture.program
         << " shows; today's drawing is " << fresh
         << ". Draw them again with: cmake --build <build dir> --target pictures";
}

// GoogleTest accepts only letters, digits and underscores in these names, so "a-b" becomes "a_b".
// Two pictures whose names differ only in that character would clash, as the names must be unique.
std::string test_name(const testing::TestParamInfo<Picture>& info) {
  std::string name(info.param.name);
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
}

INSTANTIATE_TEST_SUITE_P(Docs, PictureInDocs, testing::ValuesIn(screen_pictures::pictures()),
                         test_name);

// A picture left in docs/ or shown by the README but drawn by nobody would go stale unseen.
TEST(PicturesInDocs, TheReadmeShowsEveryPictureAndOnlyThose) {
  std::set<std::string> drawn;
  // The list of pictures is the reference: docs/ and the README are each compared with it, so a
  // failure tells which of the two is out of step.
  for (const Picture& p : screen_pictures::pictures()) drawn.insert(std::string(p.name));

  std::set<std::string> in_docs;
  // Looks at docs/ itself, not at folders inside it, and skips files with other extensions.
  for (const auto& entry : std::filesystem::directory_iterator(kDocs)) {
    if (entry.path().extension() == ".svg") in_docs.insert(entry.path().stem().string());
  }
  EXPECT_EQ(in_docs, drawn);

  const std::string readme = read_file(kDocs.parent_path() / "README.md");
  std::set<std::string> shown;
  for (auto at = readme.find("(docs/"); at != std::string::npos;
       at = readme.find("(docs/", at + 1)) {
    // The screens drawn by capturas are SVG; the browser's screenshots are not theirs.
    const auto end = readme.find(')', at);
    // "(docs/" is 6 characters long, so the name starts at at + 6 and runs up to the parenthesis:
    // "(docs/a-b.svg)" gives "a-b.svg", and dropping the 4 characters of the extension leaves
    // "a-b". A picture shown twice counts once in the set.
    const std::string link = readme.substr(at + 6, end - at - 6);
    if (link.ends_with(".svg")) shown.insert(link.substr(0, link.size() - 4));
  }
  EXPECT_EQ(shown, drawn);
}

}  // namespace
