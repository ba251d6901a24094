/* Runs inside a real terminal: each contender of a plan in turn, in rounds whose order
 * rotates, each timed from its start until the terminal has parsed all it sent: the
 * answer to a device-attributes request (ESC [ c) written once the contender has ended,
 * which the terminal gives only after everything before it. Before each run the screen
 * is blanked in the default colours and the terminal waited for the same way, and the
 * contender's keys are queued on the terminal's input (TIOCSTI) as if typed ahead.
 *
 * A blank line in the plan ends a group: each round runs every group in turn, its
 * contenders in an order that rotates within the group. A run is slower right after a
 * heavy one (a flood of clears leaves the terminal and the caches busy with it for a while
 * after its answer), and in one ring every contender always followed the same other: in a
 * group of like work each follows like work, and the group's first slot, after the other
 * group's work, goes to each in turn.
 *
 * Usage: timed_in_terminal PLAN RESULTS ROUNDS
 * PLAN: one contender a line, "name<TAB>keys<TAB>program<TAB>argument..." (keys may be
 * empty). RESULTS gets "size COLS ROWS", then "name round milliseconds" for each run (or
 * "name round failed"), then "done". */
#define _GNU_SOURCE /* TIOCSTI, as the C++ compiler gives the programs */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "bench/plain_io.h"

enum { kMaxContenders = 16, kMaxArguments = 8, kAnswerTimeoutMs = 60000 };

struct Contender {
  char* name;
  char* keys;
  char* argv[kMaxArguments + 1];
};

static struct Contender contenders[kMaxContenders];
static int contender_count = 0;
/* Group g is contenders [group_start[g], group_start[g + 1]). */
static int group_start[kMaxContenders + 1];
static int group_count = 0;
static int tty = -1;

static void read_plan(const char* path) {
  FILE* plan = fopen(path, "r");
  if (plan == NULL) exit(2);
  char line[4096];
  while (contender_count < kMaxContenders && fgets(line, sizeof line, plan) != NULL) {
    line[strcspn(line, "\n")] = '\0';
    if (line[0] == '\0') {
      if (contender_count > group_start[group_count]) group_start[++group_count] = contender_count;
      continue;
    }
    struct Contender* c = &contenders[contender_count];
    char* rest = strdup(line);
    c->name = strsep(&rest, "\t");
    c->keys = strsep(&rest, "\t");
    int n = 0;
    for (char* field; n < kMaxArguments && (field = strsep(&rest, "\t")) != NULL;) {
      c->argv[n++] = field;
    }
    c->argv[n] = NULL;
    if (c->name != NULL && c->keys != NULL && n > 0) ++contender_count;
  }
  if (contender_count > group_start[group_count]) group_start[++group_count] = contender_count;
  fclose(plan);
}

static void write_all(const char* data, size_t size) {
  if (!write_whole(tty, data, size)) exit(2);
}

/* Asks for the device attributes and reads up to the end of the answer (ESC [ ? ... c);
 * false when none came in time. Other answers (DA2's ESC [ > ... c) are passed over. */
static int terminal_caught_up(void) {
  write_all("\x1b[c", 3);
  return read_attributes_answer(tty, kAnswerTimeoutMs);
}

static void queue_keys(const char* keys) {
  for (const char* k = keys; *k != '\0'; ++k) ioctl(tty, TIOCSTI, k);
}

static double timed_run(const struct Contender* c) {
  static const char kBlank[] = "\x1b[0m\x1b[H\x1b[J";
  write_all(kBlank, sizeof kBlank - 1);
  if (!terminal_caught_up()) return -1;
  tcflush(tty, TCIFLUSH);
  queue_keys(c->keys);
  const double start = now_ms();
  const pid_t pid = fork();
  if (pid == 0) {
    execv(c->argv[0], c->argv);
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  if (!terminal_caught_up()) return -1;
  const double end = now_ms();
  return WIFEXITED(status) && WEXITSTATUS(status) != 127 ? end - start : -1;
}

static void run_and_note(const struct Contender* c, int round, FILE* results) {
  const double ms = timed_run(c);
  if (ms < 0) {
    fprintf(results, "%s %d failed\n", c->name, round);
  } else {
    fprintf(results, "%s %d %.3f\n", c->name, round, ms);
  }
  fflush(results);
}

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  read_plan(argv[1]);
  FILE* results = fopen(argv[2], "w");
  const int rounds = atoi(argv[3]);
  tty = open("/dev/tty", O_RDWR | O_CLOEXEC);
  if (results == NULL || tty < 0 || contender_count == 0) return 2;
  /* The programs' own raw modes: the contenders that set none (cat) send their bytes as
   * the programs do, without output processing. */
  struct termios saved;
  start_in_terminal(tty, &saved, results);
  for (int round = 0; round < rounds; ++round) {
    for (int g = 0; g < group_count; ++g) {
      const int first = group_start[g];
      const int size = group_start[g + 1] - first;
      for (int i = 0; i < size; ++i)
        run_and_note(&contenders[first + (i + round) % size], round, results);
    }
  }
  tcsetattr(tty, TCSANOW, &saved);
  fprintf(results, "done\n");
  fclose(results);
  return 0;
}
