#include "console/terminal.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

namespace console::terminal {
namespace {

// ---------------------------------------------------------------- shared state
//
// Everything a signal handler touches is plain data, set up before the handlers or
// published with one store of a sig_atomic_t.

enum ModeState : sig_atomic_t {
  kNotYetRaw = 0,
  kRaw = 1,
  kStopped = 2,     // handed back while the program is stopped; raw again when resumed
  kHandedBack = 3,  // for good: nothing enters raw mode again
};
volatile sig_atomic_t mode_state = kNotYetRaw;
// Raw mode with the terminal's own signal keys (Ctrl-C, Ctrl-\, Ctrl-Z): used while the
// program waits on a redirected standard input, so that the keyboard can still end it.
volatile sig_atomic_t signal_keys = 0;
volatile sig_atomic_t resized = 0;
volatile sig_atomic_t continued = 0;

int tty_fd = -1;
termios saved_modes{};
termios raw_modes{};
termios raw_modes_with_signal_keys{};
// A resize or a resumption that comes while the program is not waiting in poll would
// not interrupt the next wait: the handlers also write a byte here, which wakes it.
int wake_pipe[2] = {-1, -1};

// The output gathered for the terminal: [0, sent) is on the terminal, [sent, committed)
// is whole operations not yet written, [committed, gathered) the operation in progress.
constexpr std::size_t kOutputRoom = 256 * 1024;
char output[kOutputRoom];
std::size_t gathered = 0;
volatile sig_atomic_t committed = 0;
volatile sig_atomic_t sent = 0;
// The terminal has been sent part of an operation whose end is not committed (an
// operation larger than the room, or a way out that could not write everything): a
// hand-back then starts with CAN, which ends any escape sequence the terminal is in.
volatile sig_atomic_t torn = 0;

// The console's hand-back bytes, in two slots so that a handler reads a whole one.
char hand_back_bytes[2][kHandBackRoom];
volatile sig_atomic_t hand_back_size[2] = {0, 0};
volatile sig_atomic_t hand_back_slot = 0;

// Modes of the terminal layer's own, set for the run: `on` is sent once raw mode is on,
// `off` is written after the console's hand-back bytes. A mode is added with
// own_modes.add(on, off) in open(); the room is fixed so that handlers allocate nothing.
struct OwnModes {
  static constexpr std::size_t kRoom = 128;
  char on[kRoom];
  char off[kRoom];
  std::size_t on_size = 0;
  std::size_t off_size = 0;
  void add(const char* on_bytes, const char* off_bytes) {
    const std::size_t n = std::strlen(on_bytes);
    const std::size_t m = std::strlen(off_bytes);
    if (on_size + n > kRoom || off_size + m > kRoom) return;
    std::memcpy(on + on_size, on_bytes, n);
    std::memcpy(off + off_size, off_bytes, m);
    on_size += n;
    off_size += m;
  }
};
OwnModes own_modes;

// ---------------------------------------------------------------- the signals
//
// One table: every signal whose default action ends the process (the real-time ones are
// added in for_each_handled), the job-control stops, resumption and resize.

enum class Kind { ending, stop, resume, resize };
struct Handled {
  int number;
  Kind kind;
};
constexpr Handled kSignals[] = {
    {SIGHUP, Kind::ending},    {SIGINT, Kind::ending},    {SIGQUIT, Kind::ending},
    {SIGILL, Kind::ending},    {SIGTRAP, Kind::ending},   {SIGABRT, Kind::ending},
    {SIGBUS, Kind::ending},    {SIGFPE, Kind::ending},    {SIGUSR1, Kind::ending},
    {SIGSEGV, Kind::ending},   {SIGUSR2, Kind::ending},   {SIGPIPE, Kind::ending},
    {SIGALRM, Kind::ending},   {SIGTERM, Kind::ending},   {SIGXCPU, Kind::ending},
    {SIGXFSZ, Kind::ending},   {SIGVTALRM, Kind::ending}, {SIGPROF, Kind::ending},
    {SIGIO, Kind::ending},     {SIGSYS, Kind::ending},
#ifdef SIGSTKFLT
    {SIGSTKFLT, Kind::ending},
#endif
#ifdef SIGPWR
    {SIGPWR, Kind::ending},
#endif
    {SIGTSTP, Kind::stop},     {SIGTTIN, Kind::stop},     {SIGTTOU, Kind::stop},
    {SIGCONT, Kind::resume},   {SIGWINCH, Kind::resize},
};

template <class F>
void for_each_handled(F f) {
  for (const Handled& h : kSignals) f(h.number, h.kind);
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) f(s, Kind::ending);
}

// What each signal did before the program changed it, given back with the terminal.
constexpr int kMaxSignal = 128;
struct sigaction old_actions[kMaxSignal];
bool installed[kMaxSignal];
sigset_t handled_set;  // blocked during every handler and around each write's count

// ---------------------------------------------------------------- writing

bool set_modes(const termios& modes) {
  while (tcsetattr(tty_fd, TCSANOW, &modes) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

const termios& current_raw_modes() {
  return signal_keys != 0 ? raw_modes_with_signal_keys : raw_modes;
}

// Waits until the terminal takes bytes again; false when it never will.
bool wait_writable() {
  pollfd wanted{tty_fd, POLLOUT, 0};
  const int ready = poll(&wanted, 1, -1);
  if (ready < 0) return errno == EINTR;
  return (wanted.revents & POLLOUT) != 0;
}

// A way out's write: the descriptor never blocks, and while the terminal does not take
// the bytes the program waits with the handled signals let through, so that a second
// signal still ends it (its modes are back by then). Async-signal-safe.
bool write_on_way_out(const char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(tty_fd, data + done, size - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      sigset_t before;
      sigprocmask(SIG_UNBLOCK, &handled_set, &before);
      const bool writable = wait_writable();
      sigprocmask(SIG_SETMASK, &before, nullptr);
      if (writable) continue;
    }
    return false;
  }
  return true;
}

// The committed output, as far as the terminal takes it at once: a way out writes it in
// raw mode, which the bytes were made for, and before the modes change, so it must not
// wait. What the terminal does not take is lost, and the hand-back starts with CAN.
void write_committed_at_once() {
  std::atomic_signal_fence(std::memory_order_acquire);
  while (sent < committed) {
    const ssize_t n = ::write(tty_fd, output + sent, static_cast<std::size_t>(committed - sent));
    if (n > 0) {
      sent = static_cast<sig_atomic_t>(sent + n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      torn = 1;
      return;
    }
  }
}

// What every way out writes once the modes are back: the console's hand-back bytes,
// then the terminal layer's own.
void write_hand_back() {
  // One write for all of it: over a slow line every write can be a packet.
  char bytes[1 + kHandBackRoom + OwnModes::kRoom];
  std::size_t n = 0;
  if (torn != 0) bytes[n++] = '\x18';
  const int slot = hand_back_slot;
  std::atomic_signal_fence(std::memory_order_acquire);
  const auto size = static_cast<std::size_t>(hand_back_size[slot]);
  std::memcpy(bytes + n, hand_back_bytes[slot], size);
  n += size;
  std::memcpy(bytes + n, own_modes.off, own_modes.off_size);
  n += own_modes.off_size;
  write_on_way_out(bytes, n);
}

void restore_old_actions() {
  for_each_handled([](int s, Kind) {
    if (s < kMaxSignal && installed[s]) sigaction(s, &old_actions[s], nullptr);
  });
}

// Hands the terminal back for good, from the main path or a handler: the state first,
// the modes next, the old meaning of every signal, and only then the writes that wait.
void hand_back_for_good() {
  const sig_atomic_t before = mode_state;
  mode_state = kHandedBack;
  if (before == kNotYetRaw || tty_fd < 0) return;
  if (before == kRaw) write_committed_at_once();
  set_modes(saved_modes);  // if refused, the modes cannot come back: the bytes still go
  restore_old_actions();
  write_hand_back();
}

// The main path's writes of the committed output: the handled signals wait during each
// write and its count, so that a handler knows exactly what the terminal has. The
// descriptor never blocks, and the wait for a full terminal lets them through.
[[noreturn]] void hang_up();

void write_committed() {
  while (sent < committed) {
    sigset_t before;
    sigprocmask(SIG_BLOCK, &handled_set, &before);
    const ssize_t n = ::write(tty_fd, output + sent, static_cast<std::size_t>(committed - sent));
    const int error = errno;
    if (n > 0) sent = static_cast<sig_atomic_t>(sent + n);
    sigprocmask(SIG_SETMASK, &before, nullptr);
    if (n > 0 || (n < 0 && error == EINTR)) continue;
    if (n < 0 && error == EAGAIN && wait_writable()) continue;
    hang_up();  // our own descriptor of the terminal refuses bytes: it has gone away
  }
}

// Moves the operation in progress to the front once the committed bytes are written.
void compact() {
  sigset_t before;
  sigprocmask(SIG_BLOCK, &handled_set, &before);
  const auto start = static_cast<std::size_t>(committed);
  if (static_cast<std::size_t>(sent) == start && start > 0) {
    std::memmove(output, output + start, gathered - start);
    gathered -= start;
    committed = 0;
    sent = 0;
  }
  sigprocmask(SIG_SETMASK, &before, nullptr);
}

// Writes all the bytes, retrying after signals: 0, or the error that stopped it. On the
// terminal, whose descriptor never blocks, it waits while the terminal is full.
int write_fully(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n > 0) {
      data += n;
      size -= static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN && fd == tty_fd && wait_writable()) {
      continue;
    } else {
      return n < 0 ? errno : EIO;
    }
  }
  return 0;
}

// Writes bytes that belong to no committed operation (an operation larger than the room).
void write_uncommitted(const char* data, std::size_t size) {
  torn = 1;
  if (write_fully(tty_fd, data, size) != 0) hang_up();
}

// ---------------------------------------------------------------- the handlers

void wake_the_wait() {
  if (wake_pipe[1] < 0) return;
  const char byte = 1;
  // A full pipe already holds a wake-up: a byte that does not fit loses nothing.
  if (::write(wake_pipe[1], &byte, 1) < 0) return;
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

// Raw mode again after a stop, unless the terminal has been handed back for good.
void resume_raw() {
  if (mode_state != kStopped && mode_state != kRaw) return;
  mode_state = kRaw;
  // Refused while the program runs in the background: it stays handed back until the
  // next resumption.
  if (!set_modes(current_raw_modes())) mode_state = kStopped;
  continued = 1;
  wake_the_wait();
}

void on_ending_signal(int signal_number) {
  hand_back_for_good();
  die_of(signal_number);
}

void install(int signal_number, void (*handler)(int));

void on_stop_signal(int signal_number) {
  const int saved_errno = errno;
  if (mode_state == kRaw) {
    mode_state = kStopped;
    write_committed_at_once();
    set_modes(saved_modes);
    write_hand_back();
  }
  raise_with_default_action(signal_number);
  // Resumed, or never stopped: the kernel discards stop signals in an orphaned process
  // group, and the program goes on.
  install(signal_number, on_stop_signal);
  resume_raw();
  errno = saved_errno;
}

void on_continue(int) {
  const int saved_errno = errno;
  // The shell had the terminal while we were stopped: take it back and redraw.
  resume_raw();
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
  action.sa_mask = handled_set;
  sigaction(signal_number, &action, nullptr);
}

// By Kind.
void (*const kHandlerOf[])(int) = {on_ending_signal, on_stop_signal, on_continue, on_resize};

void install_all() {
  sigemptyset(&handled_set);
  for_each_handled([](int s, Kind) { sigaddset(&handled_set, s); });
  // One call a signal, installing it and reading its old action at once (a start makes
  // some eighty of them). Meanwhile they wait blocked: one found ignored gets its SIG_IGN
  // back before it can arrive, and if it came meanwhile it is discarded.
  sigset_t before;
  sigprocmask(SIG_BLOCK, &handled_set, &before);
  for_each_handled([](int s, Kind kind) {
    if (s >= kMaxSignal) return;
    struct sigaction action {};
    action.sa_handler = kHandlerOf[static_cast<int>(kind)];
    action.sa_mask = handled_set;
    if (sigaction(s, &action, &old_actions[s]) != 0) return;
    // A signal ignored at start (nohup, a background job) stays ignored.
    if ((old_actions[s].sa_flags & SA_SIGINFO) == 0 && old_actions[s].sa_handler == SIG_IGN) {
      sigaction(s, &old_actions[s], nullptr);
      return;
    }
    installed[s] = true;
  });
  sigprocmask(SIG_SETMASK, &before, nullptr);
}

// The terminal has gone away: nothing can be shown or read any more.
[[noreturn]] void hang_up() {
  hand_back_for_good();
  die_of(SIGHUP);
}

void at_exit() {
  if (mode_state == kRaw) flush();
  hand_back_for_good();
}

// A descriptor of our own never takes the number of a standard stream that is closed:
// the stream stays closed for what it was.
int above_standard(int fd) {
  if (fd < 0 || fd > STDERR_FILENO) return fd;
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  ::close(fd);
  return moved;
}

[[noreturn]] void refuse(const char* message, std::size_t size) {
  write_stream(Stream::error, message, size);
  std::_Exit(2);
}

int descriptor_of(Stream stream) {
  switch (stream) {
    case Stream::input:
      return STDIN_FILENO;
    case Stream::output:
      return STDOUT_FILENO;
    case Stream::error:
      break;
  }
  return STDERR_FILENO;
}

}  // namespace

// ---------------------------------------------------------------- lifecycle

void open() {
  tty_fd = above_standard(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
  if (tty_fd < 0 || tcgetattr(tty_fd, &saved_modes) != 0) {
    static constexpr char kMessage[] =
        "Este programa necesita un terminal (/dev/tty) y no lo tiene.\n";
    refuse(kMessage, sizeof kMessage - 1);
  }
  raw_modes = saved_modes;
  raw_modes.c_iflag &=
      ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw_modes.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw_modes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw_modes.c_cflag |= CS8;
  raw_modes.c_cc[VMIN] = 1;
  raw_modes.c_cc[VTIME] = 0;
  raw_modes_with_signal_keys = raw_modes;
  raw_modes_with_signal_keys.c_lflag |= ISIG;

  if (pipe2(wake_pipe, O_NONBLOCK | O_CLOEXEC) == 0) {
    wake_pipe[0] = above_standard(wake_pipe[0]);
    wake_pipe[1] = above_standard(wake_pipe[1]);
  } else {
    wake_pipe[0] = wake_pipe[1] = -1;
  }

  // xterm sends Alt+key as a byte with its eighth bit set unless asked for Esc + key, which
  // is what the key decoder reads; terminals that send Esc already ignore the request.
  own_modes.add("\x1b[?1036h", "\x1b[?1036l");
  install_all();
  std::atexit(at_exit);
  mode_state = kRaw;
  if (!set_modes(raw_modes)) {
    hand_back_for_good();
    static constexpr char kMessage[] =
        "Este programa no puede poner el terminal en modo directo.\n";
    refuse(kMessage, sizeof kMessage - 1);
  }
  // Sent with the first screen, in its write.
  gather(own_modes.on, own_modes.on_size);
  commit();
}

TerminalShape shape() {
  TerminalShape result;
  winsize size{};
  if (ioctl(tty_fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
    result.columns = size.ws_col;
    result.rows = size.ws_row;
  }
  return result;
}

void set_hand_back(const char* bytes, std::size_t size) {
  const int next = 1 - hand_back_slot;
  size = std::min(size, kHandBackRoom);
  std::memcpy(hand_back_bytes[next], bytes, size);
  hand_back_size[next] = static_cast<sig_atomic_t>(size);
  std::atomic_signal_fence(std::memory_order_release);
  hand_back_slot = next;
}

bool take_resize() {
  if (resized == 0) return false;
  resized = 0;
  return true;
}

bool take_continue() {
  if (continued == 0) return false;
  continued = 0;
  // Whatever used the terminal while we were stopped may have changed our own modes too.
  gather(own_modes.on, own_modes.on_size);
  commit();
  return true;
}

void interrupt() {
  if (mode_state == kRaw) flush();
  hand_back_for_good();
  die_of(SIGINT);
}

// ---------------------------------------------------------------- output

void gather(const char* data, std::size_t size) {
  if (size > kOutputRoom - gathered) {
    flush();
    compact();
  }
  if (size > kOutputRoom - gathered) {
    // One operation larger than the room: what it has gathered goes now, and the rest
    // with it.
    write_uncommitted(output, gathered);
    gathered = 0;
    committed = 0;
    sent = 0;
    if (size > kOutputRoom) {
      write_uncommitted(data, size);
      return;
    }
  }
  std::memcpy(output + gathered, data, size);
  gathered += size;
}

void commit() {
  std::atomic_signal_fence(std::memory_order_release);
  committed = static_cast<sig_atomic_t>(gathered);
  torn = 0;
}

void flush() {
  write_committed();
  compact();
}

// ---------------------------------------------------------------- input

namespace {

// Switches the terminal's signal keys on or off, in raw mode.
void use_signal_keys(bool on) {
  if ((signal_keys != 0) == on) return;
  signal_keys = on ? 1 : 0;
  if (mode_state == kRaw) set_modes(current_raw_modes());
}

// Empties the wake-up pipe; true when it held a wake-up.
bool drained_wake_up(const pollfd& wake) {
  if ((wake.revents & POLLIN) == 0) return false;
  char drained[64];
  while (::read(wake_pipe[0], drained, sizeof drained) > 0) {
  }
  return true;
}

}  // namespace

int read_input(std::uint8_t* buffer, std::size_t room, int timeout_ms) {
  flush();
  use_signal_keys(false);
  pollfd wanted[2] = {{tty_fd, POLLIN, 0}, {wake_pipe[0], POLLIN, 0}};
  const int ready = poll(wanted, wake_pipe[0] >= 0 ? 2 : 1, timeout_ms);
  if (ready < 0) {
    if (errno == EINTR) return -1;
    hang_up();
  }
  if (ready == 0) return 0;
  if (drained_wake_up(wanted[1])) return -1;         // as if a signal had come
  if ((wanted[0].revents & POLLIN) == 0) hang_up();  // POLLHUP or POLLERR alone
  const ssize_t n = ::read(tty_fd, buffer, room);
  if (n > 0) return static_cast<int>(n);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return -1;
  hang_up();
}

bool is_the_terminal(Stream stream) {
  const int fd = descriptor_of(stream);
  // Some terminal is not enough: only the controlling one is the screen we draw on.
  return isatty(fd) == 1 && tcgetsid(fd) != -1;
}

int read_stream(std::uint8_t* buffer, std::size_t room) {
  flush();
  use_signal_keys(true);
  for (;;) {
    pollfd wanted[2] = {{STDIN_FILENO, POLLIN, 0}, {wake_pipe[0], POLLIN, 0}};
    const int ready = poll(wanted, wake_pipe[0] >= 0 ? 2 : 1, -1);
    if (ready < 0) {
      if (errno == EINTR) return -1;
      return 0;
    }
    if (drained_wake_up(wanted[1])) return -1;
    if ((wanted[0].revents & POLLNVAL) != 0) return 0;  // closed: end of input at once
    if (wanted[0].revents == 0) continue;
    const ssize_t n = ::read(STDIN_FILENO, buffer, room);
    if (n >= 0) return static_cast<int>(n);
    if (errno == EINTR) return -1;
    if (errno == EAGAIN) continue;
    return 0;
  }
}

void write_stream(Stream stream, const char* data, std::size_t size) {
  const int fd = descriptor_of(stream);
  // A pipe whose reader has gone raises SIGPIPE at the write: held back here, and taken
  // away unless one was already on its way from elsewhere, the text is lost and the
  // program goes on.
  sigset_t pipe_only;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  sigset_t before;
  sigprocmask(SIG_BLOCK, &pipe_only, &before);
  sigset_t pending;
  sigpending(&pending);
  const bool already_pending = sigismember(&pending, SIGPIPE) == 1;
  const bool broken = write_fully(fd, data, size) == EPIPE;
  if (broken && !already_pending) {
    const timespec no_wait{};
    sigtimedwait(&pipe_only, nullptr, &no_wait);
  }
  sigprocmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace console::terminal
