// Key events of a console that reports keys rather than bytes (the Windows console) ->
// PC key codes. Pure: an event carries the key's position as its PC scan code, the
// character the keyboard layout gives it and the modifiers held, which is all the PC's
// own keyboard had; no escape sequence is involved.
#pragma once

#include <cstdint>

#include "console/keys.h"

namespace console {

// The modifier bits of a key event, as the Windows console numbers them
// (dwControlKeyState).
namespace key_state {
inline constexpr std::uint32_t kRightAlt = 0x0001;  // AltGr, with kLeftCtrl, on most layouts
inline constexpr std::uint32_t kLeftAlt = 0x0002;
inline constexpr std::uint32_t kRightCtrl = 0x0004;
inline constexpr std::uint32_t kLeftCtrl = 0x0008;
inline constexpr std::uint32_t kShift = 0x0010;
inline constexpr std::uint32_t kEnhanced = 0x0100;  // a grey key, not the numeric keypad's
}  // namespace key_state

struct KeyEvent {
  bool down = true;
  std::uint16_t repeat = 1;
  std::uint16_t virtual_key = 0;
  std::uint16_t scan_code = 0;
  char16_t character = 0;  // what the layout makes of the key and its modifiers; 0: none
  std::uint32_t modifiers = 0;
};

// Appends the codes of the key event to `out` (none for a modifier alone, a key released,
// or a key the PC gives no code for).
void translate_key_event(const KeyEvent& event, KeyQueue& out);

}  // namespace console
