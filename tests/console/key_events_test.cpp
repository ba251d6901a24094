// Key events of the Windows console, as its input records give them, into PC key codes.
#include "console/key_events.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/case_name.h"

namespace console {
namespace {

using namespace key_state;
using Codes = std::vector<int>;

// Both bits are needed: right Alt alone counts as plain Alt, so scan 50 with it gives 0, 50, while
// this pair lets the layout's character through.
constexpr std::uint32_t kAltGr = kRightAlt | kLeftCtrl;  // as Windows reports AltGr

// One row of the table: an event and the codes it must leave, in the order they are popped. An
// extended key takes two codes, 0 and then its own; an empty list means the event makes no key.
struct EventCase {
  const char* name;
  KeyEvent event;
  Codes codes;
};
// googletest finds this by argument-dependent lookup; without it a failing case would be shown as
// the raw bytes of the struct.
void PrintTo(const EventCase& c, std::ostream* out) { *out << c.name; }

// A single press whose third field is 0, so these cases depend on scan code, character and
// modifiers alone. A character of 0 means the key typed none. Repeats and releases are written out
// in full in the table.
KeyEvent key(std::uint16_t scan, char16_t c, std::uint32_t modifiers = 0) {
  return {true, 1, 0, scan, c, modifiers};
}

// Alt with the digit row gives the scan code plus 118: scan 2 gives 120, scan 13 gives 131. Alt
// with a letter gives the scan code itself. kEnhanced tells a grey key from its keypad twin: with
// Alt, grey Home gives 151, but a keypad digit gives nothing.
const EventCase kCases[] = {
    {"letter", key(30, u'a'), {'a'}},
    {"accented_letter_of_the_layout", key(39, u'ñ'), {164}},
    {"enter", key(28, u'\r'), {13}},
    {"escape", key(1, 0x1B), {27}},
    {"backspace", key(14, u'\b'), {8}},
    {"ctrl_backspace", key(14, 0x7F, kLeftCtrl), {127}},
    {"ctrl_c_is_a_key", key(46, 3, kLeftCtrl), {3}},
    {"ctrl_z", key(44, 26, kRightCtrl), {26}},
    {"tab", key(15, u'\t'), {9}},
    {"shift_tab", key(15, u'\t', kShift), {0, 15}},
    {"f1", key(59, 0), {0, 59}},
    {"shift_f1", key(59, 0, kShift), {0, 84}},
    {"ctrl_f10", key(68, 0, kLeftCtrl), {0, 103}},
    {"alt_f1", key(59, 0, kLeftAlt), {0, 104}},
    {"f12_with_ctrl_and_alt_is_alt", key(88, 0, kLeftAlt | kLeftCtrl), {0, 140}},
    {"grey_up", key(72, 0, kEnhanced), {0, 72}},
    {"ctrl_grey_up", key(72, 0, kEnhanced | kRightCtrl), {0, 141}},
    {"alt_grey_home", key(71, 0, kEnhanced | kLeftAlt), {0, 151}},
    {"ctrl_end", key(79, 0, kEnhanced | kLeftCtrl), {0, 117}},
    {"shift_grey_delete_is_delete", key(83, 0, kEnhanced | kShift), {0, 83}},
    {"keypad_home_without_num_lock", key(71, 0), {0, 71}},
    {"keypad_seven_with_num_lock", key(71, u'7'), {'7'}},
    {"alt_with_a_keypad_digit_makes_no_key", key(79, 0, kLeftAlt), {}},
    {"alt_n", key(49, u'n', kLeftAlt), {0, 49}},
    {"alt_shift_q", key(16, u'Q', kLeftAlt | kShift), {0, 16}},
    {"right_alt_without_ctrl_is_alt", key(50, u'm', kRightAlt), {0, 50}},
    {"alt_1", key(2, u'1', kLeftAlt), {0, 120}},
    {"alt_0", key(11, u'0', kLeftAlt), {0, 129}},
    // Alt's codes go by the key's position: on a Spanish keyboard ' sits where the US
    // layout has -, and ¡ where it has =.
    {"alt_apostrophe_of_spanish_layout", key(12, u'\'', kLeftAlt), {0, 130}},
    {"alt_inverted_exclamation_of_spanish_layout", key(13, u'¡', kLeftAlt), {0, 131}},
    {"alt_comma_by_its_place", key(51, u',', kLeftAlt), {0, 51}},
    {"alt_minus_of_spanish_layout_by_its_place", key(53, u'-', kLeftAlt), {0, 53}},
    {"alt_with_a_key_the_pc_gives_no_code", key(28, u'\r', kLeftAlt), {}},
    {"altgr_2_is_at_sign", key(3, u'@', kAltGr), {'@'}},
    {"altgr_backslash", key(41, u'\\', kAltGr), {'\\'}},
    {"altgr_without_a_character", key(30, 0, kAltGr), {}},
    {"altgr_character_outside_code_page_850", key(18, u'€', kAltGr), {}},
    {"typed_glyph_on_a_control_code", key(0, u'♥'), {3 | kTypedGlyph}},
    {"shift_alone", key(42, 0, kShift), {}},
    {"alt_alone", key(56, 0, kLeftAlt), {}},
    {"ctrl_alone_with_alt_held", key(29, 0, kLeftAlt | kLeftCtrl), {}},
    {"repeated_key", {true, 3, 0, 30, u'x', 0}, {'x', 'x', 'x'}},
    {"released_key", {false, 1, 0x41, 30, u'a', 0}, {}},
    // Alt's release brings the character made with the keypad's digits.
    {"alt_release_with_its_character", {false, 1, 0x12, 56, u'é', 0}, {130}},
};

class KeyEventCase : public ::testing::TestWithParam<EventCase> {};

TEST_P(KeyEventCase, GivesThePcCodes) {
  // A new queue for each case, so the codes drained below come from this event alone.
  KeyQueue queue;
  translate_key_event(GetParam().event, queue);
  Codes codes;
  while (!queue.empty()) codes.push_back(queue.pop());
  EXPECT_EQ(codes, GetParam().codes);
}

// The prefix is empty; googletest needs the generated names to be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(, KeyEventCase, ::testing::ValuesIn(kCases), pty_testing::case_name);

// A repeat count larger than the queue fills it and drops the rest, two-code keys whole.
TEST(KeyEvents, ARepeatBeyondTheQueueKeepsWholeKeys) {
  KeyQueue queue;
  // 65535 repeats of a two-code key ask for 131070 codes.
  translate_key_event({true, 65535, 0, 72, 0, kEnhanced}, queue);
  // Exactly full with whole pairs only, so this holds only while the capacity is even.
  EXPECT_EQ(queue.size(), KeyQueue::kCapacity);
  EXPECT_EQ(queue.pop(), 0);
  EXPECT_EQ(queue.pop(), 72);
}

}  // namespace
}  // namespace console
