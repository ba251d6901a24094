// Which PC key a typed character sits on: a terminal sends Alt+key as Esc then the key's
// character, and the PC's code for Alt+key is the scan code of the key's place, so the
// character has to be taken back to its place through the user's keyboard layout.
#pragma once

#include <cstdint>

namespace console {

enum class KeyLayout : std::uint8_t {
  us,       // the PC's own names for its keys
  spanish,  // Spain's layout: "-" where the US has "/", "'" where it has "-", ñ where ";"
};

// The layout a locale name stands for (es_ES.UTF-8, ca_ES@euro, C, null): Spanish for a
// Spanish language or for Spain, US for every other and for none.
KeyLayout layout_of_locale(const char* name);

// The PC's code for Alt with the key that types `c` in `layout` (Shift or not: the PC
// gives Alt+Shift+key the code of Alt+key), or 0 where it has none.
std::uint8_t alt_scan_code(KeyLayout layout, char32_t c);

}  // namespace console
