/* Runs inside a real terminal: how long it takes to answer the programs' start query, and
 * what the wait for the answer adds to drawing a screen. Each script is a start and a few
 * steps, run in rounds whose order rotates; every step's end is timed from the start of
 * the first step.
 *
 * Starts: c, right after the screen was blanked and the terminal answered (as the
 * end-to-end benchmark starts each contender: the terminal may still be drawing the
 * blank); i, the same and then 300 ms idle.
 * Steps: Q, the start query (XTVERSION, DA2, DA1) in one write, up to DA1's answer;
 * 3, the same three in three writes; q, DA1 alone, up to its answer; R, FILE written (a
 * reference stream); d, a wait of 0 to 35 ms, a different one each time, so that a later
 * step meets the terminal at every phase of its drawing.
 *
 * Usage: answer_times RESULTS ROUNDS FILE START:STEPS...
 * RESULTS gets "size COLS ROWS", then "START:STEPS round ms..." for each run, one figure a
 * step (or "START:STEPS round failed"), then "done". */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "bench/plain_io.h"

enum { kRoom = 1 << 22, kAnswerTimeoutMs = 5000, kIdleUs = 300000, kMaxSteps = 16 };
static char bytes[kRoom];
static size_t byte_count = 0;
static int tty = -1;

static int pause_us(long us) {
  const struct timespec wait = {us / 1000000, (us % 1000000) * 1000};
  return nanosleep(&wait, NULL) == 0;
}

static int put(const char* data) { return write_whole(tty, data, strlen(data)); }

/* Reads up to the end of the device attributes' answer; 0 when none came in time. */
static int answered(void) { return read_attributes_answer(tty, kAnswerTimeoutMs); }

/* The waits of d: the golden ratio's multiples, modulo 1, times 35 ms, so that however
 * many runs there are they spread evenly over the whole range. */
static long next_wait_us(void) {
  static double phase = 0.0;
  phase += 0.6180339887498949;
  phase -= (double)(long)phase;
  return (long)(phase * 35000.0);
}

static int step(char kind) {
  switch (kind) {
    case 'Q':
      return put("\x1b[>0q\x1b[>c\x1b[c") && answered();
    case '3':
      return put("\x1b[>0q") && put("\x1b[>c") && put("\x1b[c") && answered();
    case 'q':
      return put("\x1b[c") && answered();
    case 'R':
      return write_whole(tty, bytes, byte_count);
    case 'd':
      return pause_us(next_wait_us());
    default:
      return 0;
  }
}

static void run(FILE* results, const char* script, int round) {
  const int blanked = put("\x1b[0m\x1b[H\x1b[J\x1b[c") && answered();
  tcflush(tty, TCIFLUSH);
  if (blanked && script[0] == 'i') pause_us(kIdleUs);
  double ends[kMaxSteps];
  int count = 0;
  int ok = blanked && (script[0] == 'c' || script[0] == 'i') && script[1] == ':';
  const double start = now_ms();
  for (const char* s = script + 2; ok && *s != '\0' && count < kMaxSteps; ++s) {
    ok = step(*s);
    ends[count++] = now_ms() - start;
  }
  fprintf(results, "%s %d", script, round);
  for (int i = 0; ok && i < count; ++i) fprintf(results, " %.3f", ends[i]);
  fprintf(results, ok ? "\n" : " failed\n");
  fflush(results);
}

int main(int argc, char** argv) {
  if (argc < 5) return 2;
  FILE* results = fopen(argv[1], "w");
  const int rounds = atoi(argv[2]);
  const int fd = open(argv[3], O_RDONLY | O_CLOEXEC);
  tty = open("/dev/tty", O_RDWR | O_CLOEXEC);
  if (results == NULL || fd < 0 || tty < 0) return 2;
  const ssize_t size = read_whole(fd, bytes, kRoom);
  close(fd);
  if (size < 0 || size == kRoom) return 2;
  byte_count = (size_t)size;
  struct termios saved;
  start_in_terminal(tty, &saved, results);
  const int scripts = argc - 4;
  for (int round = 0; round < rounds; ++round) {
    for (int i = 0; i < scripts; ++i) run(results, argv[4 + (i + round) % scripts], round);
  }
  tcsetattr(tty, TCSANOW, &saved);
  fprintf(results, "done\n");
  fclose(results);
  return 0;
}
