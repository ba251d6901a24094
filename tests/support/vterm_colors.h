// libvterm's colours in the console's terms: PC colour numbers 0-15.
#pragma once

#include <vterm.h>

#include <cstdint>

namespace pty_testing {

// What colours read as when they are not one of the PC colours 0-15.
inline constexpr int kDefaultColor = -1;  // the terminal's default (never set, or SGR 39/49)
inline constexpr int kOtherColor = -2;    // a 256-colour index or an RGB off the PC palette

// The sixteen PC colours as 0xRRGGBB, in PC colour order.
inline constexpr std::uint32_t kPcPalette[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

// SGR colour indices follow ANSI order (red before blue); the PC order has blue first.
inline constexpr int kAnsiToPc[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};

// The PC colour a cell's foreground or background stands for: an SGR index 0-15, or a
// 24-bit colour of the PC palette.
inline int pc_color(const VTermColor& color, bool foreground) {
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&color) : VTERM_COLOR_IS_DEFAULT_BG(&color)) {
    return kDefaultColor;
  }
  if (VTERM_COLOR_IS_INDEXED(&color)) {
    return color.indexed.idx < 16 ? kAnsiToPc[color.indexed.idx] : kOtherColor;
  }
  const std::uint32_t rgb =
      (std::uint32_t{color.rgb.red} << 16) | (std::uint32_t{color.rgb.green} << 8) | color.rgb.blue;
  for (int pc = 0; pc < 16; ++pc) {
    if (kPcPalette[pc] == rgb) return pc;
  }
  return kOtherColor;
}

}  // namespace pty_testing
