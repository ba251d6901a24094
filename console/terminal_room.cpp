/*
 * Drains a fixed buffer to a non-blocking descriptor while signal handlers may write from the same
 * buffer. Each Room write goes through write_some, which advances sent_ towards committed_;
 * write_at_once stops when the descriptor is full, while write_through sleeps in poll and retries.
 * make_room and keep_up combine these two with compact, which slides the unsent bytes to the
 * front. write_all knows nothing of the cursors and serves only raw spans, such as an operation
 * too big for the buffer. attach must come before any Room write, since it supplies the descriptor
 * and the signal mask.
 */
#include "console/terminal_room.h"

#include <errno.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstring>

namespace console::terminal {

std::int64_t monotonic_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

namespace {

static_assert(Room::kSize <= static_cast<std::size_t>(SIG_ATOMIC_MAX),
              "the room's cursors are sig_atomic_t");

std::int64_t now_ms() { return monotonic_ns() / 1'000'000; }

// The poll timeout left before `deadline_ms` (-1: none).
int left_ms(std::int64_t deadline_ms) {
  if (deadline_ms < 0) return -1;
  const std::int64_t left = deadline_ms - now_ms();
  // A deadline already past gives 0, so poll still looks once without sleeping; a distant one is
  // clamped to fit poll's int.
  return left <= 0 ? 0 : static_cast<int>(left < INT_MAX ? left : INT_MAX);
}

// Waits until fd takes bytes again: 0, EAGAIN when the deadline came first, or EIO when it
// never will.
int wait_for_room(int fd, const sigset_t& let_through, std::int64_t deadline_ms) {
  sigset_t before;
  sigprocmask(SIG_UNBLOCK, &let_through, &before);
  pollfd wanted{fd, POLLOUT, 0};
  const int ready = poll(&wanted, 1, left_ms(deadline_ms));
  // Saved before the mask is restored, because sigprocmask may overwrite errno. An interrupted
  // poll then returns 0, and the caller simply tries its write again.
  const int error = errno;
  sigprocmask(SIG_SETMASK, &before, nullptr);
  if (ready < 0) return error == EINTR ? 0 : EIO;
  if (ready == 0) return EAGAIN;
  return (wanted.revents & POLLOUT) != 0 ? 0 : EIO;
}

}  // namespace

int write_all(int fd, const char* data, std::size_t size, const sigset_t& let_through,
              Patience patience) {
  // Fixed once for the whole call, so partial writes and repeated waits share one allowance
  // instead of renewing it.
  const std::int64_t deadline_ms = patience.ms < 0 ? -1 : now_ms() + patience.ms;
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n > 0) {
      data += n;
      size -= static_cast<std::size_t>(n);
      continue;
    }
    // A write that returns 0 leaves errno unset, so it counts as EIO; otherwise the loop could
    // spin without progress.
    int error = n < 0 ? errno : EIO;
    if (error == EAGAIN) error = wait_for_room(fd, let_through, deadline_ms);
    if (error == 0 || error == EINTR) continue;
    return error;
  }
  return 0;
}

void Room::attach(int fd, const sigset_t& handled) {
  fd_ = fd;
  handled_ = handled;
}

bool Room::write_committed(Waiting waiting) {
  std::atomic_signal_fence(std::memory_order_acquire);
  if (waiting == Waiting::never) return write_at_once() == 0;
  return write_through(static_cast<std::size_t>(committed_)) == 0;
}

int Room::write_at_once() {
  std::atomic_signal_fence(std::memory_order_acquire);
  if (sent_ < committed_) {
    const SignalsHeld held(handled_);
    while (sent_ < committed_) {
      const int error = write_some();
      if (error == EAGAIN) behind_ = 1;
      if (error != 0 && error != EINTR) return error;
    }
  }
  behind_ = 0;
  return 0;
}

void Room::offer_committed() {
  if (!write_committed(Waiting::never)) torn_ = 1;
}

void Room::compact() {
  // Nothing sent, nothing to move: no mask to change either. Only a way out moves `sent`
  // meanwhile, and the room it leaves behind is compacted the next time.
  if (sent_ == 0) return;
  // Bytes and cursors must change together: a handler running between the memmove and the new
  // sent_ would write from the wrong offset.
  const SignalsHeld held(handled_);
  const auto start = static_cast<std::size_t>(sent_);
  std::memmove(bytes_, bytes_ + start, gathered_ - start);
  gathered_ -= start;
  committed_ = static_cast<sig_atomic_t>(committed_ - sent_);
  // Clamped at zero because sent_ may have passed the mark: with a mark of 100 and 300 sent, it
  // becomes 0 rather than wrapping round.
  kept_up_to_ -= std::min(kept_up_to_, start);
  sent_ = 0;
}

int Room::make_room(std::size_t size) {
  // The operation in progress cannot be sent yet, so it limits the space: with 10,000 bytes of it,
  // a request above 252,144 can never fit.
  if (size > kSize - (gathered_ - static_cast<std::size_t>(committed_))) {
    if (!write_committed(Waiting::while_full)) return EIO;
    compact();
    return ENOSPC;
  }
  // For 100 bytes this asks for 65,536 free, so a full room sends at least that many before
  // compacting.
  const std::size_t enough = std::max(size, kSize / 4);
  for (;;) {
    int error = write_at_once();
    if (error != 0 && error != EAGAIN) return error;
    if (error == 0 || kSize - (gathered_ - static_cast<std::size_t>(sent_)) >= enough) {
      compact();
      return 0;
    }
    if ((error = wait_for_room(fd_, handled_, -1)) != 0) return error;
  }
}

int Room::keep_up() {
  if (const int error = write_through(kept_up_to_); error != 0) return error;
  kept_up_to_ = static_cast<std::size_t>(committed_);
  const int error = write_at_once();
  if (error == EAGAIN) return 0;
  if (error == 0) compact();
  return error;
}

int Room::write_through(std::size_t position) {
  if (static_cast<std::size_t>(sent_) < position) {
    const SignalsHeld held(handled_);
    while (static_cast<std::size_t>(sent_) < position) {
      int error = write_some();
      if (error == EAGAIN) error = wait_for_room(fd_, handled_, -1);
      if (error != 0 && error != EINTR) return error;
    }
  }
  if (sent_ == committed_) behind_ = 0;
  return 0;
}

int Room::send_unfinished(const char* data, std::size_t size) {
  torn_ = 1;
  // Relies on the committed bytes being gone already: the write starts at bytes_, not at sent_.
  const int error = write_all(fd_, bytes_, gathered_, handled_);
  gathered_ = 0;
  if (error != 0 || add(data, size)) return error;
  return write_all(fd_, data, size, handled_);
}

int Room::write_some() {
  const ssize_t n = ::write(fd_, bytes_ + sent_, static_cast<std::size_t>(committed_ - sent_));
  if (n > 0) {
    sent_ = static_cast<sig_atomic_t>(sent_ + n);
    return 0;
  }
  return n < 0 ? errno : EIO;
}

}  // namespace console::terminal
