// A console that holds cells and reports key events, as the Windows console does. Its
// terminal layer is handed the model itself, where the other layers are sent escape
// bytes, and gives keys already turned into PC codes, where the others give bytes for the
// key decoder. console.cpp takes this path where the build defines PANTALLA_CELL_CONSOLE;
// elsewhere these functions are neither called nor defined.
#pragma once

#include "console/keys.h"
#include "console/screen.h"

namespace console::cell_console {

#ifdef PANTALLA_CELL_CONSOLE
inline constexpr bool kInUse = true;
#else
inline constexpr bool kInUse = false;
#endif

// At start, once the terminal layer is open: the model takes the console's cells, its
// cursor and the attribute under the cursor, as the PC's program found its screen.
void take_found_screen(Screen& screen);

// Writes the cells that changed since the last call (one call of the console's cell
// API), with `cursor` also the console's cursor where the screen has it, and the bells;
// the screen's changes are then forgotten, as a render forgets them.
void show(Screen& screen, bool cursor);

// Waits for keys and appends their codes. Returns with none when the console's window
// changed meanwhile (the next show draws the whole screen again where it now belongs), or
// after `timeout_ms` (-1: for as long as it takes).
void read_keys(KeyQueue& keys, int timeout_ms);

// Draws the screen's blinking cells in `phase` (one call of the cell API), the cursor
// left where it is; the model is not touched. The glyph phase is drawn back on every way
// out the terminal layer takes while the blank phase stands.
void show_blink_phase(const Screen& screen, BlinkPhase phase);
BlinkPhase blink_phase();

// For the terminal layer's hand-back, from whichever thread runs it: draws the glyphs
// back where the blank phase stands, and no phase is drawn after it.
void hand_back_glyphs();

}  // namespace console::cell_console
