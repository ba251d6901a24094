// The PC keyboard's codes for the function, cursor and editing keys: what getch gives
// after the 0, by key and by the strongest modifier held. Shared by the decoder of terminal
// bytes (keys.cpp) and the translation of a console's key events (key_events.cpp).
#pragma once

#include <cstdint>

namespace console::pc_keys {

// The scan codes of one key, chosen by its strongest modifier (Alt, then Ctrl, then Shift,
// as the PC keyboard does). Where the PC has no code of its own, the plain one is repeated.
struct ScanCodes {
  std::uint8_t plain, shift, ctrl, alt;

  constexpr std::uint8_t with(bool alt_held, bool ctrl_held, bool shift_held) const {
    if (alt_held) return alt;
    if (ctrl_held) return ctrl;
    if (shift_held) return shift;
    return plain;
  }
};

inline constexpr ScanCodes kF1{59, 84, 94, 104}, kF2{60, 85, 95, 105}, kF3{61, 86, 96, 106},
    kF4{62, 87, 97, 107}, kF5{63, 88, 98, 108}, kF6{64, 89, 99, 109}, kF7{65, 90, 100, 110},
    kF8{66, 91, 101, 111}, kF9{67, 92, 102, 112}, kF10{68, 93, 103, 113}, kF11{133, 135, 137, 139},
    kF12{134, 136, 138, 140};
inline constexpr ScanCodes kUp{72, 72, 141, 152}, kDown{80, 80, 145, 160}, kRight{77, 77, 116, 157},
    kLeft{75, 75, 115, 155}, kHome{71, 71, 119, 151}, kEnd{79, 79, 117, 159},
    kPgUp{73, 73, 132, 153}, kPgDn{81, 81, 118, 161}, kIns{82, 82, 146, 162},
    kDel{83, 83, 147, 163}, kShiftTab{15, 15, 15, 15};

}  // namespace console::pc_keys
