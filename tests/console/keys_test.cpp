// The key decoder, fed bytes and idle time without a terminal.
#include "console/keys.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace console {
namespace {

using std::chrono::milliseconds;
using Codes = std::vector<int>;

constexpr milliseconds kJustBefore = KeyDecoder::kEscTimeout - milliseconds{1};

Codes drain(KeyQueue& queue) {
  Codes codes;
  while (!queue.empty()) codes.push_back(queue.pop());
  return codes;
}

// Shows the bytes of a failing case with the escapes spelled out.
std::string shown(const std::string& bytes) {
  std::string text;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == 0x1B) {
      text += "ESC ";
    } else if (byte < 0x20 || byte >= 0x7F) {
      text += "\\x" + std::to_string(byte) + " ";
    } else {
      text += std::string(1, c) + " ";
    }
  }
  return text;
}

// Feeds the bytes, with `pause` of silence after each one.
Codes decode(KeyDecoder& decoder, const std::string& bytes, milliseconds pause = {}) {
  KeyQueue queue;
  for (const char c : bytes) {
    decoder.feed(static_cast<std::uint8_t>(c), queue);
    if (pause.count() != 0) decoder.elapse(pause, queue);
  }
  return drain(queue);
}

struct Case {
  std::string bytes;
  Codes codes;
};

const std::string kLongParameters = std::string(1000, '1') + std::string(500, ';');

// Complete input: each case leaves nothing pending.
const Case kCases[] = {
    // Plain bytes give themselves; Backspace is 8 both ways; Ctrl+@ is 0 then 3.
    {"aZ1 ~", {'a', 'Z', '1', ' ', '~'}},
    {"\x03\x1a\r\t\n", {3, 26, 13, 9, 10}},
    {"\x7f\x08", {8, 8}},
    {std::string(1, '\0'), {0, 3}},
    // F1-F4: SS3, xterm CSI 1;m with each modifier, VT220 / rxvt, Linux console.
    {"\x1bOP\x1bOQ\x1bOR\x1bOS", {0, 59, 0, 60, 0, 61, 0, 62}},
    {"\x1b[1;2P\x1b[1;5Q\x1b[1;3R\x1b[1;6S", {0, 84, 0, 95, 0, 106, 0, 97}},
    {"\x1b[11~\x1b[12~\x1b[13~\x1b[14~", {0, 59, 0, 60, 0, 61, 0, 62}},
    {"\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E", {0, 59, 0, 60, 0, 61, 0, 62, 0, 63}},
    // F5-F12, plain and with Shift, Ctrl, Alt (Ctrl+Alt and Meta count as Alt).
    {"\x1b[15~\x1b[17~\x1b[18~\x1b[19~", {0, 63, 0, 64, 0, 65, 0, 66}},
    {"\x1b[20~\x1b[21~\x1b[23~\x1b[24~", {0, 67, 0, 68, 0, 133, 0, 134}},
    {"\x1b[15;2~\x1b[21;5~\x1b[23;3~\x1b[24;2~", {0, 88, 0, 103, 0, 139, 0, 136}},
    {"\x1b[24;5~\x1b[17;7~\x1b[18;9~", {0, 138, 0, 109, 0, 110}},
    // rxvt's modifier finals on the numbered keys: $ Shift, ^ Ctrl, @ Ctrl+Shift.
    {"\x1b[11$\x1b[21^\x1b[3^\x1b[2@", {0, 84, 0, 103, 0, 147, 0, 146}},
    // Arrows: CSI and SS3; Shift has no code of its own; Ctrl and Alt do.
    {"\x1b[A\x1b[B\x1b[C\x1b[D", {0, 72, 0, 80, 0, 77, 0, 75}},
    {"\x1bOA\x1bOB\x1bOC\x1bOD", {0, 72, 0, 80, 0, 77, 0, 75}},
    {"\x1b[1;2A\x1b[1;5A\x1b[1;5B\x1b[1;5C\x1b[1;5D", {0, 72, 0, 141, 0, 145, 0, 116, 0, 115}},
    {"\x1b[1;3A\x1b[1;3B\x1b[1;3C\x1b[1;3D", {0, 152, 0, 160, 0, 157, 0, 155}},
    {"\x1b[a\x1bOa\x1bOd", {0, 72, 0, 141, 0, 115}},
    // Home and End in all their forms; the editing keys; Shift+Tab.
    {"\x1b[H\x1bOH\x1b[1~\x1b[7~", {0, 71, 0, 71, 0, 71, 0, 71}},
    {"\x1b[F\x1bOF\x1b[4~\x1b[8~", {0, 79, 0, 79, 0, 79, 0, 79}},
    {"\x1b[1;5H\x1b[1;5F\x1b[1;3H\x1b[1;3F", {0, 119, 0, 117, 0, 151, 0, 159}},
    {"\x1b[2~\x1b[3~\x1b[5~\x1b[6~", {0, 82, 0, 83, 0, 73, 0, 81}},
    {"\x1b[2;5~\x1b[3;5~\x1b[5;5~\x1b[6;5~", {0, 146, 0, 147, 0, 132, 0, 118}},
    {"\x1b[2;3~\x1b[3;3~\x1b[5;3~\x1b[6;3~\x1b[3;2~", {0, 162, 0, 163, 0, 153, 0, 161, 0, 83}},
    {"\x1b[Z", {0, 15}},
    // Alt: Esc then a letter of either case, a digit, - or =.
    {"\x1bq\x1bP\x1b"
     "a\x1bL\x1bz\x1bM\x1bn",
     {0, 16, 0, 25, 0, 30, 0, 38, 0, 44, 0, 50, 0, 49}},
    {"\x1b"
     "1\x1b"
     "9\x1b"
     "0\x1b-\x1b=",
     {0, 120, 0, 128, 0, 129, 0, 130, 0, 131}},
    // Esc Esc: a plain Esc, then a fresh start; Esc before a control byte is a plain Esc.
    {"\x1b\x1b[A", {27, 0, 72}},
    {"\x1b\r", {27, 13}},
    // UTF-8 to code page 850; a character it lacks gives nothing.
    {"\xc3\xb1\xc3\x93\xc2\xb7\xe2\x95\x90", {164, 224, 250, 205}},
    // A typed glyph whose code falls on a control code is marked as a character:
    // ♥ (3), → (26), ♪ (13), ← (27), ⌂ (127), ☺ (1); the control bytes themselves are not.
    {"\xe2\x99\xa5\xe2\x86\x92\xe2\x99\xaa\xe2\x86\x90\xe2\x8c\x82\xe2\x98\xba",
     {kTypedGlyph | 3, kTypedGlyph | 26, kTypedGlyph | 13, kTypedGlyph | 27, kTypedGlyph | 127,
      kTypedGlyph | 1}},
    {"\xe2\x82\xac"
     "a",
     {'a'}},
    // Invalid UTF-8 is dropped; the byte that broke it counts.
    {"\xc3"
     "A\xe2\x95\x1b[B",
     {'A', 0, 80}},
    {"\x80\xff\xc0\xaf\xed\xa0\x80\xf0\x82\x82\xac"
     "b",
     {'b'}},
    // Unknown sequences are swallowed whole; a control byte breaks one off and counts.
    {"\x1b[99~\x1b[1;5X\x1b[?1;2c\x1b[2 q\x1b[1;2;3A\x1b[1;99A\x1bOx\x1b[[Z"
     "c",
     {'c'}},
    {"\x1b[5:3~:\x1b[I\x1b[O"
     "d",
     {':', 'd'}},
    {"\x1b[65539~\x1b[" + kLongParameters + "~e", {'e'}},
    {"\x1b[1;5\x03\x1b[[\r\x1bO\x1b[A", {3, 13, 0, 72}},
};

TEST(KeyDecoder, DecodesEachFamilyOfKeys) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(shown(c.bytes));
    KeyDecoder decoder;
    EXPECT_EQ(decode(decoder, c.bytes), c.codes);
    EXPECT_FALSE(decoder.pending());
  }
}

// In a single-byte character set other than UTF-8 each byte from 0x80 up is a character of
// that set, and escape sequences still decode around it.
TEST(KeyDecoder, TypedCharactersComeInTheLocalesOwnSet) {
  TypedCharset latin1{.utf8 = false};
  latin1.codes.fill(-1);
  latin1.codes[0xF1 - 0x80] = 164;  // ñ
  latin1.codes[0xD3 - 0x80] = 224;  // Ó
  KeyDecoder decoder;
  decoder.use_charset(latin1);
  EXPECT_EQ(decode(decoder,
                   "\xf1\xd3\x1b[A\x85\xc3\xb1"
                   "a"),
            (Codes{164, 224, 0, 72, 'a'}))
      << "a byte the set does not have, and UTF-8, are nothing";
  EXPECT_FALSE(decoder.pending());
  decoder.use_layout(KeyLayout::spanish);
  EXPECT_EQ(decode(decoder,
                   "\x1b\xf1\x1b\x85"
                   "a"),
            (Codes{0, 39, 27, 'a'}))
      << "Alt+ñ in the set; Esc then a byte it does not have is the Esc alone";
}

TEST(KeyDecoder, SequencesSplitAcrossFeedsWithPausesUnderTheTimeoutDecodeTheSame) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(shown(c.bytes));
    KeyDecoder decoder;
    EXPECT_EQ(decode(decoder, c.bytes, kJustBefore), c.codes);
  }
}

// Unfinished input: nothing until the timeout, then a lone Esc is 27 (Esc O Alt+O, Esc [
// Alt+[)
// and anything else is dropped; the next bytes start afresh.
TEST(KeyDecoder, EscTimeoutOnBothSides) {
  const struct {
    std::string bytes;
    Codes before, after;
  } cases[] = {
      {"\x1b", {}, {27}},     {"x\x1b", {'x'}, {27}}, {"\x1b\x1b", {27}, {27}},
      {"\x1bO", {}, {0, 24}}, {"\x1b[", {}, {0, 26}}, {"\x1b[1;5", {}, {}},
      {"\x1b[[", {}, {}},     {"\x1bO1", {}, {}},     {"\xe2\x95", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(shown(c.bytes));
    KeyDecoder decoder;
    KeyQueue queue;
    EXPECT_EQ(decode(decoder, c.bytes), c.before);
    decoder.elapse(kJustBefore, queue);
    EXPECT_TRUE(queue.empty());
    EXPECT_TRUE(decoder.pending());
    decoder.elapse(KeyDecoder::kEscTimeout, queue);
    EXPECT_EQ(drain(queue), c.after);
    EXPECT_FALSE(decoder.pending());
    EXPECT_EQ(decode(decoder, "A\xc3\xb1"), (Codes{'A', 164}));
  }
}

// Alt+key comes as Esc then the key's character: the PC's code is that of the key's place
// on the user's keyboard. Esc then a character whose key has no Alt code is two keys.
TEST(KeyDecoder, AltWithACharacterGivesTheCodeOfItsKeyOnTheLayout) {
  const struct {
    KeyLayout layout;
    std::string bytes;
    Codes codes;
  } cases[] = {
      {KeyLayout::us,
       "\x1b,\x1b.\x1b/\x1b-\x1b=\x1b'",
       {0, 51, 0, 52, 0, 53, 0, 130, 0, 131, 0, 40}},
      {KeyLayout::us, "\x1b!\x1b@\x1b;\x1b`\x1b\\", {0, 120, 0, 121, 0, 39, 0, 41, 0, 43}},
      {KeyLayout::spanish,
       "\x1b,\x1b.\x1b-\x1b'\x1b_\x1b;",
       {0, 51, 0, 52, 0, 53, 0, 130, 0, 53, 0, 51}},
      {KeyLayout::spanish,
       "\x1b\xc3\xb1\x1b\xc3\x91\x1b\xc2\xa1\x1b\xc3\xa7\x1b+\x1b/",
       {0, 39, 0, 39, 0, 131, 0, 43, 0, 27, 0, 126}},
      // Letters and digits stand where the PC's names put them on either layout.
      {KeyLayout::spanish,
       "\x1bn\x1bM\x1b"
       "1",
       {0, 49, 0, 50, 0, 120}},
      // No Alt code: the Esc, then the key, whatever the key is.
      {KeyLayout::us, "\x1b \x1b\xc3\xb1", {27, ' ', 27, 164}},
      {KeyLayout::spanish, "\x1b@\x1b<\x1b\xe2\x99\xa5", {27, '@', 27, '<', 27, kTypedGlyph | 3}},
      // A character the code page lacks, or one cut short: the Esc still counts.
      {KeyLayout::spanish,
       "\x1b\xe2\x82\xac\x1b\xc3"
       "A",
       {27, 27, 'A'}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(shown(c.bytes));
    KeyDecoder decoder;
    decoder.use_layout(c.layout);
    EXPECT_EQ(decode(decoder, c.bytes), c.codes);
    EXPECT_FALSE(decoder.pending());
  }
}

// A silence after Esc and the first byte of a character: the Esc, the rest dropped.
TEST(KeyDecoder, EscThenACharacterCutShortBySilence) {
  KeyDecoder decoder;
  KeyQueue queue;
  EXPECT_EQ(decode(decoder, "\x1b\xe2\x95"), Codes{});
  decoder.elapse(KeyDecoder::kEscTimeout, queue);
  EXPECT_EQ(drain(queue), Codes{27});
  EXPECT_EQ(decode(decoder, "\xc3\xb1"), Codes{164});
}

TEST(KeyLayout, ChosenByTheLocalesLanguageOrTerritory) {
  const struct {
    const char* locale;
    KeyLayout layout;
  } cases[] = {
      {"es_ES.UTF-8", KeyLayout::spanish},
      {"es_MX", KeyLayout::spanish},
      {"es", KeyLayout::spanish},
      {"ca_ES@euro", KeyLayout::spanish},
      {"gl_ES.ISO-8859-1", KeyLayout::spanish},
      {"en_US.UTF-8", KeyLayout::us},
      {"C.UTF-8", KeyLayout::us},
      {"POSIX", KeyLayout::us},
      {"", KeyLayout::us},
      {nullptr, KeyLayout::us},
      {"est_EE", KeyLayout::us},
      {"de_ESX", KeyLayout::us},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale == nullptr ? "(none)" : c.locale);
    EXPECT_EQ(layout_of_locale(c.locale), c.layout);
  }
}

TEST(KeyDecoder, ElapseWithNothingPendingDoesNothing) {
  KeyDecoder decoder;
  KeyQueue queue;
  decoder.elapse(milliseconds{1000}, queue);
  EXPECT_TRUE(queue.empty());
  EXPECT_FALSE(decoder.pending());
}

TEST(KeyQueue, KeepsOrderAcrossTheEndOfItsBufferAndDropsWhatDoesNotFit) {
  KeyQueue queue;
  for (int i = 0; i < 100; ++i) queue.push(0);
  drain(queue);  // the next codes wrap around the end of the buffer
  for (std::size_t i = 0; i < KeyQueue::kCapacity + 10; ++i) {
    queue.push(static_cast<std::uint8_t>(i));
  }
  ASSERT_EQ(queue.size(), KeyQueue::kCapacity);
  for (std::size_t i = 0; i < KeyQueue::kCapacity; ++i) ASSERT_EQ(queue.pop(), i);
  EXPECT_TRUE(queue.empty());
}

TEST(KeyQueue, AFullQueueDropsAWholeKeyNeverHalfOfOne) {
  KeyDecoder decoder;
  KeyQueue queue;
  for (std::size_t i = 0; i + 1 < KeyQueue::kCapacity; ++i) queue.push('x');
  for (const char c : std::string("\x1b[A\x1bq")) decoder.feed(static_cast<std::uint8_t>(c), queue);
  EXPECT_EQ(queue.room(), 1u);  // neither pair fitted; the decoder went on
  decoder.feed('y', queue);
  EXPECT_EQ(queue.room(), 0u);
  decoder.feed('z', queue);
  Codes codes = drain(queue);
  EXPECT_EQ(codes.size(), KeyQueue::kCapacity);
  EXPECT_EQ(codes.back(), 'y');
  EXPECT_FALSE(decoder.pending());
}

}  // namespace
}  // namespace console
