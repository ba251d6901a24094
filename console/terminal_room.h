// The room of terminal.h's output path, and the one write loop every write goes through.
// POSIX, and async-signal-safe throughout: the ways out use both from signal handlers.
#pragma once

#include <signal.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace console::terminal {

// While one of these lives the given signals wait (inside a handler they wait already).
class SignalsHeld {
 public:
  explicit SignalsHeld(const sigset_t& signals) { sigprocmask(SIG_BLOCK, &signals, &before_); }
  ~SignalsHeld() { sigprocmask(SIG_SETMASK, &before_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t before_;
};

// How long a write may wait for the descriptor to take bytes; -1: without limit.
struct Patience {
  int ms = -1;
};

// The monotonic clock in nanoseconds, read from the C library (safe in a signal handler,
// and no C++ runtime): every deadline of this layer is counted on it.
std::int64_t monotonic_ns();

// Writes all the bytes, retrying after signals: 0, or the error that stopped it. A
// descriptor that does not block and is full is waited for with `let_through` unblocked
// (so that a second signal still ends a way out that waits), as long as `patience` allows;
// then EAGAIN. A wait that hears the descriptor hang up ends with EIO.
int write_all(int fd, const char* data, std::size_t size, const sigset_t& let_through,
              Patience patience = {});

// Output gathered for the terminal. [0, sent) is on the terminal, [sent, committed) whole
// operations not yet written, [committed, gathered) the operation in progress. The rule
// every way out leans on is kept here and nowhere else: a handler writes only [sent,
// committed), and `sent` moves only in write_some, with the handled signals held, so that
// a handler always knows exactly what the terminal has.
class Room {
 public:
  static constexpr std::size_t kSize = 256 * 1024;
  enum class Waiting { never, while_full };

  // The terminal's descriptor (it does not block), and the signals whose handlers write.
  void attach(int fd, const sigset_t& handled);

  // The operation in progress grows; false when the bytes do not fit.
  bool add(const char* data, std::size_t size) {
    if (size > kSize - gathered_) return false;
    copy(bytes_ + gathered_, data, size);
    gathered_ += size;
    return true;
  }
  // The operation in progress is whole: a way out may write it from now on.
  void commit() {
    std::atomic_signal_fence(std::memory_order_release);
    committed_ = static_cast<sig_atomic_t>(gathered_);
    torn_ = 0;
  }
  // Writes the committed bytes; true once they are all on the terminal. Without waiting,
  // it stops where the terminal takes no more; false also when the terminal refuses them.
  bool write_committed(Waiting waiting);
  // Writes what the terminal takes now of the committed bytes: 0 once they are all on the
  // terminal, EAGAIN while it takes no more, or the error that refused them.
  int write_at_once();
  bool all_sent() const { return sent_ == committed_; }
  // What the terminal takes at once of the committed bytes (a way out's write, in raw
  // mode, which the bytes were made for, before the modes change): the rest is lost, and
  // the room is torn.
  void offer_committed();
  // Moves what the terminal does not have yet to the front, with the signals held: the
  // committed bytes not yet written and the operation in progress.
  void compact();
  // Room for `size` more bytes of the operation in progress: writes committed bytes, waiting
  // only until the terminal has taken enough of them to make the room (a quarter of it at
  // least, so that each move of the rest is paid for by as many bytes sent), and compacts.
  // 0 once the bytes fit; ENOSPC when they cannot fit beside the operation in progress
  // (then every committed byte is written and compacted away first); or the error that
  // refused them.
  int make_room(std::size_t size);
  // The write of a running program: waits until the terminal has every byte that was
  // committed at the previous keep_up (so that what it shows lags the program by one call
  // at most, and a long computation's progress still shows), then writes what it takes at
  // once of the rest. While the rest waits, the program goes on drawing beside the
  // terminal's work. 0, or the error that refused the bytes.
  int keep_up();
  // The last write found the terminal full with committed bytes still to go: a commit
  // then offers it what it takes at once, so that it has work while the program draws.
  bool behind() const { return behind_ != 0; }
  // An operation larger than the room, once every committed byte is written and
  // compacted away: it goes to the terminal unfinished, what it has gathered and then
  // `data` (kept here instead when it fits), and the room is torn. 0, or the error that
  // stopped it.
  int send_unfinished(const char* data, std::size_t size);
  // Part of an operation whose end is not committed has gone to the terminal: whatever
  // escape sequence the terminal is in must be cancelled (CAN) before the next bytes.
  bool torn() const { return torn_ != 0; }

 private:
  // Most gatherings are an escape sequence or two: copied as two words that overlap, which
  // costs a few moves where a call of the C library's copy costs its call and its choice.
  static void copy(char* to, const char* from, std::size_t size) {
    if (size >= 8 && size <= 16) return copy_overlapping<8>(to, from, size);
    if (size > 16 && size <= 32) return copy_overlapping<16>(to, from, size);
    std::memcpy(to, from, size);
  }
  template <std::size_t Word>
  static void copy_overlapping(char* to, const char* from, std::size_t size) {
    char head[Word], tail[Word];
    std::memcpy(head, from, Word);
    std::memcpy(tail, from + size - Word, Word);
    std::memcpy(to, head, Word);
    std::memcpy(to + size - Word, tail, Word);
  }

  // One write of committed bytes and its count: 0 when some went, or the error. The caller
  // holds the signals, once for a whole run of writes (the terminal never blocks a write);
  // a wait for room lets them through, with `sent` as the terminal has it.
  int write_some();

  // Waits until [0, position) is on the terminal: 0, or the error.
  int write_through(std::size_t position);

  char bytes_[kSize];
  std::size_t gathered_ = 0;
  std::size_t kept_up_to_ = 0;  // what was committed at the last keep_up
  volatile sig_atomic_t behind_ = 0;
  volatile sig_atomic_t committed_ = 0;
  volatile sig_atomic_t sent_ = 0;
  volatile sig_atomic_t torn_ = 0;
  int fd_ = -1;
  sigset_t handled_{};
};

}  // namespace console::terminal
