// Terminal bytes -> PC key codes. A byte-at-a-time state machine follows the grammar of
// escape sequences (so it always knows where a sequence ends, known or not); one table
// says what each complete sequence means.
#include "console/keys.h"

#include <algorithm>
#include <string_view>

#include "console/pc_keys.h"

namespace console {

// ---------------------------------------------------------------- the queue

void KeyQueue::push(Key key) {
  if (count_ == kCapacity) return;
  codes_[(head_ + count_) % kCapacity] = key;
  ++count_;
}

void KeyQueue::push_pair(std::uint8_t first, std::uint8_t second) {
  if (room() < 2) return;
  push(first);
  push(second);
}

Key KeyQueue::pop() {
  const Key key = codes_[head_];
  head_ = (head_ + 1) % kCapacity;
  --count_;
  return key;
}

// ---------------------------------------------------------------- the tables

namespace {

constexpr std::uint8_t kEsc = 0x1B;
constexpr std::uint8_t kBackspace = 8;

using namespace pc_keys;

// rxvt's Ctrl+arrows come as their own sequences: Ctrl is already in the key.
constexpr ScanCodes kCtrlUp{141, 141, 141, 152}, kCtrlDown{145, 145, 145, 160},
    kCtrlRight{116, 116, 116, 157}, kCtrlLeft{115, 115, 115, 155};

enum class Form : std::uint8_t { csi, ss3, linux_console };

// A complete sequence: its introducer, its number (only for the `~` forms; the others
// take none or 1) and its final byte.
struct Sequence {
  Form form;
  std::uint8_t number;
  char final_byte;
  ScanCodes codes;
};

// Every key sequence the decoder knows. A modifier comes as a second parameter
// (1 + Shift + 2*Alt + 4*Ctrl, xterm) or, on the `~` forms, as rxvt's final $ ^ @.
constexpr Sequence kSequences[] = {
    // F1-F4: SS3 plain, CSI 1;m when modified, VT220/rxvt 11~-14~, Linux [[A-[[D.
    {Form::ss3, 0, 'P', kF1},
    {Form::csi, 0, 'P', kF1},
    {Form::csi, 11, '~', kF1},
    {Form::ss3, 0, 'Q', kF2},
    {Form::csi, 0, 'Q', kF2},
    {Form::csi, 12, '~', kF2},
    {Form::ss3, 0, 'R', kF3},
    {Form::csi, 0, 'R', kF3},
    {Form::csi, 13, '~', kF3},
    {Form::ss3, 0, 'S', kF4},
    {Form::csi, 0, 'S', kF4},
    {Form::csi, 14, '~', kF4},
    {Form::linux_console, 0, 'A', kF1},
    {Form::linux_console, 0, 'B', kF2},
    {Form::linux_console, 0, 'C', kF3},
    {Form::linux_console, 0, 'D', kF4},
    {Form::linux_console, 0, 'E', kF5},
    // F5-F12.
    {Form::csi, 15, '~', kF5},
    {Form::csi, 17, '~', kF6},
    {Form::csi, 18, '~', kF7},
    {Form::csi, 19, '~', kF8},
    {Form::csi, 20, '~', kF9},
    {Form::csi, 21, '~', kF10},
    {Form::csi, 23, '~', kF11},
    {Form::csi, 24, '~', kF12},
    // Cursor keys, normal and application mode; rxvt's Shift (CSI a-d) and Ctrl (SS3 a-d).
    {Form::csi, 0, 'A', kUp},
    {Form::csi, 0, 'B', kDown},
    {Form::csi, 0, 'C', kRight},
    {Form::csi, 0, 'D', kLeft},
    {Form::ss3, 0, 'A', kUp},
    {Form::ss3, 0, 'B', kDown},
    {Form::ss3, 0, 'C', kRight},
    {Form::ss3, 0, 'D', kLeft},
    {Form::csi, 0, 'a', kUp},
    {Form::csi, 0, 'b', kDown},
    {Form::csi, 0, 'c', kRight},
    {Form::csi, 0, 'd', kLeft},
    {Form::ss3, 0, 'a', kCtrlUp},
    {Form::ss3, 0, 'b', kCtrlDown},
    {Form::ss3, 0, 'c', kCtrlRight},
    {Form::ss3, 0, 'd', kCtrlLeft},
    // Home and End: xterm, application mode, VT220 / Linux console, rxvt.
    {Form::csi, 0, 'H', kHome},
    {Form::ss3, 0, 'H', kHome},
    {Form::csi, 1, '~', kHome},
    {Form::csi, 7, '~', kHome},
    {Form::csi, 0, 'F', kEnd},
    {Form::ss3, 0, 'F', kEnd},
    {Form::csi, 4, '~', kEnd},
    {Form::csi, 8, '~', kEnd},
    // The editing keys.
    {Form::csi, 2, '~', kIns},
    {Form::csi, 3, '~', kDel},
    {Form::csi, 5, '~', kPgUp},
    {Form::csi, 6, '~', kPgDn},
    {Form::csi, 0, 'Z', kShiftTab},
};

// The scan code for an xterm modifier parameter, or 0 for a parameter out of range.
// Meta (8) counts as Alt.
std::uint8_t with_modifier(const ScanCodes& codes, unsigned modifier) {
  if (modifier == 0) modifier = 1;
  if (modifier > 16) return 0;
  const unsigned bits = modifier - 1;
  return codes.with((bits & (2 | 8)) != 0, (bits & 4) != 0, (bits & 1) != 0);
}

constexpr bool is_final(std::uint8_t byte) { return byte >= 0x40 && byte <= 0x7E; }
constexpr bool is_printable(std::uint8_t byte) { return byte >= 0x20 && byte <= 0x7E; }

}  // namespace

// ---------------------------------------------------------------- the decoder

void KeyDecoder::feed(std::uint8_t byte, KeyQueue& out) {
  switch (state_) {
    case State::ground:
      return start(byte, out);
    case State::escape:
      return after_escape(byte, out);
    case State::csi:
    case State::ss3:
      return in_sequence(byte, out);
    case State::linux_function:
      return after_linux_bracket(byte, out);
    case State::utf8:
      return in_utf8(byte, out);
  }
}

void KeyDecoder::elapse(std::chrono::milliseconds idle, KeyQueue& out) {
  if (idle < kEscTimeout || state_ == State::ground) return;
  if (state_ == State::escape) out.push(kEsc);
  // Esc [ and Esc O are also Alt+[ and Alt+Shift+O; only the silence tells them from the
  // start of a key's sequence.
  if (state_ == State::csi && !sequence_started_) alt_key('[', out);
  if (state_ == State::ss3 && !sequence_started_) alt_key('O', out);
  release_escape(out);  // Esc, then a character cut short
  utf8_.reset();
  state_ = State::ground;
}

bool KeyDecoder::pending() const { return state_ != State::ground; }

void KeyDecoder::use_charset(const TypedCharset& charset) { typed_ = charset; }

// A byte between keys.
void KeyDecoder::start(std::uint8_t byte, KeyQueue& out) {
  if (byte == kEsc) {
    state_ = State::escape;
  } else if (byte == 0x7F || byte == kBackspace) {
    out.push(kBackspace);
  } else if (byte == 0) {
    out.push_pair(0, 3);  // Ctrl+@ is a key without a character code on the PC
  } else if (byte < 0x80) {
    out.push(byte);
  } else if (!typed_.utf8) {
    if (const int code = typed_.codes[byte - 0x80]; code >= 0) {
      typed_character(cp850::kGlyphs[code], out);
    } else {
      release_escape(out);
    }
  } else if (utf8_.feed(byte).result == cp850::Utf8Step::Result::need_more) {
    state_ = State::utf8;
  } else {
    release_escape(out);  // a stray continuation or a byte no character starts with is dropped
  }
}

void KeyDecoder::after_escape(std::uint8_t byte, KeyQueue& out) {
  if (byte == '[') return begin_sequence(State::csi);
  if (byte == 'O') return begin_sequence(State::ss3);
  state_ = State::ground;
  if (is_printable(byte)) return alt_key(byte, out);
  if (byte >= 0x80) {  // a character beyond ASCII: Alt with it, once it is whole
    escaped_ = true;
    return start(byte, out);
  }
  // Esc, then a control key (another Esc included, which waits).
  out.push(kEsc);
  start(byte, out);
}

// Esc then a character: Alt with its key where the PC has a code for that; otherwise the
// two keys, as two presses would give them.
void KeyDecoder::alt_key(char32_t c, KeyQueue& out) {
  if (const std::uint8_t scan_code = alt_scan_code(layout_, c)) return out.push_pair(0, scan_code);
  out.push(kEsc);
  typed_character(c, out);
}

void KeyDecoder::release_escape(KeyQueue& out) {
  if (escaped_) out.push(kEsc);
  escaped_ = false;
}

void KeyDecoder::begin_sequence(State state) {
  state_ = state;
  params_ = {};
  param_index_ = 0;
  sequence_started_ = false;
  unknown_ = false;
}

// Inside Esc [ or Esc O: parameter bytes, intermediates, then the final byte. A control
// byte or a non-ASCII byte cannot be part of a sequence: the sequence is dropped and the
// byte starts afresh.
void KeyDecoder::in_sequence(std::uint8_t byte, KeyQueue& out) {
  const bool first = !sequence_started_;
  sequence_started_ = true;
  if (byte >= '0' && byte <= '9') {
    if (param_index_ < params_.size()) {
      std::uint16_t& param = params_[param_index_];
      param = static_cast<std::uint16_t>(std::min(param * 10 + (byte - '0'), 9999));
    }
  } else if (byte == ';') {
    if (param_index_ < params_.size()) ++param_index_;
    if (param_index_ == params_.size()) unknown_ = true;
  } else if (byte >= 0x3A && byte <= 0x3F) {
    unknown_ = true;  // a sub-parameter or a private marker: no key
  } else if (byte == '$' && !unknown_ && state_ == State::csi && params_[0] != 0) {
    finish_sequence(byte, out);  // rxvt's Shift form of a `~` key ends in $
  } else if (byte >= 0x20 && byte <= 0x2F) {
    unknown_ = true;  // an intermediate: no key
  } else if (byte == '[' && first && state_ == State::csi) {
    state_ = State::linux_function;
  } else if (is_final(byte)) {
    finish_sequence(byte, out);
  } else {
    state_ = State::ground;
    start(byte, out);
  }
}

void KeyDecoder::after_linux_bracket(std::uint8_t byte, KeyQueue& out) {
  if (is_printable(byte)) return finish_sequence(byte, out);
  state_ = State::ground;
  start(byte, out);
}

void KeyDecoder::finish_sequence(std::uint8_t final_byte, KeyQueue& out) {
  const Form form = state_ == State::csi   ? Form::csi
                    : state_ == State::ss3 ? Form::ss3
                                           : Form::linux_console;
  state_ = State::ground;
  if (unknown_) return;
  const unsigned number = params_[0];
  unsigned modifier = params_[1];
  // rxvt: ~ plain, $ Shift, ^ Ctrl, @ Ctrl+Shift, on the numbered keys.
  if (form == Form::csi && number != 0 && param_index_ == 0) {
    constexpr std::string_view kRxvtFinals = "~$^@";
    constexpr unsigned kRxvtModifiers[] = {1, 2, 5, 6};
    const std::size_t at = kRxvtFinals.find(static_cast<char>(final_byte));
    if (at != std::string_view::npos) {
      modifier = kRxvtModifiers[at];
      final_byte = '~';
    }
  }
  for (const Sequence& sequence : kSequences) {
    if (sequence.form != form || sequence.final_byte != final_byte) continue;
    const bool numbered = sequence.final_byte == '~';
    if (numbered ? number != sequence.number : number > 1) continue;
    if (const std::uint8_t scan_code = with_modifier(sequence.codes, modifier)) {
      out.push_pair(0, scan_code);
    }
    return;
  }
}

void KeyDecoder::in_utf8(std::uint8_t byte, KeyQueue& out) {
  const cp850::Utf8Step step = utf8_.feed(byte);
  if (step.result == cp850::Utf8Step::Result::need_more) return;
  state_ = State::ground;
  if (step.result == cp850::Utf8Step::Result::done) {
    typed_character(step.code_point, out);
    return;
  }
  release_escape(out);
  if ((byte & 0xC0) != 0x80) start(byte, out);  // the byte that broke the character is a key
}

// A character typed as itself, from UTF-8 or the locale's own set.
void KeyDecoder::typed_character(char32_t c, KeyQueue& out) {
  if (escaped_) {
    escaped_ = false;
    return alt_key(c, out);
  }
  const int code = cp850::from_unicode(c);
  if (code < 0) return;
  const bool on_a_control_code = code < 0x20 || code == 0x7F;
  out.push(static_cast<Key>(on_a_control_code ? code | kTypedGlyph : code));
}

}  // namespace console
