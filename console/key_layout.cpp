#include "console/key_layout.h"

#include <iterator>
#include <string_view>

namespace console {

namespace {

// One key of a layout: what it types unshifted and shifted, and its Alt code (the scan
// code, or on the digit row the PC's own 120-131).
struct LayoutKey {
  char32_t plain, shifted;
  std::uint8_t alt;
};

// The letters are where the PC's names put them on both layouts.
struct LetterRow {
  std::u32string_view letters;
  std::uint8_t first_scan_code;
};
constexpr LetterRow kLetterRows[] = {{U"qwertyuiop", 16}, {U"asdfghjkl", 30}, {U"zxcvbnm", 44}};

constexpr LayoutKey kUsKeys[] = {
    {U'1', U'!', 120}, {U'2', U'@', 121}, {U'3', U'#', 122}, {U'4', U'$', 123}, {U'5', U'%', 124},
    {U'6', U'^', 125}, {U'7', U'&', 126}, {U'8', U'*', 127}, {U'9', U'(', 128}, {U'0', U')', 129},
    {U'-', U'_', 130}, {U'=', U'+', 131}, {U'`', U'~', 41},  {U'[', U'{', 26},  {U']', U'}', 27},
    {U';', U':', 39},  {U'\'', U'"', 40}, {U'\\', U'|', 43}, {U',', U'<', 51},  {U'.', U'>', 52},
    {U'/', U'?', 53},
};

// Spain's layout by the PC's places; ` ´ ^ ¨ are its dead keys, typed as themselves when
// a terminal sends them at all.
constexpr LayoutKey kSpanishKeys[] = {
    {U'1', U'!', 120},          {U'2', U'"', 121},          {U'3', U'\u00B7', 122},
    {U'4', U'$', 123},          {U'5', U'%', 124},          {U'6', U'&', 125},
    {U'7', U'/', 126},          {U'8', U'(', 127},          {U'9', U')', 128},
    {U'0', U'=', 129},          {U'\'', U'?', 130},         {U'\u00A1', U'\u00BF', 131},
    {U'\u00BA', U'\u00AA', 41}, {U'`', U'^', 26},           {U'+', U'*', 27},
    {U'\u00F1', U'\u00D1', 39}, {U'\u00B4', U'\u00A8', 40}, {U'\u00E7', U'\u00C7', 43},
    {U',', U';', 51},           {U'.', U':', 52},           {U'-', U'_', 53},
};

struct Layout {
  KeyLayout name;
  const LayoutKey* begin;
  const LayoutKey* end;
};
constexpr Layout kLayouts[] = {
    {KeyLayout::us, std::begin(kUsKeys), std::end(kUsKeys)},
    {KeyLayout::spanish, std::begin(kSpanishKeys), std::end(kSpanishKeys)},
};

constexpr char32_t lower(char32_t c) { return c >= U'A' && c <= U'Z' ? c - U'A' + U'a' : c; }

std::uint8_t letter_scan_code(char32_t c) {
  for (const LetterRow& row : kLetterRows) {
    const std::size_t at = row.letters.find(lower(c));
    if (at != std::u32string_view::npos) return static_cast<std::uint8_t>(row.first_scan_code + at);
  }
  return 0;
}

// The language and the territory of a name "language[_territory][.set][@modifier]".
struct LocaleParts {
  std::string_view language, territory;
};

LocaleParts parts_of(std::string_view name) {
  name = name.substr(0, name.find_first_of(".@"));
  const std::size_t underscore = name.find('_');
  if (underscore == std::string_view::npos) return {name, {}};
  // Sliced without substr, whose check of its start would be the program's one call into
  // the C++ runtime's library.
  return {name.substr(0, underscore),
          std::string_view(name.data() + underscore + 1, name.size() - underscore - 1)};
}

}  // namespace

KeyLayout layout_of_locale(const char* name) {
  if (name == nullptr) return KeyLayout::us;
  const LocaleParts parts = parts_of(name);
  return parts.language == "es" || parts.territory == "ES" ? KeyLayout::spanish : KeyLayout::us;
}

std::uint8_t alt_scan_code(KeyLayout layout, char32_t c) {
  if (const std::uint8_t letter = letter_scan_code(c)) return letter;
  for (const Layout& l : kLayouts) {
    if (l.name != layout) continue;
    for (const LayoutKey* key = l.begin; key != l.end; ++key) {
      if (key->plain == c || key->shifted == c) return key->alt;
    }
  }
  return 0;
}

}  // namespace console
