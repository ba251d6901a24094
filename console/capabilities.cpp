#include "console/capabilities.h"

#include <cstring>
#include <string_view>

namespace console {
namespace {

// A box-drawing or block glyph: its character in the VT100 line-drawing set (double lines
// become single there) and the plain stand-in where the terminal has no such set.
struct LineGlyph {
  char32_t glyph;
  char vt100;
  char stand_in;
};
// Each glyph stands here once: charset_glyphs keeps the last match and plain_stand_in the first,
// so a duplicate could make them disagree.
constexpr LineGlyph kLineGlyphs[] = {
    {U'─', 'q', '-'}, {U'═', 'q', '-'}, {U'│', 'x', '|'}, {U'║', 'x', '|'}, {U'┌', 'l', '+'},
    {U'╔', 'l', '+'}, {U'┐', 'k', '+'}, {U'╗', 'k', '+'}, {U'└', 'm', '+'}, {U'╚', 'm', '+'},
    {U'┘', 'j', '+'}, {U'╝', 'j', '+'}, {U'├', 't', '+'}, {U'╠', 't', '+'}, {U'┤', 'u', '+'},
    {U'╣', 'u', '+'}, {U'┬', 'w', '+'}, {U'╦', 'w', '+'}, {U'┴', 'v', '+'}, {U'╩', 'v', '+'},
    {U'┼', 'n', '+'}, {U'╬', 'n', '+'}, {U'░', 'a', '#'}, {U'▒', 'a', '#'}, {U'▓', 'a', '#'},
    {U'█', '0', '#'}, {U'♦', '`', '*'}, {U'°', 'f', 'o'}, {U'±', 'g', '?'}, {U'·', '~', '.'},
    {U'↑', '-', '^'}, {U'↓', '.', 'v'}, {U'←', ',', '<'}, {U'→', '+', '>'},
};

// Letters of Latin-1 without their marks, from U+00C0 on.
constexpr std::string_view kPlainLatin =
    "AAAAAAACEEEEIIIIDNOOOOOxOUUUUYPsaaaaaaaceeeeiiiidnooooo/ouuuuypy";

struct PlainStandIn {
  char32_t glyph;
  char stand_in;
};
// Searched last, so an entry for a glyph in kLineGlyphs or from U+00C0 to U+00FF would never be
// reached.
constexpr PlainStandIn kPlainStandIns[] = {
    {U'¡', '!'}, {U'¿', '?'},      {U'«', '<'}, {U'»', '>'}, {U'ª', 'a'},  {U'º', 'o'},
    {U'ı', 'i'}, {U'ƒ', 'f'},      {U'¢', 'c'}, {U'£', 'L'}, {U'¥', 'Y'},  {U'‗', '_'},
    {U'¯', '-'}, {U'\u00AD', '-'}, {U'¦', '|'}, {U'¨', '"'}, {U'´', '\''}, {U'¸', ','},
    {U'▄', '_'}, {U'▀', '-'},      {U'■', '#'}, {U'•', '*'}, {U'○', 'o'},  {U'\u00A0', ' '},
};

// The terminal's byte for a VT100 line-drawing character, or 0.
char line_drawing_byte(const char* acsc, char vt100) {
  if (acsc == nullptr) return 0;
  const std::size_t length = std::strlen(acsc);
  // Steps by pairs so that a terminal byte is not mistaken for a name: in "qxx3", 'x' gives '3'.
  // An odd last byte is ignored.
  for (std::size_t i = 0; i + 1 < length; i += 2) {
    if (acsc[i] == vt100) return acsc[i + 1];
  }
  return 0;
}

char plain_stand_in(char32_t c) {
  for (const LineGlyph& line : kLineGlyphs) {
    if (line.glyph == c) return line.stand_in;
  }
  // One letter per code point, 64 in all: U+00E9 takes index 41, 'e'.
  if (c >= 0xC0 && c <= 0xFF) return kPlainLatin[c - 0xC0];
  for (const PlainStandIn& plain : kPlainStandIns) {
    if (plain.glyph == c) return plain.stand_in;
  }
  return '?';
}

GlyphBytes one_byte(char byte, bool line_drawing) {
  GlyphBytes g;
  g.bytes[0] = byte;
  g.size = 1;
  g.line_drawing = line_drawing;
  return g;
}

}  // namespace

ControlString ControlString::of(const char* s) {
  ControlString result;
  if (s == nullptr) return result;
  const std::size_t length = std::strlen(s);
  // An overlong string is dropped whole, since a truncated control sequence would be malformed. At
  // 15 bytes the zeroed last element still terminates the text.
  if (length > kCapacity) return result;
  std::memcpy(result.text.data(), s, length);
  result.size = static_cast<std::uint8_t>(length);
  return result;
}

GlyphTable utf8_glyphs() {
  GlyphTable table;
  for (int code = 0; code < 256; ++code) {
    GlyphBytes& g = table[code];
    g.size = static_cast<std::uint8_t>(
        cp850::glyph_utf8(static_cast<std::uint8_t>(code), g.bytes.data()));
  }
  return table;
}

GlyphTable charset_glyphs(CharsetConverter convert, void* context, const char* acsc) {
  GlyphTable table;
  for (int code = 0; code < 256; ++code) {
    const char32_t c = cp850::kGlyphs[code];
    GlyphBytes& g = table[code];
    // ASCII bypasses the converter, which therefore sees only code points from U+0080 on.
    if (c < 0x80) {
      g = one_byte(static_cast<char>(c), false);
      continue;
    }
    const std::size_t size = convert(context, c, g.bytes.data(), g.bytes.size());
    if (size > 0) {
      g.size = static_cast<std::uint8_t>(size);
      continue;
    }
    char drawn = 0;
    for (const LineGlyph& line : kLineGlyphs) {
      if (line.glyph == c) drawn = line_drawing_byte(acsc, line.vt100);
    }
    // Replaces the whole entry, including anything a failed conversion wrote. With "xx" in acsc,
    // '║' becomes 'x' flagged as line drawing; with null it becomes '|'.
    g = drawn != 0 ? one_byte(drawn, true) : one_byte(plain_stand_in(c), false);
  }
  return table;
}

}  // namespace console
