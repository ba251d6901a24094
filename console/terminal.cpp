#include "console/terminal.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace console::terminal {
namespace {

// Everything a signal handler touches is plain data set up before the handlers.
int tty_fd = -1;
termios saved_modes{};
termios raw_modes{};
volatile sig_atomic_t raw_active = 0;
volatile sig_atomic_t resized = 0;
volatile sig_atomic_t continued = 0;
// A resize or a resumption that comes while the program is not waiting in poll would
// not interrupt the next wait: the handlers also write a byte here, which wakes it.
int wake_pipe[2] = {-1, -1};
RestoreWriter restore_writer = nullptr;

constexpr int kEndingSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGPIPE,
                                  SIGSEGV, SIGBUS, SIGFPE, SIGILL,  SIGABRT};
constexpr int kStopSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};

// Writes all the bytes, retrying after signals; false when the target refuses them.
// Async-signal-safe: the restore in signal handlers uses it too.
bool write_fully(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n > 0) {
      data += n;
      size -= static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return false;
    }
  }
  return true;
}

void write_restore_bytes() {
  if (restore_writer == nullptr || tty_fd < 0) return;
  char bytes[64];
  write_fully(tty_fd, bytes, restore_writer(bytes, sizeof bytes));
}

void wake_the_wait() {
  if (wake_pipe[1] < 0) return;
  const char byte = 1;
  // A full pipe already holds a wake-up: a byte that does not fit loses nothing.
  if (::write(wake_pipe[1], &byte, 1) < 0) return;
}

void enter_raw() {
  if (tcsetattr(tty_fd, TCSANOW, &raw_modes) == 0) raw_active = 1;
}

// Lets the signal take its default action now: it ends or stops the process as the
// shell expects. Inside a handler the signal is blocked until it is unblocked here.
void raise_with_default_action(int signal_number) {
  signal(signal_number, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal_number);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal_number);
}

[[noreturn]] void die_of(int signal_number) {
  raise_with_default_action(signal_number);
  _exit(128 + signal_number);
}

void on_ending_signal(int signal_number) {
  const int saved_errno = errno;
  restore();
  errno = saved_errno;
  die_of(signal_number);
}

void on_stop_signal(int signal_number) {
  const int saved_errno = errno;
  restore();
  raise_with_default_action(signal_number);
  // Resumed: SIGCONT has put the terminal back in raw mode. Or never stopped: the kernel
  // discards stop signals in an orphaned process group, and the program goes on.
  if (raw_active == 0) {
    enter_raw();
    continued = 1;
    wake_the_wait();
  }
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, nullptr);
  errno = saved_errno;
}

void on_continue(int) {
  const int saved_errno = errno;
  // The shell had the terminal while we were stopped: take it back and redraw.
  enter_raw();
  continued = 1;
  wake_the_wait();
  errno = saved_errno;
}

void on_resize(int) {
  const int saved_errno = errno;
  resized = 1;
  wake_the_wait();
  errno = saved_errno;
}

void install(int signal_number, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, nullptr);
}

// The terminal has gone away: nothing can be shown or read any more.
[[noreturn]] void hang_up() {
  restore();
  die_of(SIGHUP);
}

}  // namespace

void open(RestoreWriter writer) {
  tty_fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty_fd < 0 || tcgetattr(tty_fd, &saved_modes) != 0) {
    static constexpr char kMessage[] =
        "Este programa necesita un terminal (/dev/tty) y no lo tiene.\n";
    write_fd(STDERR_FILENO, kMessage, sizeof kMessage - 1);
    std::_Exit(2);
  }
  restore_writer = writer;
  raw_modes = saved_modes;
  raw_modes.c_iflag &=
      ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw_modes.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw_modes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw_modes.c_cflag |= CS8;
  raw_modes.c_cc[VMIN] = 1;
  raw_modes.c_cc[VTIME] = 0;

  if (pipe2(wake_pipe, O_NONBLOCK | O_CLOEXEC) != 0) wake_pipe[0] = wake_pipe[1] = -1;
  for (int s : kEndingSignals) install(s, on_ending_signal);
  for (int s : kStopSignals) install(s, on_stop_signal);
  install(SIGCONT, on_continue);
  install(SIGWINCH, on_resize);
  std::atexit(restore);
  enter_raw();
}

TerminalShape shape() {
  TerminalShape result;
  winsize size{};
  if (ioctl(tty_fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
    result.columns = size.ws_col;
    result.rows = size.ws_row;
  }
  const char* colorterm = std::getenv("COLORTERM");
  result.truecolor = colorterm != nullptr && (std::strcmp(colorterm, "truecolor") == 0 ||
                                              std::strcmp(colorterm, "24bit") == 0);
  return result;
}

void write_all(const char* data, std::size_t size) {
  // Our own descriptor of the terminal is blocking: a refusal means it has gone away.
  if (!write_fully(tty_fd, data, size)) hang_up();
}

void write_fd(int fd, const char* data, std::size_t size) {
  // A closed or full target loses the text; the screen goes on.
  write_fully(fd, data, size);
}

int read_input(std::uint8_t* buffer, std::size_t room, int timeout_ms) {
  pollfd wanted[2] = {{tty_fd, POLLIN, 0}, {wake_pipe[0], POLLIN, 0}};
  const int ready = poll(wanted, wake_pipe[0] >= 0 ? 2 : 1, timeout_ms);
  if (ready < 0) {
    if (errno == EINTR) return -1;
    hang_up();
  }
  if (ready == 0) return 0;
  if ((wanted[1].revents & POLLIN) != 0) {
    char drained[64];
    while (::read(wake_pipe[0], drained, sizeof drained) > 0) {
    }
    return -1;  // as if a signal had come: the caller looks at what it says
  }
  if ((wanted[0].revents & POLLIN) == 0) hang_up();  // POLLHUP or POLLERR alone
  const ssize_t n = ::read(tty_fd, buffer, room);
  if (n > 0) return static_cast<int>(n);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return -1;
  hang_up();
}

bool take_resize() {
  if (resized == 0) return false;
  resized = 0;
  return true;
}

bool take_continue() {
  if (continued == 0) return false;
  continued = 0;
  return true;
}

void restore() {
  if (raw_active == 0) return;
  raw_active = 0;
  write_restore_bytes();
  tcsetattr(tty_fd, TCSADRAIN, &saved_modes);
}

void interrupt() {
  restore();
  die_of(SIGINT);
}

}  // namespace console::terminal
