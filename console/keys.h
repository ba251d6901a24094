// Terminal bytes -> PC key codes. Pure: fed bytes and idle time, it emits the codes that
// getch hands out (0-255; a key without a character code gives 0, then its scan code).
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace console {

// The key codes decoded but not yet read. Fixed size: the console allocates nothing.
class KeyQueue {
 public:
  static constexpr std::size_t kCapacity = 256;

  bool empty() const { return count_ == 0; }
  std::size_t size() const { return count_; }
  std::size_t room() const { return kCapacity - count_; }
  // A full queue drops the code: keys typed that far ahead are lost, never corrupted.
  void push(std::uint8_t code);
  // Both codes of a two-code key, or neither.
  void push_pair(std::uint8_t first, std::uint8_t second);
  std::uint8_t pop();  // requires !empty()
  void clear() { head_ = count_ = 0; }

 private:
  std::array<std::uint8_t, kCapacity> codes_{};
  std::size_t head_ = 0;
  std::size_t count_ = 0;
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

 private:
  // Filled in by the decoder's implementation.
  enum class State : std::uint8_t { ground, escape, csi, ss3, linux_function, utf8 };
  State state_ = State::ground;
  std::array<std::uint8_t, 16> params_{};
  std::size_t param_length_ = 0;
  bool overlong_ = false;
  std::uint8_t utf8_remaining_ = 0;
  std::uint32_t utf8_value_ = 0;
  std::uint32_t utf8_minimum_ = 0;
};

}  // namespace console
