// The answer filter in front of the key decoder, fed whatever a terminal (answers whole,
// cut, endless, malformed) and a user at the keyboard can send, with pauses between.
//
// Input: bytes from the terminal, except that 0xFF introduces a pause: 0xFF then t is t
// milliseconds of silence (0xFF 0xFF is the byte 0xFF itself).
//
// What must hold, for any input:
// - a key without a character code comes as both its codes: no answer cuts a key in two;
// - bytes without an Esc are keys exactly as the decoder alone makes them;
// - after a silence as long as the Esc timeout nothing is held, and then CAN (which ends
//   any answer in progress) followed by an answer and a typed letter gives the answer to
//   the filter and the letter, and only the letter (and CAN itself), to the program: no
//   junk can leave the filter stuck.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "console/terminal_answers.h"

namespace {

using console::AnswerFilter;
using console::Key;
using console::KeyDecoder;
using console::KeyQueue;

void check(bool condition) {
  if (!condition) std::abort();
}

std::vector<Key> take_all(KeyQueue& queue) {
  std::vector<Key> keys;
  while (!queue.empty()) {
    keys.push_back(queue.pop());
    if (keys.back() == 0) {
      check(!queue.empty());
      keys.push_back(queue.pop());
      check(keys.back() != 0);
    }
  }
  return keys;
}

// The filter and the decoder, or the decoder alone; the queue read at each pause.
struct Reader {
  bool filtered = true;
  AnswerFilter filter;
  KeyDecoder decoder;
  KeyQueue queue;
  std::vector<Key> keys;

  void feed(std::uint8_t byte) {
    if (filtered) {
      filter.feed(byte, decoder, queue);
    } else {
      decoder.feed(byte, queue);
    }
  }
  void pause(std::chrono::milliseconds idle) {
    if (filtered && idle >= KeyDecoder::kEscTimeout) filter.release(decoder, queue);
    decoder.elapse(idle, queue);
    const std::vector<Key> taken = take_all(queue);
    keys.insert(keys.end(), taken.begin(), taken.end());
  }
};

void still_answers_and_keys(const Reader& reader) {
  check(!reader.filter.holding() && !reader.decoder.pending());
  Reader probe = reader;
  probe.keys.clear();
  for (const char c : std::string_view("\x18\x1b[?64;1;2c"
                                       "a"))
    probe.feed(static_cast<std::uint8_t>(c));
  probe.pause(std::chrono::milliseconds{0});
  check(probe.filter.answers().primary);
  check(!probe.keys.empty() && probe.keys.back() == 'a');
  for (std::size_t i = 0; i + 1 < probe.keys.size(); ++i) check(probe.keys[i] == 0x18);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader reader;
  Reader alone;
  alone.filtered = false;
  bool has_escape = false;
  for (std::size_t i = 0; i < size; ++i) {
    const std::uint8_t byte = data[i];
    if (byte == 0xFF && i + 1 < size && data[i + 1] != 0xFF) {
      const std::chrono::milliseconds idle{data[++i]};
      reader.pause(idle);
      alone.pause(idle);
      continue;
    }
    if (byte == 0xFF) ++i;
    has_escape = has_escape || byte == 0x1B;
    reader.feed(byte);
    alone.feed(byte);
  }
  reader.pause(KeyDecoder::kEscTimeout);
  alone.pause(KeyDecoder::kEscTimeout);
  if (!has_escape) check(reader.keys == alone.keys);
  still_answers_and_keys(reader);
  return 0;
}
