#include "console/cell_frame.h"

#include <algorithm>

#include "console/cp850.h"

namespace console {
namespace {

constexpr std::uint8_t kBlink = 0x80;

// The console's attribute for the model's. Bit 7, the model's blink, would be a light
// background on the console: a blinking cell is drawn in its glyph phase, and its blank
// phase is drawn apart (CellFrame::blink_phase).
std::uint16_t console_attributes(std::uint8_t attr) { return attr & ~kBlink & 0xFF; }

bool blinking(const Cell& cell) { return (cell.attr & kBlink) != 0 && cell.ch != ' '; }

Cell in_phase(const Cell& cell, BlinkPhase phase) {
  return phase == BlinkPhase::blank && blinking(cell) ? Cell{' ', cell.attr} : cell;
}

// Copies the rectangle's cells, each as `look` has it, row by row.
template <typename Look>
void copy_rect(const Cells& model, CellRect rect, std::span<ConsoleCell, CellFrame::kCells> out,
               Look look) {
  std::size_t i = 0;
  for (int y = rect.top; y <= rect.bottom; ++y) {
    for (int x = rect.left; x <= rect.right; ++x) out[i++] = console_cell(look(model[y][x]));
  }
}

}  // namespace

ConsoleCell console_cell(const Cell& cell) {
  // Every glyph of code page 850 lies in the Basic Multilingual Plane: one UTF-16 unit.
  return {static_cast<char16_t>(cp850::kGlyphs[cell.ch]), console_attributes(cell.attr)};
}

Cell model_cell(const ConsoleCell& found) {
  const int code = cp850::from_unicode(found.character);
  return {static_cast<std::uint8_t>(code < 0 ? '?' : code),
          static_cast<std::uint8_t>(found.attributes & 0xFF & ~kBlink)};
}

void CellFrame::take_found(const Cells& shown) {
  front_ = shown;
  known_ = true;
}

CellRect CellFrame::differences(const Cells& model) const {
  if (!known_) return {0, 0, kColumns - 1, kRows - 1};
  CellRect rect{kColumns, kRows, -1, -1};
  for (int y = 0; y < kRows; ++y) {
    const Row& want = model[y];
    const Row& shown = front_[y];
    if (want == shown) continue;
    const auto first = std::mismatch(want.begin(), want.end(), shown.begin()).first;
    const auto last = std::mismatch(want.rbegin(), want.rend(), shown.rbegin()).first;
    rect.left = std::min(rect.left, static_cast<int>(first - want.begin()));
    rect.right = std::max(rect.right, static_cast<int>(want.rend() - last) - 1);
    rect.top = std::min(rect.top, y);
    rect.bottom = y;
  }
  return rect;
}

CellRect CellFrame::update(const Cells& model, std::span<ConsoleCell, kCells> out) {
  const CellRect rect = differences(model);
  if (rect.empty()) return rect;
  copy_rect(model, rect, out, [](const Cell& cell) { return cell; });
  front_ = model;
  known_ = true;
  return rect;
}

CellRect CellFrame::blink_phase(const Cells& model, BlinkPhase phase,
                                std::span<ConsoleCell, kCells> out) {
  CellRect rect{kColumns, kRows, -1, -1};
  for (int y = 0; y < kRows; ++y) {
    for (int x = 0; x < kColumns; ++x) {
      if (!blinking(model[y][x])) continue;
      rect.left = std::min(rect.left, x);
      rect.right = std::max(rect.right, x);
      rect.top = std::min(rect.top, y);
      rect.bottom = y;
    }
  }
  if (rect.empty()) return rect;
  copy_rect(model, rect, out, [phase](const Cell& cell) { return in_phase(cell, phase); });
  return rect;
}

}  // namespace console
