// The cells a console of cells is given: what a model cell becomes there, what a found
// cell becomes in the model, and the one rectangle a frame writes.
#include "console/cell_frame.h"

#include <gtest/gtest.h>

#include <array>

#include "console/cp850.h"

namespace console {
namespace {

// No cell can reach the console as a control character (an ESC among them): every code
// is its glyph, and the model's blink never becomes the console's light background.
TEST(CellFrame, EveryCodeIsItsGlyphAndNoControlCharacter) {
  for (int code = 0; code < 256; ++code) {
    const ConsoleCell c = console_cell({static_cast<std::uint8_t>(code), 0x8A});
    EXPECT_EQ(char32_t{c.character}, cp850::kGlyphs[code]) << code;
    EXPECT_FALSE(c.character < 0x20 || (c.character >= 0x7F && c.character < 0xA0)) << code;
    EXPECT_EQ(c.attributes, 0x0A) << code;
  }
}

TEST(CellFrame, FoundCellsInTheModelsTerms) {
  struct Case {
    ConsoleCell found;
    Cell model;
  };
  const Case cases[] = {
      {{u'╔', 0x1E}, {201, 0x1E}},   {{u'☺', 0x07}, {1, 0x07}},
      {{u'Ó', 0x9F}, {224, 0x1F}},    // the background's intensity is dropped
      {{u'x', 0x8407}, {'x', 0x07}},  // so are the console's attributes above the byte
      {{u'中', 0x07}, {'?', 0x07}},   // code page 850 has no such character
      {{u'\0', 0x07}, {0, 0x07}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(model_cell(c.found), c.model) << int(c.found.character);
  }
}

class Frame : public ::testing::Test {
 protected:
  CellRect update() { return frame.update(model, out); }
  Cells model{};
  CellFrame frame;
  std::array<ConsoleCell, CellFrame::kCells> out{};
};

TEST_F(Frame, AnUnknownConsoleIsWrittenWhole) {
  model[24][79] = {'z', 0x1E};
  const CellRect rect = update();
  EXPECT_EQ(rect.width(), 80);
  EXPECT_EQ(rect.height(), 25);
  EXPECT_EQ(out[0], (ConsoleCell{u' ', 7}));
  EXPECT_EQ(out[CellFrame::kCells - 1], (ConsoleCell{u'z', 0x1E}));
  EXPECT_TRUE(update().empty());
  frame.invalidate();
  EXPECT_EQ(update().width(), 80);
}

TEST_F(Frame, FoundCellsStayUntilTheModelChangesThem) {
  model[3][4] = {'A', 0x9F};  // as a found light background becomes in the model
  frame.take_found(model);
  EXPECT_TRUE(update().empty());
  model[3][4].ch = 'B';
  const CellRect rect = update();
  EXPECT_EQ(rect.left, 4);
  EXPECT_EQ(rect.top, 3);
  EXPECT_EQ(rect.width(), 1);
  EXPECT_EQ(rect.height(), 1);
  EXPECT_EQ(out[0], (ConsoleCell{u'B', 0x1F}));
}

// Two changes far apart: one rectangle from the first's corner to the other's, the cells
// between them as the model has them.
TEST_F(Frame, ChangesApartMakeOneRectangle) {
  frame.take_found(model);
  model[1][70] = {'a', 0x07};
  model[19][2] = {'b', 0x8A};
  model[10][30] = {'c', 0x07};
  const CellRect rect = update();
  EXPECT_EQ(rect.left, 2);
  EXPECT_EQ(rect.top, 1);
  EXPECT_EQ(rect.right, 70);
  EXPECT_EQ(rect.bottom, 19);
  const auto at = [&](int x, int y) { return out[(y - rect.top) * rect.width() + x - rect.left]; };
  EXPECT_EQ(at(70, 1), (ConsoleCell{u'a', 0x07}));
  EXPECT_EQ(at(2, 19), (ConsoleCell{u'b', 0x0A}));  // blinking light green, glyph phase
  EXPECT_EQ(at(30, 10), (ConsoleCell{u'c', 0x07}));
  EXPECT_EQ(at(2, 1), (ConsoleCell{u' ', 0x07}));
  EXPECT_TRUE(update().empty());
}

// A phase writes the rectangle of the blinking glyphs alone: a blinking blank and a light
// background without blink are not in it; in the blank phase each blinking glyph is a
// blank in its background (never the console's light background), the cells between
// them as the console shows them; the frame still knows the console as the model.
TEST_F(Frame, ABlinkPhaseWritesTheBlinkingGlyphsRectangle) {
  model[5][10] = {'M', 0x9A};   // light green on blue, blinking
  model[7][40] = {'x', 0x0E};   // between them, not blinking
  model[8][45] = {'q', 0xC2};   // green on red, blinking
  model[2][3] = {' ', 0x9A};    // a blinking blank: its phases are the same
  model[20][70] = {'z', 0x7F};  // white on light grey: no blink bit
  frame.take_found(model);
  const CellRect rect = CellFrame::blink_phase(model, BlinkPhase::blank, out);
  EXPECT_EQ(rect.left, 10);
  EXPECT_EQ(rect.top, 5);
  EXPECT_EQ(rect.right, 45);
  EXPECT_EQ(rect.bottom, 8);
  const auto at = [&](int x, int y) { return out[(y - rect.top) * rect.width() + x - rect.left]; };
  EXPECT_EQ(at(10, 5), (ConsoleCell{u' ', 0x1A}));
  EXPECT_EQ(at(45, 8), (ConsoleCell{u' ', 0x42}));
  EXPECT_EQ(at(40, 7), (ConsoleCell{u'x', 0x0E}));
  EXPECT_EQ(at(11, 5), (ConsoleCell{u' ', 0x07}));
  EXPECT_TRUE(update().empty());

  EXPECT_EQ(CellFrame::blink_phase(model, BlinkPhase::glyph, out), rect);
  EXPECT_EQ(at(10, 5), (ConsoleCell{u'M', 0x1A}));
  EXPECT_EQ(at(45, 8), (ConsoleCell{u'q', 0x42}));

  model[5][10].attr = 0x1A;
  model[8][45].ch = ' ';
  EXPECT_TRUE(CellFrame::blink_phase(model, BlinkPhase::blank, out).empty());
}

}  // namespace
}  // namespace console
