#include "console/terminal.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "console/terminal_room.h"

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

// The signals the program handles (see kSignals): blocked during every handler, and held
// by the room while its cursors move.
sigset_t handled_set;

Room room;

// The console's hand-back bytes: two slots for those it sets, so that one is written while
// the other is in force, and the slots it keeps. A handler reads the one in force, whole.
class HandBack {
 public:
  void publish(const char* bytes, std::size_t size) {
    const int next = in_force_ == 0 ? 1 : 0;
    size = std::min(size, kHandBackRoom);
    std::memcpy(set_[next], bytes, size);
    size_[next] = static_cast<sig_atomic_t>(size);
    use(next);
  }
  bool keep(int slot, const char* bytes, std::size_t size) {
    if (slot < 0 || slot >= kKeptHandBacks || size > kKeptHandBackRoom) return false;
    const int at = kSet + slot;
    if (at == in_force_) return false;
    std::memcpy(kept_[slot], bytes, size);
    size_[at] = static_cast<sig_atomic_t>(size);
    return true;
  }
  void use_kept(int slot) {
    if (slot >= 0 && slot < kKeptHandBacks) use(kSet + slot);
  }
  // Copies the slot in force into `out` (room for kHandBackRoom); its size.
  std::size_t copy_to(char* out) const {
    const int at = in_force_;
    std::atomic_signal_fence(std::memory_order_acquire);
    const auto size = std::min(static_cast<std::size_t>(size_[at]), kHandBackRoom);
    std::memcpy(out, at < kSet ? set_[at] : kept_[at - kSet], size);
    return size;
  }

 private:
  static constexpr int kSet = 2;  // the slots of set_hand_back come first
  void use(int at) {
    std::atomic_signal_fence(std::memory_order_release);
    in_force_ = at;
  }

  char set_[kSet][kHandBackRoom];
  char kept_[kKeptHandBacks][kKeptHandBackRoom];
  volatile sig_atomic_t size_[kSet + kKeptHandBacks] = {};
  volatile sig_atomic_t in_force_ = 0;
};
HandBack hand_back;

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
  // Copies `off` into `out` (room for kRoom); its size.
  std::size_t copy_off(char* out) const {
    const std::size_t size = std::min(off_size, kRoom);
    std::memcpy(out, off, size);
    return size;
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
// Installed over something other than the default action, which the hand-back puts back.
// Over the default (as every signal is after an exec, unless ignored) nothing is put back:
// once handed back, the handlers take the default action themselves.
bool to_restore[kMaxSignal];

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

// How long a way out by a signal offers its last bytes, its modes already back: a terminal
// that takes nothing (a stalled connection, a frozen emulator) must not keep a program
// that is told to end (`kill`, a service manager's stop) from ending.
constexpr Patience kLastBytes{200};

// What every way out writes once the modes are back, in one write (over a slow line
// every write can be a packet): CAN if an operation was cut, the console's hand-back
// bytes, then the terminal layer's own.
void write_hand_back(Patience patience) {
  char bytes[1 + kHandBackRoom + OwnModes::kRoom];
  std::size_t n = 0;
  if (room.torn()) bytes[n++] = '\x18';
  n += hand_back.copy_to(bytes + n);
  n += own_modes.copy_off(bytes + n);
  write_all(tty_fd, bytes, n, handled_set, patience);
}

void restore_old_actions() {
  for_each_handled([](int s, Kind) {
    if (s < kMaxSignal && to_restore[s]) sigaction(s, &old_actions[s], nullptr);
  });
}

// Gives the terminal its modes back. From raw mode, what the terminal takes at once of the
// committed output goes first: the bytes were made for raw mode, and nothing may wait
// before the modes are back.
void give_modes_back(bool from_raw) {
  if (from_raw) room.offer_committed();
  set_modes(saved_modes);  // if refused, the modes cannot come back: the bytes still go
}

// Hands the terminal back for good, from the main path or a handler: the state first,
// the modes next, the old meaning of every signal, and only then the writes that wait.
void hand_back_for_good(Patience patience = {}) {
  const sig_atomic_t before = mode_state;
  mode_state = kHandedBack;
  if (before == kNotYetRaw || before == kHandedBack || tty_fd < 0) return;
  give_modes_back(before == kRaw);
  restore_old_actions();
  write_hand_back(patience);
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
  // The keyboard's signal keys are on without the kernel's flush of the input (NOFLSH, for
  // the stops): keys typed ahead of an interrupt or a quit must not reach the shell.
  if (signal_keys != 0 && (signal_number == SIGINT || signal_number == SIGQUIT)) {
    tcflush(tty_fd, TCIFLUSH);
  }
  hand_back_for_good(kLastBytes);
  die_of(signal_number);
}

void install(int signal_number, void (*handler)(int));

// Keys typed before a stop are taken out of the terminal, or the shell that gets it would
// read them as its own; read_input hands them out after the resumption.
char typed_ahead[256];
volatile sig_atomic_t typed_ahead_size = 0;

void keep_typed_ahead() {
  while (static_cast<std::size_t>(typed_ahead_size) < sizeof typed_ahead) {
    const ssize_t n = ::read(tty_fd, typed_ahead + typed_ahead_size,
                             sizeof typed_ahead - static_cast<std::size_t>(typed_ahead_size));
    if (n > 0) {
      typed_ahead_size = static_cast<sig_atomic_t>(typed_ahead_size + n);
    } else if (n == 0 || errno != EINTR) {
      return;
    }
  }
}

// Moves keys kept at a stop into buffer: their count.
std::size_t take_typed_ahead(std::uint8_t* buffer, std::size_t capacity) {
  // None kept: no mask to change. Keys kept by a stop right after this look come with its
  // resumption's wake-up, which ends the wait that follows.
  if (typed_ahead_size == 0) return 0;
  const SignalsHeld held(handled_set);
  const std::size_t kept = static_cast<std::size_t>(typed_ahead_size);
  const std::size_t n = std::min(kept, capacity);
  std::memcpy(buffer, typed_ahead, n);
  std::memmove(typed_ahead, typed_ahead + n, kept - n);
  typed_ahead_size = static_cast<sig_atomic_t>(kept - n);
  return n;
}

void on_stop_signal(int signal_number) {
  const int saved_errno = errno;
  if (mode_state == kRaw) {
    mode_state = kStopped;
    keep_typed_ahead();
    give_modes_back(true);
    write_hand_back(kLastBytes);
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

// One call a signal, installing it and reading its old action at once. The caller holds
// the handled signals blocked meanwhile: one found ignored gets its SIG_IGN back before it
// can arrive, and if it came meanwhile it is discarded.
void install_way_out(int s, Kind kind) {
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
  to_restore[s] =
      (old_actions[s].sa_flags & SA_SIGINFO) != 0 || old_actions[s].sa_handler != SIG_DFL;
}

// The ways out are installed in two steps around the start's query, so that the query
// leaves the moment raw mode is on and the terminal's round trip covers the fifty-odd
// calls of the rest. Before raw mode: the stops and the resumption, so that a program
// started in the background meets its stop at the change of modes instead of changing
// them behind the shell's back, and every other handled signal blocked. Once the query
// has been offered: the rest, and the mask as it was. A signal sent in between waits,
// blocked, and meets its handler, which gives the modes back, when the mask comes back.
bool installed_before_raw(Kind kind) { return kind == Kind::stop || kind == Kind::resume; }
sigset_t mask_at_start;

void install_before_raw() {
  sigemptyset(&handled_set);
  for_each_handled([](int s, Kind) { sigaddset(&handled_set, s); });
  sigprocmask(SIG_BLOCK, &handled_set, &mask_at_start);
  for_each_handled([](int s, Kind kind) {
    if (installed_before_raw(kind)) install_way_out(s, kind);
  });
  sigset_t waiting = mask_at_start;
  for_each_handled([&waiting](int s, Kind kind) {
    if (!installed_before_raw(kind)) sigaddset(&waiting, s);
  });
  sigprocmask(SIG_SETMASK, &waiting, nullptr);
}

// Only ever after install_before_raw, which left these blocked, and before anything that
// may wait: a wait lets the handled signals through, and an ending one without its handler
// would leave raw mode on.
void install_the_rest() {
  for_each_handled([](int s, Kind kind) {
    if (!installed_before_raw(kind)) install_way_out(s, kind);
  });
  sigprocmask(SIG_SETMASK, &mask_at_start, nullptr);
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

// ---------------------------------------------------------------- lost text
//
// A text a redirected standard output or error could not take (a full disk, an I/O error)
// is a failure nothing on the screen can show: the program goes on as if written, and at
// its end says so in one line on standard error, where it still can, and ends with
// kLostTextStatus unless it ends with a status of its own.

struct LostText {
  bool output = false;
  bool error = false;
  int first_error = 0;
};
LostText lost_text;

void note_lost_text(Stream stream, int error) {
  (stream == Stream::output ? lost_text.output : lost_text.error) = true;
  if (lost_text.first_error == 0) lost_text.first_error = error;
}

struct Reason {
  int error;
  const char* text;
};
constexpr Reason kReasons[] = {
    {ENOSPC, "no queda espacio en el dispositivo"},
    {EDQUOT, "se ha agotado la cuota de disco"},
    {EFBIG, "el archivo es demasiado grande"},
    {EIO, "error de entrada/salida"},
};

const char* reason_for(int error) {
  for (const Reason& r : kReasons) {
    if (r.error == error) return r.text;
  }
  return "error de escritura";
}

void append(char* line, std::size_t& n, std::size_t capacity, const char* text) {
  for (; *text != '\0' && n < capacity; ++text) line[n++] = *text;
}

// Runs after the hand-back (registered before it): the terminal is the user's again.
void report_lost_text(int status, void*) {
  if (!lost_text.output && !lost_text.error) return;
  const char* streams = !lost_text.error    ? "la salida estándar"
                        : !lost_text.output ? "la salida de errores"
                                            : "las salidas estándar y de errores";
  char line[256];
  std::size_t n = 0;
  append(line, n, sizeof line - 1, "No se pudo escribir todo el texto del programa en ");
  append(line, n, sizeof line - 1, streams);
  append(line, n, sizeof line - 1, ": ");
  append(line, n, sizeof line - 1, reason_for(lost_text.first_error));
  append(line, n, sizeof line - 1, ".");
  line[n++] = '\n';
  sigset_t none;
  sigemptyset(&none);
  write_all(STDERR_FILENO, line, n, none);
  // 1 and 3 say more than this: they stay.
  if (status == 0) _exit(kLostTextStatus);
}

bool offer_what_it_takes();

}  // namespace

// ---------------------------------------------------------------- lifecycle

void open(std::string_view query) {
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
  // NOFLSH: a stop from the keyboard keeps the keys typed ahead (see keep_typed_ahead).
  raw_modes_with_signal_keys.c_lflag |= ISIG | NOFLSH;

  if (pipe2(wake_pipe, O_NONBLOCK | O_CLOEXEC) == 0) {
    wake_pipe[0] = above_standard(wake_pipe[0]);
    wake_pipe[1] = above_standard(wake_pipe[1]);
  } else {
    wake_pipe[0] = wake_pipe[1] = -1;
  }

  // xterm sends Alt+key as a byte with its eighth bit set unless asked for Esc + key, which
  // is what the key decoder reads; terminals that send Esc already ignore the request.
  own_modes.add("\x1b[?1036h", "\x1b[?1036l");
  install_before_raw();
  room.attach(tty_fd, handled_set);
  on_exit(report_lost_text, nullptr);
  std::atexit(at_exit);
  mode_state = kRaw;
  if (!set_modes(raw_modes)) {
    hand_back_for_good();
    static constexpr char kMessage[] =
        "Este programa no puede poner el terminal en modo directo.\n";
    refuse(kMessage, sizeof kMessage - 1);
  }
  // Offered with the query, in its write, without waiting (that waits for the ways out).
  gather(own_modes.on, own_modes.on_size);
  gather(query.data(), query.size());
  commit();
  offer_what_it_takes();
  install_the_rest();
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

void set_hand_back(const char* bytes, std::size_t size) { hand_back.publish(bytes, size); }

bool keep_hand_back(int slot, const char* bytes, std::size_t size) {
  return hand_back.keep(slot, bytes, size);
}

void use_hand_back(int slot) { hand_back.use_kept(slot); }

namespace {

// Out of line: most looks find nothing, and need no frame for this.
[[gnu::noinline]] Events take_events_that_came() {
  Events events;
  if (resized != 0) {
    resized = 0;
    events.resized = true;
  }
  if (continued != 0) {
    continued = 0;
    // Whatever used the terminal while we were stopped may have changed our own modes too.
    gather(own_modes.on, own_modes.on_size);
    commit();
    events.continued = true;
  }
  return events;
}

}  // namespace

Events take_events() {
  if (resized == 0 && continued == 0) return {};
  return take_events_that_came();
}

void interrupt() {
  tcflush(tty_fd, TCIFLUSH);  // what was typed after the Ctrl-C is not the shell's either
  if (mode_state == kRaw) flush();
  hand_back_for_good();
  die_of(SIGINT);
}

// ---------------------------------------------------------------- output

namespace {

// Out of line, so that the common gathering, which fits, needs no frame for this. A full
// room waits only until the terminal has taken part of it: the rest keeps it busy while
// the program draws on.
[[gnu::noinline]] void gather_after_flush(const char* data, std::size_t size) {
  const int error = room.make_room(size);
  if (error == 0 && room.add(data, size)) return;
  if (error != ENOSPC || room.send_unfinished(data, size) != 0) hang_up();
}

// The committed bytes the terminal takes at once: true when that was all of them. Our own
// descriptor of the terminal refusing bytes means the terminal has gone away.
[[gnu::noinline]] bool offer_what_it_takes() {
  const int error = room.write_at_once();
  if (error == 0) room.compact();
  if (error != 0 && error != EAGAIN) hang_up();
  return error == 0;
}

}  // namespace

void gather(const char* data, std::size_t size) {
  if (!room.add(data, size)) gather_after_flush(data, size);
}

void commit() {
  room.commit();
  if (room.behind()) offer_what_it_takes();
}

void keep_up() {
  if (room.keep_up() != 0) hang_up();
}

void flush() {
  // Our own descriptor of the terminal refuses bytes: the terminal has gone away.
  if (!room.write_committed(Room::Waiting::while_full)) hang_up();
  room.compact();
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

bool all_written() { return room.all_sent(); }

namespace {

// What is left of a wait of timeout_ms (-1: without limit) that ends at `deadline_ns`.
int left_ms(int timeout_ms, std::int64_t deadline_ns) {
  if (timeout_ms < 0) return -1;
  const std::int64_t left = std::max<std::int64_t>(0, deadline_ns - monotonic_ns());
  return static_cast<int>((left + 999'999) / 1'000'000);
}

}  // namespace

int read_input(std::uint8_t* buffer, std::size_t size, int timeout_ms, Output output) {
  use_signal_keys(false);
  if (output == Output::written_first) flush();
  if (const std::size_t kept = take_typed_ahead(buffer, size); kept > 0) {
    return static_cast<int>(kept);
  }
  const std::int64_t deadline_ns = monotonic_ns() + std::int64_t{timeout_ms} * 1'000'000;
  for (;;) {
    const short events = offer_what_it_takes() ? POLLIN : POLLIN | POLLOUT;
    pollfd wanted[2] = {{tty_fd, events, 0}, {wake_pipe[0], POLLIN, 0}};
    const int ready = poll(wanted, wake_pipe[0] >= 0 ? 2 : 1, left_ms(timeout_ms, deadline_ns));
    if (ready < 0) {
      if (errno == EINTR) return -1;
      hang_up();
    }
    if (ready == 0) return 0;
    if (drained_wake_up(wanted[1])) return -1;  // as if a signal had come
    if ((wanted[0].revents & POLLIN) == 0) {
      if (wanted[0].revents != POLLOUT) hang_up();  // POLLHUP, POLLERR or POLLNVAL
      continue;                                     // room on the terminal for more of the output
    }
    const ssize_t n = ::read(tty_fd, buffer, size);
    if (n > 0) return static_cast<int>(n);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return -1;
    hang_up();
  }
}

void ask(std::chrono::milliseconds limit, AnswerTaker take, void* context) {
  const auto limit_ms = static_cast<int>(limit.count());
  const std::int64_t deadline_ns = monotonic_ns() + std::int64_t{limit_ms} * 1'000'000;
  std::uint8_t bytes[256];
  for (;;) {
    const int left = left_ms(limit_ms, deadline_ns);
    if (left <= 0) return;
    const int n = read_input(bytes, sizeof bytes, left);
    if (n == 0) return;
    // A signal (-1) leaves its flag for the console, and the wait goes on.
    if (n > 0 && take(context, bytes, static_cast<std::size_t>(n))) return;
  }
}

bool is_the_terminal(Stream stream) {
  const int fd = descriptor_of(stream);
  // Some terminal is not enough: only the controlling one is the screen we draw on.
  return isatty(fd) == 1 && tcgetsid(fd) != -1;
}

int read_stream(std::uint8_t* buffer, std::size_t capacity) {
  use_signal_keys(true);
  flush();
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
    const ssize_t n = ::read(STDIN_FILENO, buffer, capacity);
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
  sigset_t none;
  sigemptyset(&none);
  const int error = write_all(fd, data, size, none);
  const bool broken = error == EPIPE;
  // A closed stream loses its texts as it was meant to; any other refusal is a failure.
  if (error != 0 && !broken && error != EBADF) note_lost_text(stream, error);
  if (broken && !already_pending) {
    const timespec no_wait{};
    sigtimedwait(&pipe_only, nullptr, &no_wait);
  }
  sigprocmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace console::terminal
