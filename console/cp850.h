// Code page 850: the glyph of every one of the 256 cell codes, and the compile-time
// encoder that turns the programs' UTF-8 literals into code page 850 bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace console::cp850 {

// Unicode code point shown for each cell code. Codes 0-31 and 127 carry the PC's
// graphic glyphs, so that no cell ever reaches the terminal as a control byte.
inline constexpr std::array<char32_t, 256> kGlyphs = {
    U' ',      U'\u263A', U'\u263B', U'\u2665', U'\u2666', U'\u2663', U'\u2660', U'\u2022',
    U'\u25D8', U'\u25CB', U'\u25D9', U'\u2642', U'\u2640', U'\u266A', U'\u266B', U'\u263C',
    U'\u25BA', U'\u25C4', U'\u2195', U'\u203C', U'\u00B6', U'\u00A7', U'\u25AC', U'\u21A8',
    U'\u2191', U'\u2193', U'\u2192', U'\u2190', U'\u221F', U'\u2194', U'\u25B2', U'\u25BC',
    U' ',      U'!',      U'"',      U'#',      U'$',      U'%',      U'&',      U'\'',
    U'(',      U')',      U'*',      U'+',      U',',      U'-',      U'.',      U'/',
    U'0',      U'1',      U'2',      U'3',      U'4',      U'5',      U'6',      U'7',
    U'8',      U'9',      U':',      U';',      U'<',      U'=',      U'>',      U'?',
    U'@',      U'A',      U'B',      U'C',      U'D',      U'E',      U'F',      U'G',
    U'H',      U'I',      U'J',      U'K',      U'L',      U'M',      U'N',      U'O',
    U'P',      U'Q',      U'R',      U'S',      U'T',      U'U',      U'V',      U'W',
    U'X',      U'Y',      U'Z',      U'[',      U'\\',     U']',      U'^',      U'_',
    U'`',      U'a',      U'b',      U'c',      U'd',      U'e',      U'f',      U'g',
    U'h',      U'i',      U'j',      U'k',      U'l',      U'm',      U'n',      U'o',
    U'p',      U'q',      U'r',      U's',      U't',      U'u',      U'v',      U'w',
    U'x',      U'y',      U'z',      U'{',      U'|',      U'}',      U'~',      U'\u2302',
    U'\u00C7', U'\u00FC', U'\u00E9', U'\u00E2', U'\u00E4', U'\u00E0', U'\u00E5', U'\u00E7',
    U'\u00EA', U'\u00EB', U'\u00E8', U'\u00EF', U'\u00EE', U'\u00EC', U'\u00C4', U'\u00C5',
    U'\u00C9', U'\u00E6', U'\u00C6', U'\u00F4', U'\u00F6', U'\u00F2', U'\u00FB', U'\u00F9',
    U'\u00FF', U'\u00D6', U'\u00DC', U'\u00F8', U'\u00A3', U'\u00D8', U'\u00D7', U'\u0192',
    U'\u00E1', U'\u00ED', U'\u00F3', U'\u00FA', U'\u00F1', U'\u00D1', U'\u00AA', U'\u00BA',
    U'\u00BF', U'\u00AE', U'\u00AC', U'\u00BD', U'\u00BC', U'\u00A1', U'\u00AB', U'\u00BB',
    U'\u2591', U'\u2592', U'\u2593', U'\u2502', U'\u2524', U'\u00C1', U'\u00C2', U'\u00C0',
    U'\u00A9', U'\u2563', U'\u2551', U'\u2557', U'\u255D', U'\u00A2', U'\u00A5', U'\u2510',
    U'\u2514', U'\u2534', U'\u252C', U'\u251C', U'\u2500', U'\u253C', U'\u00E3', U'\u00C3',
    U'\u255A', U'\u2554', U'\u2569', U'\u2566', U'\u2560', U'\u2550', U'\u256C', U'\u00A4',
    U'\u00F0', U'\u00D0', U'\u00CA', U'\u00CB', U'\u00C8', U'\u0131', U'\u00CD', U'\u00CE',
    U'\u00CF', U'\u2518', U'\u250C', U'\u2588', U'\u2584', U'\u00A6', U'\u00CC', U'\u2580',
    U'\u00D3', U'\u00DF', U'\u00D4', U'\u00D2', U'\u00F5', U'\u00D5', U'\u00B5', U'\u00FE',
    U'\u00DE', U'\u00DA', U'\u00DB', U'\u00D9', U'\u00FD', U'\u00DD', U'\u00AF', U'\u00B4',
    U'\u00AD', U'\u00B1', U'\u2017', U'\u00BE', U'\u00B6', U'\u00A7', U'\u00F7', U'\u00B8',
    U'\u00B0', U'\u00A8', U'\u00B7', U'\u00B9', U'\u00B3', U'\u00B2', U'\u25A0', U'\u00A0',
};

// The code of a Unicode character, or -1 when code page 850 has none. ASCII keeps its
// own codes (controls included); a glyph that two codes share (¶, §) gives the upper one.
constexpr int from_unicode(char32_t c) {
  if (c < 0x80) return static_cast<int>(c);
  for (int code = 0x80; code < 0x100; ++code) {
    if (kGlyphs[code] == c) return code;
  }
  for (int code = 1; code < 0x20; ++code) {
    if (kGlyphs[code] == c) return code;
  }
  if (c == kGlyphs[0x7F]) return 0x7F;
  return -1;
}

// Writes the UTF-8 form of a character of the Basic Multilingual Plane into out (room
// for 3 bytes); returns its length.
inline std::size_t utf8_encode(char32_t c, char* out) {
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | (c >> 6));
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  out[0] = static_cast<char>(0xE0 | (c >> 12));
  out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  out[2] = static_cast<char>(0x80 | (c & 0x3F));
  return 3;
}

// Writes the UTF-8 form of code's glyph into out (room for 4 bytes); returns its length.
inline std::size_t glyph_utf8(std::uint8_t code, char* out) {
  return utf8_encode(kGlyphs[code], out);
}

// Incremental UTF-8 decoding, shared by the compile-time encoder and the keyboard.
struct Utf8Step {
  enum class Result { need_more, done, invalid };
  Result result;
  char32_t code_point;
};

class Utf8Decoder {
 public:
  constexpr Utf8Step feed(std::uint8_t byte) {
    if (remaining_ == 0) {
      if (byte < 0x80) return {Utf8Step::Result::done, byte};
      if ((byte & 0xE0) == 0xC0 && byte >= 0xC2) return start(byte & 0x1F, 1, 0x80);
      if ((byte & 0xF0) == 0xE0) return start(byte & 0x0F, 2, 0x800);
      if ((byte & 0xF8) == 0xF0 && byte <= 0xF4) return start(byte & 0x07, 3, 0x10000);
      return {Utf8Step::Result::invalid, 0};
    }
    if ((byte & 0xC0) != 0x80) {
      remaining_ = 0;
      return {Utf8Step::Result::invalid, 0};
    }
    value_ = (value_ << 6) | (byte & 0x3F);
    if (--remaining_ > 0) return {Utf8Step::Result::need_more, 0};
    if (value_ < minimum_ || value_ > 0x10FFFF || (value_ >= 0xD800 && value_ <= 0xDFFF)) {
      return {Utf8Step::Result::invalid, 0};
    }
    return {Utf8Step::Result::done, value_};
  }
  constexpr bool in_sequence() const { return remaining_ != 0; }
  constexpr void reset() { remaining_ = 0; }

 private:
  constexpr Utf8Step start(char32_t bits, int more, char32_t minimum) {
    value_ = bits;
    remaining_ = more;
    minimum_ = minimum;
    return {Utf8Step::Result::need_more, 0};
  }
  char32_t value_ = 0;
  char32_t minimum_ = 0;
  int remaining_ = 0;
};

// Compile-time failures: calling one of these inside a consteval function stops the build,
// and the compiler's message names the fault.
void text_is_not_valid_utf8();
void text_has_a_character_outside_code_page_850();
void text_is_too_long();

// A literal turned into code page 850 bytes at compile time.
template <std::size_t Capacity>
struct EncodedText {
  std::array<std::uint8_t, Capacity> bytes{};
  std::size_t size = 0;

  consteval void append_utf8(const char* text, std::size_t length) {
    Utf8Decoder decoder;
    for (std::size_t i = 0; i < length; ++i) {
      const Utf8Step step = decoder.feed(static_cast<std::uint8_t>(text[i]));
      if (step.result == Utf8Step::Result::invalid) text_is_not_valid_utf8();
      if (step.result != Utf8Step::Result::done) continue;
      const int code = from_unicode(step.code_point);
      if (code < 0) text_has_a_character_outside_code_page_850();
      if (size == Capacity) text_is_too_long();
      bytes[size++] = static_cast<std::uint8_t>(code);
    }
    if (decoder.in_sequence()) text_is_not_valid_utf8();
  }
};

}  // namespace console::cp850
