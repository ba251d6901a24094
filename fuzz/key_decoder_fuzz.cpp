// The key decoder fed whatever a terminal, or a user leaning on the keyboard, can send,
// with pauses of any length between the bytes.
//
// Input: bytes for the decoder, except that 0xFF introduces a pause: 0xFF then t is t
// milliseconds of silence (0xFF 0xFF is the byte 0xFF itself). The queue is read at each
// pause only, so that long bursts fill it and exercise what it drops.
//
// What must hold, for any input:
// - a key without a character code always comes as both its codes, 0 then a scan code
//   that is not 0: getch never hands out half a key;
// - after a silence as long as the Esc timeout nothing is pending, and an ordinary key
//   typed next comes through as itself: no junk can leave the decoder stuck.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "console/keys.h"

namespace {

using console::KeyDecoder;
using console::KeyQueue;

void check(bool condition) {
  if (!condition) std::abort();
}

void take_all(KeyQueue& queue) {
  while (!queue.empty()) {
    if (queue.pop() == 0) {
      check(!queue.empty());
      check(queue.pop() != 0);
    }
  }
}

void pause(KeyDecoder& decoder, KeyQueue& queue, std::chrono::milliseconds idle) {
  decoder.elapse(idle, queue);
  take_all(queue);
  if (idle < KeyDecoder::kEscTimeout) return;
  check(!decoder.pending());
  KeyDecoder probe = decoder;
  KeyQueue typed;
  probe.feed('a', typed);
  check(typed.size() == 1 && typed.pop() == 'a');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  KeyDecoder decoder;
  KeyQueue queue;
  for (std::size_t i = 0; i < size; ++i) {
    const std::uint8_t byte = data[i];
    if (byte == 0xFF && i + 1 < size) {
      ++i;
      if (data[i] != 0xFF) {
        pause(decoder, queue, std::chrono::milliseconds{data[i]});
        continue;
      }
    }
    decoder.feed(byte, queue);
  }
  pause(decoder, queue, KeyDecoder::kEscTimeout);
  return 0;
}
