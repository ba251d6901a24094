#include "tests/support/pty_harness.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "tests/support/catalogue_check.h"
#include "tests/support/leftover_processes.h"
#include "tests/support/reading_syscalls.h"
#include "tests/support/scratch_file.h"

extern char** environ;

namespace pty_testing {

namespace {

using Clock = std::chrono::steady_clock;

// How long the output and the program must stay still before "idle" is believed: a write
// to the pty can reach the master a moment after the writer has gone back to reading.
constexpr int kQuietMs = 30;
constexpr int kPollSliceMs = 10;

int remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

bool is_removed_by_default(std::string_view entry) {
  for (std::string_view name :
       {"TERM=", "COLORTERM=", "LINES=", "COLUMNS=", "LANG=", "LC_ALL=", "LC_CTYPE="}) {
    if (entry.starts_with(name)) return true;
  }
  return false;
}

// The child's environment, built before fork so that the child only has to exec.
std::vector<std::string> child_environment(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    if (!is_removed_by_default(*e)) env.emplace_back(*e);
  }
  env.emplace_back("TERM=xterm-256color");
  // The emulator reads UTF-8, whatever locale the test runner has (none, on a fresh CI).
  env.emplace_back("LANG=C.UTF-8");
  for (const std::string& change : extra) {
    const std::size_t equals = change.find('=');
    const std::string name = change.substr(0, equals) + "=";
    std::erase_if(env, [&](const std::string& e) { return e.starts_with(name); });
    if (equals != std::string::npos) env.push_back(change);
  }
  return env;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> result;
  for (std::string& s : strings) result.push_back(s.data());
  result.push_back(nullptr);
  return result;
}

[[noreturn]] void child_fail(const char* what) {
  const char* reason = std::strerror(errno);
  (void)!write(STDERR_FILENO, what, std::strlen(what));
  (void)!write(STDERR_FILENO, ": ", 2);
  (void)!write(STDERR_FILENO, reason, std::strlen(reason));
  (void)!write(STDERR_FILENO, "\r\n", 2);
  _exit(127);
}

void redirect(const std::string& path, int fd, int flags) {
  if (path.empty()) return;
  const int file = open(path.c_str(), flags, 0644);
  if (file < 0 || dup2(file, fd) < 0) child_fail(path.c_str());
  close(file);
}

// The test runner may block or ignore signals; the program must start with none of that,
// only with the blocked signals the test asks for.
void reset_signals(const std::vector<int>& blocked) {
  sigset_t mask;
  sigemptyset(&mask);
  for (const int s : blocked) sigaddset(&mask, s);
  sigprocmask(SIG_SETMASK, &mask, nullptr);
  for (int s = 1; s < NSIG; ++s) {
    if (s != SIGKILL && s != SIGSTOP) signal(s, SIG_DFL);
  }
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const ExitStatus& s) {
  if (s.signaled) return out << "killed by signal " << s.value << " (" << strsignal(s.value) << ")";
  return out << "exited with code " << s.value;
}

// ---- Start and end ---------------------------------------------------------------

PtySession::PtySession(const std::string& program, const std::vector<std::string>& args,
                       Options options)
    : options_(std::move(options)), emulator_(options_.cols, options_.rows) {
  winsize size{};
  size.ws_col = static_cast<unsigned short>(options_.cols);
  size.ws_row = static_cast<unsigned short>(options_.rows);
  // openpty + login_tty are forkpty's own halves; doing them apart keeps a slave descriptor
  // here, from which the modes can be read before the program starts and after it ends.
  if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) {
    ADD_FAILURE() << "openpty: " << std::strerror(errno);
    return;
  }
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  fcntl(slave_, F_SETFD, FD_CLOEXEC);
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  tcgetattr(slave_, &modes_at_start_);
  modes_at_exit_ = modes_at_start_;

  std::vector<std::string> argv_strings = {program};
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<std::string> env_strings = child_environment(options_.env);
  std::vector<char*> argv = pointers(argv_strings);
  std::vector<char*> envp = pointers(env_strings);

  // Answers to the program's queries (cursor position reports and the like) go back to it.
  answered_.assign(options_.answers.size(), false);
  if (options_.emulator_answers && options_.answers.empty()) {
    emulator_.answer_to([this](std::string_view bytes) { write_to_program(bytes); });
  }
  emulator_.feed(options_.screen_before);

  pid_ = fork();
  if (pid_ < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    return;
  }
  if (pid_ == 0) {
    const int slave = dup(slave_);  // login_tty closes what it is given; keep FD_CLOEXEC off
    if (slave < 0 || login_tty(slave) != 0) child_fail("login_tty");
    redirect(options_.stdin_path, STDIN_FILENO, O_RDONLY);
    redirect(options_.stdout_path, STDOUT_FILENO, O_WRONLY | O_CREAT | O_TRUNC);
    redirect(options_.stderr_path, STDERR_FILENO, O_WRONLY | O_CREAT | O_TRUNC);
    reset_signals(options_.blocked_signals);
    execve(argv[0], argv.data(), envp.data());
    child_fail(argv[0]);
  }
  own_child(pid_);
}

namespace {

// With PANTALLA_STREAM_DIR set, every session's bytes are kept there, one file per
// session named after its test, so that two builds' streams can be compared byte for byte.
void record_stream(const std::string& raw) {
  const char* dir = std::getenv("PANTALLA_STREAM_DIR");
  if (dir == nullptr || *dir == '\0') return;
  static int sessions = 0;
  std::string name;
  if (const auto* test = testing::UnitTest::GetInstance()->current_test_info()) {
    name = std::string(test->test_suite_name()) + "." + test->name();
  }
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  const std::string path = std::string(dir) + "/" + name + "." + std::to_string(++sessions);
  if (FILE* file = std::fopen(path.c_str(), "wb")) {
    std::fwrite(raw.data(), 1, raw.size(), file);
    std::fclose(file);
  }
}

}  // namespace

PtySession::~PtySession() {
  record_stream(raw_);
  if (options_.console_stream) expect_catalogued(raw_);
  if (pid_ > 0 && running()) {
    // The program leads its own session; a job it runs may be in a group of its own.
    for (const pid_t member : processes_of_session(pid_)) kill(member, SIGKILL);
    kill(pid_, SIGKILL);
    int wstatus = 0;
    waitpid(pid_, &wstatus, 0);
  }
  if (pid_ > 0) disown_child(pid_);
  if (slave_ >= 0) close(slave_);
  if (master_ >= 0) close(master_);
}

void PtySession::reap() {
  if (pid_ <= 0 || status_) return;
  int wstatus = 0;
  if (waitpid(pid_, &wstatus, WNOHANG) != pid_) return;
  status_ = WIFSIGNALED(wstatus) ? ExitStatus::killed_by(WTERMSIG(wstatus))
                                 : ExitStatus::exited(WEXITSTATUS(wstatus));
  drain_after_exit();
}

// Once the last slave descriptor is closed, the master reads what is left and then fails
// with EIO: that is how we know every byte the program wrote has arrived.
void PtySession::drain_after_exit() {
  tcgetattr(slave_, &modes_at_exit_);
  close(slave_);
  slave_ = -1;
  if (master_ < 0) return;  // hung up: nothing more can be read
  const Clock::time_point deadline = Clock::now() + options_.timeout;
  while (remaining_ms(deadline) > 0) {
    pollfd p = {master_, POLLIN, 0};
    if (poll(&p, 1, kPollSliceMs) < 0 && errno != EINTR) return;
    char buffer[4096];
    const ssize_t n = read(master_, buffer, sizeof buffer);
    if (n > 0) {
      feed(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
      return;
    }
  }
}

// ---- Input and output ------------------------------------------------------------

void PtySession::write_to_program(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(master_, bytes.data(), bytes.size());
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void PtySession::answer_scripted_queries() {
  for (std::size_t i = 0; i < options_.answers.size(); ++i) {
    if (answered_[i] || raw_.find(options_.answers[i].query) == std::string::npos) continue;
    answered_[i] = true;
    write_to_program(options_.answers[i].answer);
  }
}

void PtySession::feed(const char* bytes, std::size_t length) {
  raw_.append(bytes, length);
  answer_scripted_queries();
  if (!options_.latin1_terminal) return emulator_.feed(std::string_view(bytes, length));
  std::string shown;
  for (std::size_t i = 0; i < length; ++i) shown += to_utf8(static_cast<unsigned char>(bytes[i]));
  emulator_.feed(shown);
}

bool PtySession::read_available(int wait_ms) {
  if (master_ < 0) {  // hung up: only the end can still come
    reap();
    if (running()) poll(nullptr, 0, wait_ms);
    return false;
  }
  if (slave_ < 0) return false;
  pollfd p = {master_, POLLIN, 0};
  if (poll(&p, 1, wait_ms) <= 0) {
    reap();
    return false;
  }
  bool got = false;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(master_, buffer, sizeof buffer);
    if (n <= 0) break;
    feed(buffer, static_cast<std::size_t>(n));
    got = true;
  }
  reap();
  return got;
}

void PtySession::pump() { read_available(0); }

void PtySession::type(std::string_view bytes) {
  const Clock::time_point deadline = Clock::now() + options_.timeout;
  while (!bytes.empty()) {
    const ssize_t n = write(master_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) {
      ADD_FAILURE() << "writing to the terminal: " << std::strerror(errno);
      return;
    }
    // The program is not reading; keep taking its output so that it cannot stall us both.
    if (remaining_ms(deadline) == 0 || !running()) {
      fail("the program to take typed input");
      return;
    }
    read_available(kPollSliceMs);
  }
}

void PtySession::resize(int cols, int rows) {
  pump();
  resize_unread(cols, rows);
}

void PtySession::resize_unread(int cols, int rows) {
  winsize size{};
  size.ws_col = static_cast<unsigned short>(cols);
  size.ws_row = static_cast<unsigned short>(rows);
  ioctl(master_, TIOCSWINSZ, &size);
  emulator_.resize(cols, rows);
}

void PtySession::send_signal(int signal) {
  if (pid_ > 0 && running()) kill(pid_, signal);
}

void PtySession::hang_up() {
  if (master_ >= 0) close(master_);
  master_ = -1;
}

// ---- Waiting ---------------------------------------------------------------------

void PtySession::fail(std::string_view what) const {
  std::ostringstream message;
  message << "timed out after " << options_.timeout.count() << " ms waiting for " << what;
  if (status_) message << " (the program has " << *status_ << ")";
  const std::size_t tail = raw_.size() > 300 ? raw_.size() - 300 : 0;
  message << "\nscreen:\n"
          << screen_text() << "last bytes received: " << escape_bytes(raw_.substr(tail));
  ADD_FAILURE() << message.str();
}

bool PtySession::wait_until(const std::function<bool()>& condition, std::string_view what) {
  const Clock::time_point deadline = Clock::now() + options_.timeout;
  for (;;) {
    pump();
    if (condition()) return true;
    // Once the program has ended and drained, nothing more can change.
    if (!running() || remaining_ms(deadline) == 0) break;
    read_available(std::min(kPollSliceMs, remaining_ms(deadline)));
  }
  fail(what);
  return false;
}

bool PtySession::wait_for_text(int x, int y, std::string_view utf8) {
  std::ostringstream what;
  what << "\"" << utf8 << "\" at " << Position{x, y};
  return wait_until([&] { return text(x, y, static_cast<int>(utf8.size())).starts_with(utf8); },
                    what.str());
}

bool PtySession::wait_for_cursor(int x, int y) {
  std::ostringstream what;
  what << "the cursor at " << Position{x, y};
  return wait_until([&] { return cursor() == Position{x, y}; }, what.str());
}

bool PtySession::blocked_reading() const {
  const std::string proc = "/proc/" + std::to_string(pid_);
  const std::string stat = read_file(proc + "/stat");
  const std::size_t paren = stat.rfind(')');
  if (paren == std::string::npos || paren + 2 >= stat.size() || stat[paren + 2] != 'S') {
    return false;
  }
  long syscall = -1;
  if (std::sscanf(read_file(proc + "/syscall").c_str(), "%ld", &syscall) != 1) return false;
  return is_reading_syscall(syscall);
}

long PtySession::voluntary_switches() const {
  const std::string status = read_file("/proc/" + std::to_string(pid_) + "/status");
  const std::size_t at = status.find("voluntary_ctxt_switches:");
  return at == std::string::npos ? -1 : std::atol(status.c_str() + at + 24);
}

std::size_t PtySession::input_queue() const {
  int queued = 0;
  if (slave_ < 0 || ioctl(slave_, FIONREAD, &queued) != 0) return 0;
  return static_cast<std::size_t>(queued);
}

bool PtySession::wait_idle() {
  const Clock::time_point deadline = Clock::now() + options_.timeout;
  while (running() && remaining_ms(deadline) > 0) {
    pump();
    if (!blocked_reading() || input_queue() != 0) {
      read_available(std::min(kPollSliceMs, remaining_ms(deadline)));
      continue;
    }
    // Blocked now; believe it only if neither output nor a wake-up comes for a while.
    const long switches = voluntary_switches();
    if (read_available(kQuietMs)) continue;
    if (running() && voluntary_switches() == switches && blocked_reading() && input_queue() == 0) {
      return true;
    }
  }
  fail("the program to wait for input");
  return false;
}

bool PtySession::wait_for_unread_output() {
  pollfd p = {master_, POLLIN, 0};
  if (master_ >= 0 && poll(&p, 1, static_cast<int>(options_.timeout.count())) == 1) return true;
  fail("the program's first bytes");
  return false;
}

std::size_t PtySession::unread_output() const {
  int n = 0;
  if (master_ < 0 || ioctl(master_, FIONREAD, &n) != 0) return 0;
  return static_cast<std::size_t>(n);
}

std::optional<ExitStatus> PtySession::wait_exit() {
  if (wait_until([&] { return !running(); }, "the program to end")) return status_;
  return std::nullopt;
}

// ---- The screen ------------------------------------------------------------------

Cell PtySession::cell(int x, int y) const {
  if (!emulator_.has_cell(x, y)) ADD_FAILURE() << "no cell at " << Position{x, y};
  return emulator_.cell(x, y);
}

std::size_t PtySession::count(std::string_view bytes) const {
  if (bytes.empty()) return 0;
  std::size_t n = 0;
  for (std::size_t at = raw_.find(bytes); at != std::string::npos;
       at = raw_.find(bytes, at + bytes.size())) {
    ++n;
  }
  return n;
}

termios PtySession::modes() const {
  if (slave_ < 0) return modes_at_exit_;
  termios now{};
  tcgetattr(slave_, &now);
  return now;
}

}  // namespace pty_testing
