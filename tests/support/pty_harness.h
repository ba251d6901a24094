// A program on a pseudo-terminal, seen through a terminal emulator (libvterm).
//
// The session starts the program with the pty as its controlling terminal, sends it keys,
// pumps everything it writes into the emulator and keeps the raw bytes too. Tests read the
// emulated screen back in the console's own terms: 1-based (x, y) positions, glyphs as
// code points and colours as PC colour numbers. Every wait has a timeout; on timeout it
// records a test failure that shows the screen, and returns false.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/emulator.h"

namespace pty_testing {

struct ExitStatus {
  bool signaled = false;  // killed by a signal rather than ended by exit
  int value = 0;          // the exit code, or the signal number
  static ExitStatus exited(int code) { return {false, code}; }
  static ExitStatus killed_by(int signal) { return {true, signal}; }
  friend bool operator==(const ExitStatus&, const ExitStatus&) = default;
};
std::ostream& operator<<(std::ostream& out, const ExitStatus& s);

struct Options {
  int cols = 80;
  int rows = 25;
  // "NAME=value" sets a variable, a bare "NAME" removes it. TERM=xterm-256color and
  // LANG=C.UTF-8 are set, and COLORTERM, LINES, COLUMNS, LC_ALL and LC_CTYPE removed,
  // before these apply.
  std::vector<std::string> env;
  // Empty: that stream is the terminal. The terminal stays the controlling terminal.
  std::string stdin_path;
  std::string stdout_path;
  std::string stderr_path;
  std::chrono::milliseconds timeout{5000};
  // Bytes the emulator shows before the program starts: what was on the terminal already.
  // They are not part of raw().
  std::string screen_before;
  // Signals the program starts with blocked; otherwise it starts with none blocked and
  // every one at its default, whatever the test runner had.
  std::vector<int> blocked_signals;
  // The terminal reads each byte as the Latin-1 character of that number, not as UTF-8.
  bool latin1_terminal = false;
  // What the program sends is the console's own (not a multiplexer's or a shell's): its
  // stream is held against the catalogue of sequences when the session ends.
  bool console_stream = true;
  // How the terminal answers the program's queries. By default the emulator answers as
  // libvterm does (device attributes, cursor reports). With `answers`, as a scripted
  // terminal instead: once the program has sent a query, its answer comes back at once,
  // once; libvterm's own are dropped. With `emulator_answers` off and no script, nothing
  // answers but what the test types.
  struct Answer {
    std::string query;
    std::string answer;
  };
  std::vector<Answer> answers;
  bool emulator_answers = true;
};

class PtySession {
 public:
  explicit PtySession(const std::string& program, const std::vector<std::string>& args = {},
                      Options options = {});
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  // ---- Input, window and process ----
  void type(std::string_view bytes);
  // New window size on the pty; the kernel signals SIGWINCH to the program.
  void resize(int cols, int rows);
  // The same, with what the program has written so far still unread: the emulator, like a
  // terminal that had not shown it yet, takes it at the new size.
  void resize_unread(int cols, int rows);
  void send_signal(int signal);
  // Closes the harness's side of the pty: the program's terminal hangs up.
  void hang_up();
  void set_timeout(std::chrono::milliseconds timeout) { options_.timeout = timeout; }

  // ---- Waiting ----
  // Reads whatever output has arrived, without waiting.
  void pump();
  bool wait_until(const std::function<bool()>& condition, std::string_view what);
  bool wait_for_text(int x, int y, std::string_view utf8);
  bool wait_for_cursor(int x, int y);
  // The program is blocked reading the terminal, its input queue is empty and its output
  // has drained.
  bool wait_idle();
  // The program has written something, none of it read yet. Nothing is read until the
  // next wait, so a program that writes more than the pty holds stays in the middle of a
  // write meanwhile.
  bool wait_for_unread_output();
  // How many bytes the program has written that the harness has not read (as the kernel
  // counts them: at most what the pty holds).
  std::size_t unread_output() const;
  // The program has ended and everything it wrote has been read (unless the terminal
  // was hung up: then what was read before).
  std::optional<ExitStatus> wait_exit();

  // ---- The emulated screen (1-based x, y) ----
  Cell cell(int x, int y) const;  // a test failure outside the window
  Position cursor() const { return emulator_.cursor(); }
  bool cursor_visible() const { return emulator_.cursor_visible(); }
  // The attributes the emulator would give the next character written.
  Cell pen() const { return emulator_.pen(); }
  std::string text(int x, int y, int length) const { return emulator_.text(x, y, length); }
  std::string row(int y) const { return emulator_.row(y); }  // trailing blanks dropped
  std::string screen_text() const { return emulator_.screen_text(); }
  Snapshot snapshot() const { return emulator_.snapshot(); }
  int cols() const { return emulator_.cols(); }
  int rows() const { return emulator_.rows(); }

  // ---- What was sent, and the process ----
  const std::string& raw() const { return raw_; }
  std::size_t count(std::string_view bytes) const;
  int bells() const { return emulator_.bells(); }
  pid_t pid() const { return pid_; }
  bool running() const { return !status_.has_value(); }
  std::optional<ExitStatus> exit_status() const { return status_; }
  // The pty's modes: now while the program runs, as it left them once it has ended.
  termios modes() const;
  const termios& modes_at_start() const { return modes_at_start_; }

 private:
  bool read_available(int wait_ms);
  void feed(const char* bytes, std::size_t length);
  void write_to_program(std::string_view bytes);
  void answer_scripted_queries();
  void reap();
  void drain_after_exit();
  bool blocked_reading() const;
  long voluntary_switches() const;
  std::size_t input_queue() const;
  void fail(std::string_view what) const;

  Options options_;
  pid_t pid_ = -1;
  int master_ = -1;
  int slave_ = -1;
  termios modes_at_start_{};
  termios modes_at_exit_{};
  std::optional<ExitStatus> status_;
  Emulator emulator_;
  std::string raw_;
  std::vector<bool> answered_;  // by options_.answers
};

}  // namespace pty_testing
