/* destellos' own bytes (a file saved by the benchmark) sent the way the programs send them
 * but with nothing computed: the terminal opened as theirs is, the same raw modes and the
 * same handled signals set and given back, everything but the hand-back in one write and
 * the hand-back in one more once the modes are back. What is left of destellos' CPU over
 * this peer's is the console's own work.
 * Usage: fair_peer FILE HAND_BACK_BYTES (the last HAND_BACK_BYTES of FILE are the hand-back) */
#define _GNU_SOURCE /* pipe2, as the C++ compiler gives the terminal layer */
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

enum { kMaxSignal = 128, kRoom = 1 << 20 };

static int tty_fd = -1;
static struct termios saved_modes;
static struct sigaction old_actions[kMaxSignal];
static char installed[kMaxSignal];
static sigset_t handled_set;
static int wake_pipe[2] = {-1, -1};
static char bytes[kRoom];

/* The same signals the terminal layer handles: every one whose default action ends the
 * process, the job-control stops, resumption and resize, and the real-time ones. */
static const int kSignals[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGILL,  SIGTRAP,  SIGABRT, SIGBUS,    SIGFPE,  SIGUSR1, SIGSEGV,
    SIGUSR2,   SIGPIPE, SIGALRM, SIGTERM, SIGXCPU,  SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
    SIGTSTP,   SIGTTIN, SIGTTOU, SIGCONT, SIGWINCH,
};
enum { kListed = sizeof kSignals / sizeof kSignals[0] };

static int nth_signal(int i) { return i < kListed ? kSignals[i] : SIGRTMIN + (i - kListed); }
static int handled_count(void) { return kListed + SIGRTMAX - SIGRTMIN + 1; }

static void restore_modes(void) { tcsetattr(tty_fd, TCSANOW, &saved_modes); }

static void restore_signals(void) {
  for (int i = 0; i < handled_count(); ++i) {
    const int s = nth_signal(i);
    if (s < kMaxSignal && installed[s]) sigaction(s, &old_actions[s], NULL);
  }
}

static void on_signal(int s) {
  restore_modes();
  restore_signals();
  signal(s, SIG_DFL);
  raise(s);
  _exit(128 + s);
}

/* As the terminal layer installs them: all blocked meanwhile, one call each that also
 * reads the old action, and a signal found ignored given its SIG_IGN back. */
static void install_signals(void) {
  sigemptyset(&handled_set);
  for (int i = 0; i < handled_count(); ++i) sigaddset(&handled_set, nth_signal(i));
  sigset_t before;
  sigprocmask(SIG_BLOCK, &handled_set, &before);
  for (int i = 0; i < handled_count(); ++i) {
    const int s = nth_signal(i);
    if (s >= kMaxSignal) continue;
    struct sigaction action = {0};
    action.sa_handler = on_signal;
    action.sa_mask = handled_set;
    if (sigaction(s, &action, &old_actions[s]) != 0) continue;
    if ((old_actions[s].sa_flags & SA_SIGINFO) == 0 && old_actions[s].sa_handler == SIG_IGN) {
      sigaction(s, &old_actions[s], NULL);
      continue;
    }
    installed[s] = 1;
  }
  sigprocmask(SIG_SETMASK, &before, NULL);
}

static int above_standard(int fd) {
  if (fd < 0 || fd > STDERR_FILENO) return fd;
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  close(fd);
  return moved;
}

static void open_terminal(void) {
  tty_fd = above_standard(open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
  if (tty_fd < 0 || tcgetattr(tty_fd, &saved_modes) != 0) _exit(2);
  struct termios raw = saved_modes;
  raw.c_iflag &= ~(tcflag_t)(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_oflag &= ~(tcflag_t)OPOST;
  raw.c_lflag &= ~(tcflag_t)(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (pipe2(wake_pipe, O_NONBLOCK | O_CLOEXEC) == 0) {
    wake_pipe[0] = above_standard(wake_pipe[0]);
    wake_pipe[1] = above_standard(wake_pipe[1]);
  }
  install_signals();
  if (tcsetattr(tty_fd, TCSANOW, &raw) != 0) _exit(2);
}

/* The descriptor never blocks: a full terminal is waited for, as the terminal layer does. */
static void write_all(const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(tty_fd, data, size);
    if (n > 0) {
      data += n;
      size -= (size_t)n;
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      struct pollfd wanted = {tty_fd, POLLOUT, 0};
      poll(&wanted, 1, -1);
    } else {
      _exit(1);
    }
  }
}

static size_t read_file(const char* path) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) _exit(2);
  size_t size = 0;
  for (ssize_t n; size < kRoom && (n = read(fd, bytes + size, kRoom - size)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) _exit(2);
    size += (size_t)n;
  }
  close(fd);
  return size;
}

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const size_t size = read_file(argv[1]);
  const size_t hand_back = (size_t)strtoul(argv[2], NULL, 10);
  if (hand_back > size) return 2;
  open_terminal();
  write_all(bytes, size - hand_back);
  restore_modes();
  restore_signals();
  write_all(bytes + size - hand_back, hand_back);
  return 0;
}
