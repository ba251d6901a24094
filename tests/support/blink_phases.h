// The console blinks the cells with the blink bit while a program waits, alternating
// their glyphs and blanks: a test that compares such a screen with one that does not
// blink takes it in its glyph phase.
#pragma once

#include <algorithm>
#include <utility>

#include "tests/support/pty_harness.h"

namespace pty_testing {

struct BlinkPhases {
  Snapshot glyphs;  // the phase with more glyphs shown
  Snapshot blanks;
};

// The screen of a program that waits with blinking cells, in each of its two phases (it
// waits for the screen to change: only for a screen known to blink).
inline BlinkPhases blink_phases(PtySession& session) {
  const auto glyphs_shown = [](const Snapshot& screen) {
    return std::count_if(screen.cells.begin(), screen.cells.end(),
                         [](const Cell& c) { return c.glyph != U' '; });
  };
  BlinkPhases phases{session.snapshot(), {}};
  session.wait_until([&] { return !(session.snapshot() == phases.glyphs); },
                     "the other blink phase");
  phases.blanks = session.snapshot();
  if (glyphs_shown(phases.blanks) > glyphs_shown(phases.glyphs)) {
    std::swap(phases.glyphs, phases.blanks);
  }
  return phases;
}

}  // namespace pty_testing
