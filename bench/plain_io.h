/* What the benchmarks' plain C peers and drivers share: a file read whole, bytes written
 * whole, the end of a device-attributes answer (ESC [ ? ... c) found byte by byte, past
 * other answers (DA2's ESC [ > ... c, XTVERSION's string), and read until it has come,
 * the clock in milliseconds, and a driver's start in a terminal. */
#pragma once

#include <errno.h>
#include <poll.h>
#include <stddef.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

/* How many bytes of `fd` fit in `room` (up to `size`); -1 on an error. */
static inline ssize_t read_whole(int fd, char* room, size_t size) {
  size_t got = 0;
  for (ssize_t n; got < size && (n = read(fd, room + got, size - got)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    got += (size_t)n;
  }
  return (ssize_t)got;
}

/* 1 once every byte is written, 0 when the descriptor took no more. */
static inline int write_whole(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 0;
    data += n;
    size -= (size_t)n;
  }
  return 1;
}

/* Where a reader of answers stands: 0 elsewhere, 1 after ESC, 2 after ESC [, 3 inside
 * ESC [ ?. Returns 1 at the byte that ends a device-attributes answer. */
static inline int ends_attributes_answer(int* state, char byte) {
  if (byte == '\x1b') {
    *state = 1;
  } else if (*state == 1) {
    *state = byte == '[' ? 2 : 0;
  } else if (*state == 2) {
    *state = byte == '?' ? 3 : 0;
  } else if (*state == 3 && byte == 'c') {
    *state = 0;
    return 1;
  } else if (*state == 3 && !((byte >= '0' && byte <= '9') || byte == ';')) {
    *state = 0;
  }
  return 0;
}

static inline double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

/* Reads `tty` up to the end of a device-attributes answer, past the others: 1, or 0 when
 * none came within `limit_ms`. */
static inline int read_attributes_answer(int tty, int limit_ms) {
  const double deadline = now_ms() + limit_ms;
  int state = 0;
  for (int left; (left = (int)(deadline - now_ms())) > 0;) {
    struct pollfd wanted = {tty, POLLIN, 0};
    if (poll(&wanted, 1, left) <= 0) continue;
    char got[512];
    const ssize_t n = read(tty, got, sizeof got);
    for (ssize_t i = 0; i < n; ++i) {
      if (ends_attributes_answer(&state, got[i])) return 1;
    }
  }
  return 0;
}

/* A driver's start inside a terminal: raw mode, as the programs set it, so that what it
 * runs or writes goes out without output processing; `saved` keeps the modes to give
 * back. The window's size goes to `results` first ("size COLS ROWS"). */
static inline void start_in_terminal(int tty, struct termios* saved, FILE* results) {
  tcgetattr(tty, saved);
  struct termios raw = *saved;
  cfmakeraw(&raw);
  tcsetattr(tty, TCSANOW, &raw);
  struct winsize size = {0};
  ioctl(tty, TIOCGWINSZ, &size);
  fprintf(results, "size %d %d\n", size.ws_col, size.ws_row);
  fflush(results);
}
