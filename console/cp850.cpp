// The glyph table lives in the header so that literals can be encoded at compile time;
// this unit only checks, once, the promises the rest of the console relies on.
#include "console/cp850.h"

namespace console::cp850 {
namespace {

constexpr bool every_code_has_a_printable_glyph() {
  for (char32_t c : kGlyphs) {
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) return false;
  }
  return true;
}
static_assert(every_code_has_a_printable_glyph());

constexpr bool upper_half_round_trips() {
  for (int code = 0x80; code < 0x100; ++code) {
    if (from_unicode(kGlyphs[code]) != code) return false;
  }
  return true;
}
static_assert(upper_half_round_trips());
static_assert(from_unicode(U'Ó') == 224 && from_unicode(U'Ú') == 233 && from_unicode(U'·') == 250);
static_assert(from_unicode(U'╔') == 201 && from_unicode(U'═') == 205 && from_unicode(U'╝') == 188);

}  // namespace
}  // namespace console::cp850
