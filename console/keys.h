// Terminal bytes -> PC key codes. Pure: fed bytes and idle time, it emits the codes that
// getch hands out (0-255; a key without a character code gives 0, then its scan code).
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "console/cp850.h"
#include "console/key_layout.h"

namespace console {

// A decoded key: its code (0-255, what getch returns) in the low byte, and kTypedGlyph
// when it is a character typed as UTF-8 whose code page 850 code falls on a control code
// (♥ is 3, → is 26, ♪ is 13): the line input takes it as a character, never as Ctrl-C,
// Ctrl-Z or Enter.
using Key = std::uint16_t;
inline constexpr Key kTypedGlyph = 0x100;
constexpr std::uint8_t code_of(Key key) { return static_cast<std::uint8_t>(key & 0xFF); }

// The keys decoded but not yet read. Fixed size: the console allocates nothing.
class KeyQueue {
 public:
  static constexpr std::size_t kCapacity = 256;

  bool empty() const { return count_ == 0; }
  std::size_t size() const { return count_; }
  std::size_t room() const { return kCapacity - count_; }
  // A full queue drops the code: keys typed that far ahead are lost, never corrupted.
  void push(Key key);
  // Both codes of a two-code key, or neither.
  void push_pair(std::uint8_t first, std::uint8_t second);
  Key pop();  // requires !empty()

 private:
  std::array<Key, kCapacity> codes_{};
  std::size_t head_ = 0;
  std::size_t count_ = 0;
};

// How typed characters come from the terminal: UTF-8, or one byte each in the locale's
// character set, where `codes` says what each byte from 0x80 up stands for as a code page
// 850 code (-1: nothing).
using TypedCodes = std::array<std::int16_t, 128>;
struct TypedCharset {
  bool utf8 = true;
  TypedCodes codes{};
};

class KeyDecoder {
 public:
  // How long a lone Esc waits for the rest of a sequence before it counts as Esc.
  static constexpr std::chrono::milliseconds kEscTimeout{50};

  // Feeds one byte from the terminal; appends to out the codes of any key it completes.
  void feed(std::uint8_t byte, KeyQueue& out);
  // No byte has come for `idle` since the last one. Once idle reaches kEscTimeout, a lone
  // Esc becomes 27 and any other unfinished sequence is dropped.
  void elapse(std::chrono::milliseconds idle, KeyQueue& out);
  // True while a started sequence waits for more bytes.
  bool pending() const;
  // How typed characters come (UTF-8 until told otherwise).
  void use_charset(const TypedCharset& charset);
  // Where the user's keyboard has its keys, for Alt with a character (US until told).
  void use_layout(KeyLayout layout) { layout_ = layout; }

 private:
  // Where the decoder stands in the grammar of what terminals send.
  enum class State : std::uint8_t {
    ground,          // between keys
    escape,          // after Esc
    csi,             // after Esc [ (parameters, then a final byte)
    ss3,             // after Esc O (the same grammar)
    linux_function,  // after Esc [ [ (one final byte)
    utf8,            // inside a multi-byte character
  };

  void start(std::uint8_t byte, KeyQueue& out);
  void after_escape(std::uint8_t byte, KeyQueue& out);
  void in_sequence(std::uint8_t byte, KeyQueue& out);
  void after_linux_bracket(std::uint8_t byte, KeyQueue& out);
  void in_utf8(std::uint8_t byte, KeyQueue& out);
  void typed_character(char32_t c, KeyQueue& out);
  void alt_key(char32_t c, KeyQueue& out);
  void release_escape(KeyQueue& out);
  void begin_sequence(State state);
  void finish_sequence(std::uint8_t final_byte, KeyQueue& out);

  State state_ = State::ground;
  // The first two numeric parameters of a sequence (0 when absent), saturated so that a
  // sequence of any length fits; extra parameters only mark the sequence unknown.
  std::array<std::uint16_t, 2> params_{};
  std::uint8_t param_index_ = 0;   // saturates at params_.size()
  bool sequence_started_ = false;  // a byte has come after the introducer
  bool unknown_ = false;           // a private marker, an intermediate or a third parameter
  cp850::Utf8Decoder utf8_;
  TypedCharset typed_;
  KeyLayout layout_ = KeyLayout::us;
  bool escaped_ = false;  // the character being read came right after an Esc
};

}  // namespace console
