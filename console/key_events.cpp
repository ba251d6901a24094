// A key event's codes, in the order the PC keyboard decides them: a character typed with
// AltGr or without Alt is that character; Alt with a letter, a digit or a punctuation key
// is the Alt code of the key's position; a function, cursor or editing key is its scan code for the
// strongest modifier; what is left is the control character the layout gives.
#include "console/key_events.h"

#include "console/cp850.h"
#include "console/pc_keys.h"

namespace console {
namespace {

using namespace pc_keys;

constexpr std::uint16_t kAltVirtualKey = 0x12;  // VK_MENU
constexpr std::uint16_t kTabPosition = 15;

// The keys without a character code, by their position.
struct PositionCodes {
  std::uint16_t position;
  ScanCodes codes;
};
constexpr PositionCodes kTwoCodeKeys[] = {
    {59, kF1},   {60, kF2},   {61, kF3},   {62, kF4},   {63, kF5},    {64, kF6},
    {65, kF7},   {66, kF8},   {67, kF9},   {68, kF10},  {87, kF11},   {88, kF12},
    {71, kHome}, {72, kUp},   {73, kPgUp}, {75, kLeft}, {77, kRight}, {79, kEnd},
    {80, kDown}, {81, kPgDn}, {82, kIns},  {83, kDel},
};
constexpr std::uint16_t kFirstKeypadPosition = 71;  // Home, 7 on the numeric keypad
constexpr std::uint16_t kLastKeypadPosition = 83;   // Del, the keypad's point

struct Held {
  bool alt, ctrl, shift;
};

Held held(std::uint32_t modifiers) {
  return {(modifiers & (key_state::kLeftAlt | key_state::kRightAlt)) != 0,
          (modifiers & (key_state::kLeftCtrl | key_state::kRightCtrl)) != 0,
          (modifiers & key_state::kShift) != 0};
}

// The places Alt gives a code with: the digit row (the PC's own 120-131), and the letters
// and punctuation keys (their scan codes), as key_layout.h names them for a terminal.
struct AltPlaces {
  std::uint16_t first, last;
  int code_offset;
};
constexpr AltPlaces kAltPlaces[] = {{2, 13, 118}, {16, 27, 0}, {30, 41, 0}, {43, 53, 0}};

// Alt with the key at `position`: its code, or 0 when the PC gives none.
std::uint8_t alt_code(std::uint16_t position) {
  for (const AltPlaces& places : kAltPlaces) {
    if (position >= places.first && position <= places.last) {
      return static_cast<std::uint8_t>(position + places.code_offset);
    }
  }
  return 0;
}

const ScanCodes* two_code_key(std::uint16_t position) {
  for (const PositionCodes& key : kTwoCodeKeys) {
    if (key.position == position) return &key.codes;
  }
  return nullptr;
}

// A character the layout gave, as the keyboard decoder takes a typed one: a glyph whose
// code falls on a control code stays a character.
void typed_character(char16_t c, KeyQueue& out) {
  const int code = cp850::from_unicode(c);
  if (code < 0) return;
  const bool on_a_control_code = code < 0x20 || code == 0x7F;
  out.push(static_cast<Key>(on_a_control_code ? code | kTypedGlyph : code));
}

bool is_control(char16_t c) { return c < 0x20 || c == 0x7F; }

void translate_once(const KeyEvent& event, KeyQueue& out) {
  const Held h = held(event.modifiers);
  const bool alt_gr = h.alt && h.ctrl;
  const char16_t c = event.character;
  if (c != 0 && !is_control(c) && (!h.alt || alt_gr)) return typed_character(c, out);
  if (h.alt && !h.ctrl) {
    if (const std::uint8_t code = alt_code(event.scan_code)) return out.push_pair(0, code);
  }
  if (event.scan_code == kTabPosition && h.shift && !h.alt && !h.ctrl) {
    return out.push_pair(0, kShiftTab.shift);
  }
  if (const ScanCodes* codes = two_code_key(event.scan_code)) {
    // Alt with the keypad's digits makes a character of their number, which comes with
    // Alt's release: they are no keys of their own.
    const bool keypad = event.scan_code >= kFirstKeypadPosition &&
                        event.scan_code <= kLastKeypadPosition &&
                        (event.modifiers & key_state::kEnhanced) == 0;
    if (h.alt && keypad) return;
    return out.push_pair(0, codes->with(h.alt, h.ctrl, h.shift));
  }
  if (c != 0 && is_control(c) && !h.alt) out.push(static_cast<Key>(c));
}

}  // namespace

void translate_key_event(const KeyEvent& event, KeyQueue& out) {
  if (!event.down) {
    // The character made with Alt and the keypad's digits.
    if (event.virtual_key == kAltVirtualKey && event.character != 0) {
      typed_character(event.character, out);
    }
    return;
  }
  const int repeat = event.repeat == 0 ? 1 : event.repeat;
  for (int i = 0; i < repeat && out.room() > 0; ++i) translate_once(event, out);
}

}  // namespace console
