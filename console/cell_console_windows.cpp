// The model on the Windows console's cells, and the keys from its input events.
//
// The 80 x 25 screen lies in the console's screen buffer at the top-left corner of the
// window the program found, moved up or left where the buffer ends before 25 rows or 80
// columns from there; a buffer smaller than 80 x 25 shows the part that fits. A larger
// window shows the rest as it was; a scroll-back buffer above the screen is left alone,
// and a scroll of the screen scrolls only its 25 rows, as on the PC. The window may be
// scrolled away and back meanwhile: the screen stays where it is in the buffer. When the
// window or the buffer changes size (a change of the window's height inside a tall buffer
// sends no event, so the window is looked at at each wait, and while a wait lasts), the
// screen moves to the new window's top-left corner and is drawn there whole.
#include <algorithm>
#include <array>
#include <cstdlib>

#include "console/cell_console.h"
#include "console/cell_frame.h"
#include "console/key_events.h"
#include "console/terminal_windows.h"

namespace console::cell_console {
namespace {

static_assert(sizeof(ConsoleCell) == sizeof(CHAR_INFO));

// How often a wait looks at the window, which may change size without an event.
constexpr DWORD kWindowLookMs = 250;
constexpr UINT kConsoleGoneStatus = 0xC000013A;  // as for the window's close

struct WindowShape {
  COORD buffer{};
  SHORT width = 0;
  SHORT height = 0;
  friend bool operator==(const WindowShape& a, const WindowShape& b) {
    return a.buffer.X == b.buffer.X && a.buffer.Y == b.buffer.Y && a.width == b.width &&
           a.height == b.height;
  }
};

WindowShape seen_shape;
COORD origin{};               // the screen's cell (1, 1) in the buffer
bool window_changed = false;  // seen during a wait, not yet drawn
COORD cursor_set{-1, -1};     // where the console's cursor was put last
CellFrame frame;
std::array<ConsoleCell, CellFrame::kCells> frame_cells;  // static: nothing is allocated

// A control event's handler runs on a thread of its own while the program goes on: every
// write of cells holds the lock, so that the glyphs the hand-back draws back are the last
// cells written. The glyph phase's cells are made when the blank phase is drawn, so the
// hand-back only writes them.
SRWLOCK drawing_lock = SRWLOCK_INIT;
BlinkPhase shown_phase = BlinkPhase::glyph;
bool drawing_ended = false;
std::array<ConsoleCell, CellFrame::kCells> glyph_cells;
SMALL_RECT glyph_target{};
COORD glyph_size{};

class DrawingHold {
 public:
  DrawingHold() { AcquireSRWLockExclusive(&drawing_lock); }
  ~DrawingHold() { ReleaseSRWLockExclusive(&drawing_lock); }
  DrawingHold(const DrawingHold&) = delete;
  DrawingHold& operator=(const DrawingHold&) = delete;
};

SHORT clamped(SHORT at, SHORT size, int needed) {
  return static_cast<SHORT>(std::clamp<int>(at, 0, std::max(0, size - needed)));
}

// Looks at the window; true when its size or the buffer's changed since the last look,
// and the screen then belongs at its new top-left corner.
bool look_at_window() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(terminal::console_output(), &info)) return false;
  const WindowShape now{info.dwSize,
                        static_cast<SHORT>(info.srWindow.Right - info.srWindow.Left + 1),
                        static_cast<SHORT>(info.srWindow.Bottom - info.srWindow.Top + 1)};
  if (now == seen_shape) return false;
  seen_shape = now;
  origin = {clamped(info.srWindow.Left, info.dwSize.X, kColumns),
            clamped(info.srWindow.Top, info.dwSize.Y, kRows)};
  return true;
}

SMALL_RECT screen_rect(int left, int top, int right, int bottom) {
  return {static_cast<SHORT>(origin.X + left), static_cast<SHORT>(origin.Y + top),
          static_cast<SHORT>(origin.X + right), static_cast<SHORT>(origin.Y + bottom)};
}

SMALL_RECT screen_rect(const CellRect& rect) {
  return screen_rect(rect.left, rect.top, rect.right, rect.bottom);
}

COORD rect_size(const CellRect& rect) {
  return {static_cast<SHORT>(rect.width()), static_cast<SHORT>(rect.height())};
}

// Callers hold the drawing lock.
void write_cells(const ConsoleCell* cells, COORD size, SMALL_RECT target) {
  WriteConsoleOutputW(terminal::console_output(), reinterpret_cast<const CHAR_INFO*>(cells), size,
                      {0, 0}, &target);
}

// The console's cells where the screen lies; where the buffer ends first, blanks in the
// attribute the console writes with.
Cells found_cells(WORD attributes) {
  static std::array<CHAR_INFO, CellFrame::kCells> read;
  const ConsoleCell blank{u' ', attributes};
  Cells cells;
  for (Row& row : cells) row.fill(model_cell(blank));
  SMALL_RECT region = screen_rect(0, 0, kColumns - 1, kRows - 1);
  if (!ReadConsoleOutputW(terminal::console_output(), read.data(), {kColumns, kRows}, {0, 0},
                          &region)) {
    return cells;
  }
  for (int y = region.Top; y <= region.Bottom; ++y) {
    for (int x = region.Left; x <= region.Right; ++x) {
      const CHAR_INFO& c = read[(y - origin.Y) * kColumns + (x - origin.X)];
      cells[y - origin.Y][x - origin.X] =
          model_cell({static_cast<char16_t>(c.Char.UnicodeChar), c.Attributes});
    }
  }
  return cells;
}

// The PC's bell is a short tone of its own, which writes nothing on the screen.
constexpr DWORD kBellHertz = 800;
constexpr DWORD kBellMs = 100;
void ring_bells(int bells) {
  for (int i = 0; i < bells; ++i) Beep(kBellHertz, kBellMs);
}

void place_cursor(const Screen& screen) {
  const COORD at{static_cast<SHORT>(origin.X + screen.x() - 1),
                 static_cast<SHORT>(origin.Y + screen.y() - 1)};
  if (at.X == cursor_set.X && at.Y == cursor_set.Y) return;
  SetConsoleCursorPosition(terminal::console_output(), at);
  cursor_set = at;
}

}  // namespace

void take_found_screen(Screen& screen) {
  look_at_window();
  CONSOLE_SCREEN_BUFFER_INFO info{};
  GetConsoleScreenBufferInfo(terminal::console_output(), &info);
  const Cells found = found_cells(info.wAttributes);
  frame.take_found(found);
  screen.write_rect(1, 1, kColumns, kRows, &found[0][0].ch);
  // A cursor found outside the screen is taken to its nearest cell.
  const int x = std::clamp(info.dwCursorPosition.X - origin.X + 1, 1, kColumns);
  const int y = std::clamp(info.dwCursorPosition.Y - origin.Y + 1, 1, kRows);
  screen.move_to(x, y);
  const std::uint8_t under = screen.cell(x, y).attr;  // bit 7 already cleared
  screen.set_foreground(under & 0x0F);
  screen.set_background(under >> 4);
  screen.forget_changes();
  cursor_set = {static_cast<SHORT>(info.dwCursorPosition.X),
                static_cast<SHORT>(info.dwCursorPosition.Y)};
}

void show(Screen& screen, bool cursor) {
  if (cursor && (look_at_window() || window_changed)) {
    window_changed = false;
    frame.invalidate();
    cursor_set = {-1, -1};
  }
  const CellRect rect = frame.update(screen.cells(), frame_cells);
  if (!rect.empty()) {
    const DrawingHold hold;
    if (!drawing_ended) write_cells(frame_cells.data(), rect_size(rect), screen_rect(rect));
    // The whole screen drawn again is in the glyph phase.
    if (rect.width() == kColumns && rect.height() == kRows) shown_phase = BlinkPhase::glyph;
  }
  ring_bells(screen.changes().bells);
  if (cursor) place_cursor(screen);
  screen.forget_changes();
}

void show_blink_phase(const Screen& screen, BlinkPhase phase) {
  static std::array<ConsoleCell, CellFrame::kCells> phase_cells;
  const CellRect rect = CellFrame::blink_phase(screen.cells(), phase, phase_cells);
  if (rect.empty()) return;
  const DrawingHold hold;
  if (drawing_ended) return;
  if (phase == BlinkPhase::blank) {
    CellFrame::blink_phase(screen.cells(), BlinkPhase::glyph, glyph_cells);
    glyph_size = rect_size(rect);
    glyph_target = screen_rect(rect);
  }
  write_cells(phase_cells.data(), rect_size(rect), screen_rect(rect));
  shown_phase = phase;
}

BlinkPhase blink_phase() { return shown_phase; }

void hand_back_glyphs() {
  const DrawingHold hold;
  if (shown_phase == BlinkPhase::blank) write_cells(glyph_cells.data(), glyph_size, glyph_target);
  shown_phase = BlinkPhase::glyph;
  drawing_ended = true;
}

void read_keys(KeyQueue& keys, int timeout_ms) {
  const HANDLE input = terminal::console_input();
  std::array<INPUT_RECORD, 64> records;
  const ULONGLONG until = GetTickCount64() + static_cast<ULONGLONG>(std::max(timeout_ms, 0));
  while (keys.empty()) {
    DWORD wait = kWindowLookMs;
    if (timeout_ms >= 0) {
      const ULONGLONG now = GetTickCount64();
      wait = now >= until ? 0 : static_cast<DWORD>(std::min<ULONGLONG>(wait, until - now));
    }
    const DWORD woken = WaitForSingleObject(input, wait);
    if (woken == WAIT_TIMEOUT) {
      if (look_at_window()) {
        window_changed = true;
        return;
      }
      if (timeout_ms >= 0 && GetTickCount64() >= until) return;
      continue;
    }
    DWORD count = 0;
    if (woken != WAIT_OBJECT_0 ||
        !ReadConsoleInputW(input, records.data(), static_cast<DWORD>(records.size()), &count)) {
      std::exit(static_cast<int>(kConsoleGoneStatus));  // the console has gone away
    }
    for (DWORD i = 0; i < count; ++i) {
      const INPUT_RECORD& record = records[i];
      if (record.EventType == WINDOW_BUFFER_SIZE_EVENT) window_changed = true;
      if (record.EventType != KEY_EVENT) continue;
      const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
      translate_key_event(
          {key.bKeyDown != 0, key.wRepeatCount, key.wVirtualKeyCode, key.wVirtualScanCode,
           static_cast<char16_t>(key.uChar.UnicodeChar), key.dwControlKeyState},
          keys);
    }
    if (window_changed) return;
  }
}

}  // namespace console::cell_console
