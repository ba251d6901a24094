// Whole-process benchmark: each program on an 80 x 25 pseudo-terminal, a reader draining
// everything it sends, a fixed script of keys typed one at a time as soon as the program
// waits for the next. For each run: the bytes that reached the terminal, the program's
// write calls, its wall and CPU time and its peak resident memory.
//
// destellos runs paired with four peers: a short stream for its 6501 clears, one write
// per clear (reference_clears), its own bytes in one write (one_write_reference), the same
// bytes sent with its terminal set-up and nothing computed (fair_peer) and the usual
// ncurses loop (ncurses_clears), in rounds whose order rotates; the ratios quoted
// are the medians of the rounds' ratios. The time to the first byte is paired the same
// way with a C hello-world and an ncurses program's start (initscr, refresh).
//
// Each program's bytes are set against a reference stream reckoned from the screens its own
// stream showed (reference_stream.h).
//
// The child is traced (ptrace) for one reason: at its exit it stops with its memory still
// mapped, so its own high-water mark and write count can be read from /proc. The
// getrusage figure would not do: it keeps the runner's size from before the exec.
//
// Exit status: 0 every run completed and every target was met, 1 a target was missed,
// 2 a run failed.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "bench/median_interval.h"
#include "bench/reference_stream.h"
#include "bench/screen_erases.h"
#include "tests/support/emulator.h"
#include "tests/support/reading_syscalls.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kClears = 6501;
constexpr long kPeakLimitKib = 2 * 1024;
constexpr double kReferenceLimit = 1.10;
constexpr double kOneWriteLimit = 2.0;
constexpr double kNcursesSpeedup = 20.0;
constexpr double kCpuLimit = 1.25;  // destellos' CPU over the fair peer's
constexpr double kFirstByteLimit = 1.0;
constexpr double kClearLimitBytes = 9.1;
constexpr std::size_t kBufferBytes = 256 * 1024;  // the terminal layer's output buffer
// Programs with the same start ranged from 0.67 to 1.06 in one run of 15 rounds on this
// shared machine; over 45 rounds two runs kept every one within 0.82 to 0.95.
constexpr int kFirstByteRounds = 45;
constexpr double kFirstScreenLimit = 1.2;
constexpr int kSlowAnswerRounds = 9;          // each round waits up to 200 ms: the spread is small
constexpr std::size_t kPtyQueueBytes = 4096;  // what a pty surely takes in one write
constexpr auto kRunLimit = std::chrono::seconds(20);
// The programs ask the terminal who it is before their first screen, and wait for the
// device attributes (up to 200 ms): the reader answers them as a terminal does.
constexpr std::string_view kAskedAttributes = "\x1b[c";
constexpr std::string_view kStartQuery = "\x1b[>0q\x1b[>c\x1b[c";  // version, DA2, DA1
// Answered with the primary device attributes alone, the terminal is not identified; xterm
// 379's answers identify it (terminal-answers.md).
constexpr std::string_view kAttributes = "\x1b[?1;2c";
constexpr std::string_view kXtermAnswers =
    "\x1bP>|XTerm(379)\x1b\\\x1b[>41;379;0c\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c";

// ---- Scripts ------------------------------------------------------------------------

struct Key {
  std::string bytes;
  bool echoed = false;  // typed into a number input: only its echo should be sent
};

struct Script {
  std::string name;
  std::string path;
  std::string description;
  std::vector<Key> keys;
  std::vector<std::string> arguments;
  // Answered at start as a terminal would; the peers that replay destellos' bytes ask too,
  // but read no answer, which the pty would then echo into their stream.
  bool answered = true;
  // How long the terminal takes to answer, as over a slow link.
  std::chrono::milliseconds answer_delay{0};
  std::string_view answers = kAttributes;
  // The programs' bytes are held against a reference for the terminal the answers make;
  // the peers have none.
  std::optional<bench::TerminalProfile> priced_as = std::nullopt;
};

void press(Script& s, std::string_view keys) {
  for (char c : keys) s.keys.push_back({std::string(1, c), false});
}

// A number typed digit by digit, then Enter.
void type_number(Script& s, std::string_view digits) {
  for (char c : digits) s.keys.push_back({std::string(1, c), true});
  s.keys.push_back({"\r", false});
}

// One menu item that reads two operands and waits for a key.
void operation(Script& s, std::string_view item, std::string_view a, std::string_view b) {
  press(s, item);
  type_number(s, a);
  type_number(s, b);
  press(s, " ");
}

std::vector<Script> program_scripts(const std::string& dir) {
  std::vector<Script> all;
  auto add = [&](std::string name, std::string description) -> Script& {
    all.push_back({name, dir + "/" + name, std::move(description), {}, {}});
    all.back().priced_as = bench::unidentified_profile();
    return all.back();
  };
  Script& calculadora = add("calculadora", "12+30, 50-8, 6*7, 100/7, 2^10, 6");
  operation(calculadora, "1", "12", "30");
  operation(calculadora, "2", "50", "8");
  operation(calculadora, "3", "6", "7");
  operation(calculadora, "4", "100", "7");
  operation(calculadora, "5", "2", "10");
  press(calculadora, "6");
  Script& sumaresta = add("sumaresta", "12+30, 50-8, 3");
  operation(sumaresta, "1", "12", "30");
  operation(sumaresta, "2", "50", "8");
  press(sumaresta, "3");
  press(add("listanum", "the three series, 4"), "1 2 3 4");
  for (const char* name : {"circulo", "cuadrado", "triangulo", "rectangulo"}) {
    press(add(name, "one key"), " ");
  }
  press(add("muestrario", "the three waits"), "   ");
  add("destellos", "no keys");
  return all;
}

// The same scripts on a terminal that answers as xterm 379 does, which the programs
// identify: what they send there is held against xterm's reference.
std::vector<Script> answered_as_xterm(std::vector<Script> scripts) {
  for (Script& s : scripts) {
    s.answers = kXtermAnswers;
    s.priced_as = bench::xterm_profile();
  }
  return scripts;
}

// ---- /proc ---------------------------------------------------------------------------

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

long field(const std::string& text, std::string_view name) {
  const std::size_t at = text.find(name);
  if (at == std::string::npos) return -1;
  return std::atol(text.c_str() + at + name.size());
}

std::string proc(pid_t pid, const char* file) {
  return read_file("/proc/" + std::to_string(pid) + "/" + file);
}

// Asleep in a read or poll of its terminal.
bool waiting_for_input(pid_t pid) {
  const std::string stat = proc(pid, "stat");
  const std::size_t paren = stat.rfind(')');
  if (paren == std::string::npos || paren + 2 >= stat.size() || stat[paren + 2] != 'S') {
    return false;
  }
  long number = -1;
  if (std::sscanf(proc(pid, "syscall").c_str(), "%ld", &number) != 1) return false;
  return pty_testing::is_reading_syscall(number);
}

// ---- One run ---------------------------------------------------------------------------

struct Run {
  std::string error;  // empty when the run completed
  std::string stream;
  double first_byte_ms = -1;  // from the exec to the first byte read
  double until_ms = -1;       // from the exec to the byte the run was to end at
  long writes = -1;
  long peak_kib = -1;
  double wall_ms = 0;
  double cpu_ms = 0;
  std::size_t echoed_keys = 0;
  std::size_t max_echo_bytes = 0;       // the most bytes sent for one echoed key
  std::vector<std::size_t> key_starts;  // stream size as each key was typed
};

[[noreturn]] void start_child(int slave, const Script& script, const sigset_t& old_mask) {
  sigprocmask(SIG_SETMASK, &old_mask, nullptr);
  if (login_tty(slave) != 0) _exit(126);
  setenv("TERM", "xterm-256color", 1);
  // Glyphs in UTF-8 whatever locale the runner has: the same bytes on every machine.
  setenv("LANG", "C.UTF-8", 1);
  for (const char* name : {"COLORTERM", "LINES", "COLUMNS", "LC_ALL", "LC_CTYPE"}) unsetenv(name);
  if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(125);
  raise(SIGSTOP);  // the runner sets its trace options and starts the clock
  std::vector<char*> argv{const_cast<char*>(script.path.c_str())};
  for (const std::string& a : script.arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(argv[0], argv.data());
  _exit(127);
}

class Runner {
 public:
  // until_bytes: the run ends, killed, as soon as that many bytes have come, and no key
  // is typed (a wait for the answers is no wait for a key).
  Run run(const Script& script, std::size_t until_bytes = 0) {
    Run result;
    exit_signal_ = 0;
    started_ = false;
    result.stream.reserve(1 << 20);
    sigset_t chld, old_mask;
    sigemptyset(&chld);
    sigaddset(&chld, SIGCHLD);
    sigprocmask(SIG_BLOCK, &chld, &old_mask);
    const int signals = signalfd(-1, &chld, SFD_NONBLOCK | SFD_CLOEXEC);
    int master = -1, slave = -1;
    winsize size{25, 80, 0, 0};
    if (signals < 0 || openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
      if (signals >= 0) close(signals);
      sigprocmask(SIG_SETMASK, &old_mask, nullptr);
      result.error = "no pseudo-terminal";
      return result;
    }
    const pid_t pid = fork();
    if (pid == 0) start_child(slave, script, old_mask);
    close(slave);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    fcntl(master, F_SETFD, FD_CLOEXEC);

    int status = 0;
    waitpid(pid, &status, __WALL);  // stopped before the exec, or unable to be traced
    if (!WIFSTOPPED(status)) {
      close(master);
      close(signals);
      sigprocmask(SIG_SETMASK, &old_mask, nullptr);
      result.error = "could not trace the program";
      return result;
    }
    ptrace(PTRACE_SETOPTIONS, pid, nullptr,
           PTRACE_O_TRACEEXIT | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL);
    const Clock::time_point start = Clock::now();
    ptrace(PTRACE_CONT, pid, nullptr, nullptr);

    std::size_t next_key = 0;
    std::size_t key_started_at = 0;  // stream size when the last key was typed
    bool last_key_echoed = false;
    long rchar_wanted = 0;
    bool exited = false, eof = false;
    bool answered = false;                       // the start's query, as a terminal answers it
    std::optional<Clock::time_point> answer_at;  // when the answer is written
    rusage usage{};
    while (!(exited && eof)) {
      if (Clock::now() - start > kRunLimit) {
        result.error = "timed out after " + std::to_string(next_key) + " keys";
        kill(pid, SIGKILL);
        waitpid(pid, &status, __WALL);
        break;
      }
      const bool key_due =
          !exited && answered && !answer_at && until_bytes == 0 && next_key < script.keys.size();
      pollfd fds[2] = {{eof ? -1 : master, POLLIN, 0}, {signals, POLLIN, 0}};
      const timespec slice{0, 200'000};
      ppoll(fds, 2, key_due || answer_at ? &slice : nullptr, nullptr);
      if (!eof) eof = drain(master, result.stream);
      // The query, where the program asks, is in its first write. No key before the
      // program has read the answer: its first screen comes first.
      if (!answered && !result.stream.empty()) {
        answered = true;
        if (script.answered && result.stream.find(kAskedAttributes) != std::string::npos) {
          answer_at = Clock::now() + script.answer_delay;
        }
      }
      if (answer_at && Clock::now() >= *answer_at) {
        answer_at.reset();
        rchar_wanted = field(proc(pid, "io"), "rchar:") + static_cast<long>(script.answers.size());
        if (write(master, script.answers.data(), script.answers.size()) < 0) {
          result.error = "no answer";
        }
      }
      if (result.first_byte_ms < 0 && !result.stream.empty()) {
        result.first_byte_ms =
            std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      }
      if (until_bytes > 0 && result.stream.size() >= until_bytes) {
        result.until_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        kill(pid, SIGKILL);
        while (waitpid(pid, &status, __WALL) == pid && WIFSTOPPED(status)) {
          ptrace(PTRACE_CONT, pid, nullptr, nullptr);
        }
        close(master);
        close(signals);
        sigprocmask(SIG_SETMASK, &old_mask, nullptr);
        return result;
      }
      if (fds[1].revents & POLLIN) {
        signalfd_siginfo info;
        while (read(signals, &info, sizeof info) > 0) {
        }
        exited = reap(pid, result, usage) || exited;
      }
      if (!key_due) continue;
      // Type the next key once the program has read the last one, sent all it made of it
      // and gone back to waiting: asleep in a read, its counts the same on both sides of
      // that look (it did nothing meanwhile), and all it wrote read here.
      const std::string io = proc(pid, "io");
      if (!waiting_for_input(pid) || proc(pid, "io") != io) continue;
      const long rchar = field(io, "rchar:");
      const long wchar = field(io, "wchar:");
      if (rchar < rchar_wanted || static_cast<long>(result.stream.size()) < wchar) continue;
      if (next_key > 0) note_reaction(result, key_started_at, last_key_echoed);
      const Key& key = script.keys[next_key++];
      key_started_at = result.stream.size();
      result.key_starts.push_back(key_started_at);
      last_key_echoed = key.echoed;
      rchar_wanted = rchar + static_cast<long>(key.bytes.size());
      if (write(master, key.bytes.data(), key.bytes.size()) !=
          static_cast<ssize_t>(key.bytes.size())) {
        result.error = "could not type";
      }
    }
    const Clock::time_point end = Clock::now();
    if (next_key > 0) note_reaction(result, key_started_at, last_key_echoed);
    close(master);
    close(signals);
    sigprocmask(SIG_SETMASK, &old_mask, nullptr);

    result.wall_ms = std::chrono::duration<double, std::milli>(end - start).count();
    result.cpu_ms = (static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3);
    if (result.error.empty() && next_key < script.keys.size()) {
      result.error = "ended after " + std::to_string(next_key) + " of " +
                     std::to_string(script.keys.size()) + " keys";
    }
    if (!started_) result.error = "could not start " + script.path;
    if (result.error.empty() && exit_signal_ != 0) {
      result.error = std::string("killed by ") + strsignal(exit_signal_);
    }
    if (result.error.empty() && (result.writes < 0 || result.peak_kib <= 0)) {
      result.error = "its write count and peak memory could not be read at its exit";
    }
    return result;
  }

 private:
  // Reads all that has arrived; true at the end of the stream (no writer left).
  static bool drain(int master, std::string& stream) {
    char buffer[64 * 1024];
    for (;;) {
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n > 0) {
        stream.append(buffer, static_cast<std::size_t>(n));
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        return !(n < 0 && errno == EAGAIN);
      }
    }
  }

  static void note_reaction(Run& result, std::size_t started_at, bool echoed) {
    if (!echoed) return;
    ++result.echoed_keys;
    result.max_echo_bytes = std::max(result.max_echo_bytes, result.stream.size() - started_at);
  }

  // Handles the child's stops and its end; true once it has ended.
  bool reap(pid_t pid, Run& result, rusage& usage) {
    int status = 0;
    while (wait4(pid, &status, WNOHANG | __WALL, &usage) == pid) {
      if (WIFEXITED(status) || WIFSIGNALED(status)) {
        exit_signal_ = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        return true;
      }
      if (!WIFSTOPPED(status)) continue;
      int deliver = 0;
      if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
        // About to end, its memory still mapped: its own figures, not the runner's.
        const std::string io = proc(pid, "io");
        result.writes = field(io, "syscw:");
        result.peak_kib = field(proc(pid, "status"), "VmHWM:");
      } else if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXEC << 8))) {
        started_ = true;
      } else {
        deliver = WSTOPSIG(status);
      }
      ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(deliver)));
    }
    return false;
  }

  int exit_signal_ = 0;
  bool started_ = false;  // the exec went through
};

// ---- Figures ---------------------------------------------------------------------------

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 == 1 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// The value at fraction q of the sorted values (the nearest rank).
double quantile(std::vector<double> values, double q) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(q * static_cast<double>(values.size() - 1) + 0.5)];
}

struct Summary {
  const Script* script = nullptr;
  std::vector<Run> runs;
  std::string error;

  bool ok() const { return error.empty(); }
  const Run& first() const { return runs.front(); }
  bool same_bytes() const {
    return std::all_of(runs.begin(), runs.end(),
                       [&](const Run& r) { return r.stream == first().stream; });
  }
  long most_writes() const {
    long most = 0;
    for (const Run& r : runs) most = std::max(most, r.writes);
    return most;
  }
  long fewest_writes() const {
    long fewest = first().writes;
    for (const Run& r : runs) fewest = std::min(fewest, r.writes);
    return fewest;
  }
  double wall() const {
    std::vector<double> v;
    for (const Run& r : runs) v.push_back(r.wall_ms);
    return median(v);
  }
  double cpu() const {
    std::vector<double> v;
    for (const Run& r : runs) v.push_back(r.cpu_ms);
    return median(v);
  }
  // The median is the figure held to the target: the kernel maps, around each page a
  // program touches, neighbouring pages of the C library that happen to be in the page
  // cache, a few hundred KiB more or less from run to run of the same program.
  long peak() const {
    std::vector<double> v;
    for (const Run& r : runs) v.push_back(static_cast<double>(r.peak_kib));
    return static_cast<long>(median(v));
  }
  long highest_peak() const {
    long most = 0;
    for (const Run& r : runs) most = std::max(most, r.peak_kib);
    return most;
  }
};

void record(Summary& s, Run run) {
  if (!run.error.empty() && s.error.empty()) s.error = run.error;
  s.runs.push_back(std::move(run));
}

std::string fixed(double value, int decimals) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// The middle half of paired rounds' ratios: how far one round's figure is to be trusted.
std::string spread(const std::vector<double>& ratios) {
  return fixed(quantile(ratios, 0.25), 3) + " to " + fixed(quantile(ratios, 0.75), 3);
}

struct Report {
  std::ostringstream out;      // the tables
  std::ostringstream targets;  // then each target, met or missed
  bool missed = false;

  void target(bool met, const std::string& what) {
    targets << "- " << (met ? "met" : "**MISSED**") << ": " << what << "\n";
    missed = missed || !met;
  }
  // A timed target, held to the median of paired rounds' ratios: missed only when their
  // whole interval is past the bound (median_interval.h, bench/README.md).
  void bounded(bench::Verdict verdict, const std::string& what) {
    const bool was_missed = verdict == bench::Verdict::missed;
    targets << "- " << (was_missed ? "**MISSED**" : bench::said(verdict)) << ": " << what << "\n";
    missed = missed || was_missed;
  }
  std::string text() const { return out.str() + "\nTargets:\n\n" + targets.str(); }
};

std::size_t waits_and_end(const Summary& s) { return s.script->keys.size() + 1; }

// Who the terminal was: a program's row names it, for its two sets of runs.
std::string answered_as(const Script& s) {
  if (!s.priced_as) return "";
  return s.answers == kXtermAnswers ? "xterm 379" : "DA1 only";
}

// A program named with the terminal it ran on, where that is not the usual one.
std::string titled(const Script& s) {
  return s.answers == kXtermAnswers ? s.name + " (xterm 379)" : s.name;
}

// Writes a program may make: one per wait and one at the end, one more each time its
// output filled the terminal layer's buffer, and the hand-back, which is written on its
// own once the terminal has its modes back.
// One write for each wait and the end, one for the hand-back, one for the start's query
// (its answer has to come before the first screen is drawn), and one for each full buffer.
std::size_t writes_allowed(const Summary& s) {
  const bool asks = s.first().stream.find(kAskedAttributes) != std::string::npos;
  return waits_and_end(s) + s.first().stream.size() / kBufferBytes + 1 + (asks ? 1 : 0);
}

double reference_ratio(const Summary& s, std::size_t reference) {
  return static_cast<double>(s.first().stream.size()) / static_cast<double>(reference);
}

void table(Report& report, const std::vector<Summary>& all,
           const std::vector<std::size_t>& references) {
  report.out
      << "| program | answers | script | runs | bytes | reference | bytes / reference | writes "
         "| waits + end | screen erases | wall ms | cpu ms | peak KiB (highest) | same bytes "
         "every run |\n"
         "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n";
  for (std::size_t i = 0; i < all.size(); ++i) {
    const Summary& s = all[i];
    report.out << "| " << s.script->name << " | " << answered_as(*s.script) << " | "
               << s.script->description << " | ";
    if (!s.ok()) {
      report.out << s.runs.size() << " | failed: " << s.error << " | | | | | | | | | |\n";
      continue;
    }
    report.out << s.runs.size() << " | " << s.first().stream.size() << " | ";
    if (references[i] > 0) {
      report.out << references[i] << " | " << fixed(reference_ratio(s, references[i]), 3) << " | ";
    } else {
      report.out << " | | ";
    }
    const long fewest = s.fewest_writes(), most = s.most_writes();
    report.out << fewest << (most != fewest ? "-" + std::to_string(most) : "") << " | "
               << waits_and_end(s) << " | " << bench::screen_erases(s.first().stream).size()
               << " | " << fixed(s.wall(), 1) << " | " << fixed(s.cpu(), 1) << " | " << s.peak()
               << " (" << s.highest_peak() << ") | " << (s.same_bytes() ? "yes" : "no") << " |\n";
  }
}

struct Pairing {
  std::vector<double> wall_vs_reference, wall_vs_one_write, ncurses_over_destellos;
  std::vector<double> cpu_vs_fair_peer, cpu_vs_one_write;  // user + system
};

// The hand-back starts with its colour reset: the fair peer writes it once the terminal
// has its modes back, as the programs do.
std::size_t hand_back_size(std::string_view stream) {
  const std::size_t at = stream.rfind("\x1b[0m");
  return at == std::string_view::npos ? 0 : stream.size() - at;
}

void clear_targets(Report& report, const Summary& destellos, const Summary& reference,
                   const Summary& ncurses, const Pairing& p) {
  const double wall = median(p.wall_vs_reference);
  const double one_write = median(p.wall_vs_one_write);
  const double speedup = median(p.ncurses_over_destellos);
  const auto bytes = [&](const Summary& s) { return static_cast<double>(s.first().stream.size()); };
  const double d = bytes(destellos);
  report.out << "\nPaired rounds: " << p.wall_vs_reference.size()
             << " (order rotated each round); medians of the rounds' ratios.\n\n"
             << "| ratio | bytes | wall time |\n|---|---|---|\n"
             << "| destellos / reference (one write per clear) | " << fixed(d / bytes(reference), 3)
             << " | " << fixed(wall, 3) << " |\n"
             << "| destellos / its own bytes in one write | 1.000 | " << fixed(one_write, 3)
             << " |\n"
             << "| ncurses / destellos | " << fixed(bytes(ncurses) / d, 2) << " | "
             << fixed(speedup, 2) << " |\n"
             << "\ndestellos' CPU (user + system) over its peers', medians of the rounds' "
                "ratios (spread: the middle half of the rounds):\n\n"
             << "| peer | cpu ratio | middle half |\n|---|---|---|\n"
             << "| fair peer (C: its terminal set-up, its bytes at once) | "
             << fixed(median(p.cpu_vs_fair_peer), 3) << " | " << spread(p.cpu_vs_fair_peer)
             << " |\n"
             << "| its own bytes in one write (C) | " << fixed(median(p.cpu_vs_one_write), 3)
             << " | " << spread(p.cpu_vs_one_write) << " |\n";
  const bench::MedianInterval one_write_m = bench::median_interval(p.wall_vs_one_write);
  report.bounded(bench::at_most(one_write_m, kOneWriteLimit),
                 "destellos takes " + bench::with_interval(one_write_m, 3) +
                     " times its own bytes in one write (at most 2)");
  const bench::MedianInterval speedup_m = bench::median_interval(p.ncurses_over_destellos);
  report.bounded(bench::at_least(speedup_m, kNcursesSpeedup),
                 "destellos is " + bench::with_interval(speedup_m, 2) +
                     " times faster than ncurses (at least 20)");
  const bench::MedianInterval cpu_m = bench::median_interval(p.cpu_vs_fair_peer);
  report.bounded(bench::at_most(cpu_m, kCpuLimit), "destellos' CPU (user + system) at " +
                                                       bench::with_interval(cpu_m, 3) +
                                                       " times the fair peer's (at most 1.25)");
  const std::size_t erases = bench::screen_erases(destellos.first().stream).size();
  const double per_clear = d / static_cast<double>(kClears);
  report.target(erases == kClears && per_clear <= kClearLimitBytes,
                "clrscr: " + std::to_string(erases) + " erases for " + std::to_string(kClears) +
                    " clears, " + fixed(per_clear, 2) +
                    " bytes per clear on average, all included (at most 9.1)");
}

void program_targets(Report& report, const std::vector<Summary>& all,
                     const std::vector<std::size_t>& references) {
  for (std::size_t i = 0; i < all.size(); ++i) {
    const Summary& s = all[i];
    if (!s.ok() || references[i] == 0) continue;
    report.target(reference_ratio(s, references[i]) <= kReferenceLimit,
                  titled(*s.script) + " sends " + fixed(reference_ratio(s, references[i]), 3) +
                      " times its reference (at most 1.10)");
    // A terminal that takes only part of a flush at a time (the pty's queue was full)
    // makes the rest a write of its own: those are the terminal's, not the program's.
    if (s.first().stream.size() > kPtyQueueBytes) {
      report.out << "\n"
                 << titled(*s.script) << ": " << s.fewest_writes() << "-" << s.most_writes()
                 << " writes, its " << s.first().stream.size()
                 << " bytes taken by the pty a part at a time.\n";
      continue;
    }
    const long allowed = static_cast<long>(writes_allowed(s));
    report.target(s.most_writes() <= allowed,
                  titled(*s.script) + ": " + std::to_string(s.most_writes()) + " writes for " +
                      std::to_string(waits_and_end(s)) + " waits and its end (at most " +
                      std::to_string(allowed) +
                      ", the hand-back's and the start's query's own writes included)");
  }
  for (const Summary& s : all) {
    if (!s.ok()) continue;
    std::size_t echoed = 0, most = 0;
    for (const Run& r : s.runs) {
      echoed += r.echoed_keys;
      most = std::max(most, r.max_echo_bytes);
    }
    if (echoed > 0) {
      report.target(most <= 1, titled(*s.script) +
                                   ": a typed digit echoed at the cursor sends at " + "most " +
                                   std::to_string(most) + " byte(s) (its glyph: 1)");
    }
  }
  // A program that did not complete its runs cannot be said to meet either.
  std::string varies, large;
  long highest = 0;
  for (std::size_t i = 0; i < all.size(); ++i) {
    const Summary& s = all[i];
    if (references[i] == 0) continue;  // the peers
    if (!s.ok() || !s.same_bytes()) varies += " " + titled(*s.script);
    if (!s.ok() || s.peak() >= kPeakLimitKib) large += " " + titled(*s.script);
    if (s.ok()) highest = std::max(highest, s.peak());
  }
  report.target(varies.empty(), "every program sends the same bytes on every run" +
                                    (varies.empty() ? "" : " (not:" + varies + ")"));
  report.target(large.empty(),
                "every program's median peak is under 2 MiB (2048 KiB); the largest median: " +
                    std::to_string(highest) + " KiB" +
                    (large.empty() ? "" : " (not:" + large + ")"));
}

// Each program's first byte, paired in rounds with the two peers' (order rotated).
void first_byte_targets(Report& report, Runner& runner, const std::vector<Script>& programs,
                        const Script& hello, const Script& initscr) {
  report.out << "\nTime to the first byte, from the exec; " << kFirstByteRounds
             << " paired rounds per program, medians.\n\n"
             << "| program | first byte ms | / C hello-world | / ncurses initscr |\n"
             << "|---|---|---|---|\n";
  std::vector<double> hello_ms, initscr_ms;
  for (const Script& program : programs) {
    std::vector<double> own, over_hello, over_initscr;
    const Script* order[] = {&program, &hello, &initscr};
    bool failed = false;
    for (int round = 0; round < kFirstByteRounds && !failed; ++round) {
      std::rotate(std::begin(order), std::begin(order) + 1, std::end(order));
      double ms[3] = {};
      for (const Script* s : order) {
        const Run r = runner.run(*s, 1);
        failed = failed || r.first_byte_ms < 0;
        ms[s == &program ? 0 : s == &hello ? 1 : 2] = r.first_byte_ms;
      }
      own.push_back(ms[0]);
      hello_ms.push_back(ms[1]);
      initscr_ms.push_back(ms[2]);
      over_hello.push_back(ms[0] / ms[1]);
      over_initscr.push_back(ms[0] / ms[2]);
    }
    if (failed) {
      report.out << "| " << program.name << " | failed | | |\n";
      report.target(false, program.name + ": no first byte");
      continue;
    }
    report.out << "| " << program.name << " | " << fixed(median(own), 2) << " | "
               << fixed(median(over_hello), 2) << " | " << fixed(median(over_initscr), 2) << " |\n";
    // A program that never waits sends its first byte with its whole run's output: its
    // start is measured by the others, its run by the clear loops above.
    if (program.keys.empty()) continue;
    const bench::MedianInterval m = bench::median_interval(over_initscr);
    report.bounded(bench::at_most(m, kFirstByteLimit),
                   program.name + ": first byte at " + bench::with_interval(m, 2) +
                       " times the ncurses start's (at most 1.0)");
  }
  report.out << "\ndestellos waits for nothing: its first write is its whole run (no target).\n"
             << "\nThe peers themselves: C hello-world " << fixed(median(hello_ms), 2)
             << " ms, ncurses initscr " << fixed(median(initscr_ms), 2) << " ms.\n\n";
}

// muestrario's first screen whole (every byte before it waits for its first key, as one
// run that types them saw it), paired in rounds with the same chart drawn by ncurses; then
// on terminals that answer late or never, where the start's wait is the cost.
void first_screen_targets(Report& report, Runner& runner, const Script& program,
                          const Script& peer) {
  const Run whole = runner.run(program), peer_whole = runner.run(peer);
  if (!whole.error.empty() || !peer_whole.error.empty() || whole.key_starts.empty() ||
      peer_whole.key_starts.empty()) {
    report.target(false, program.name + ": its first screen could not be measured");
    return;
  }
  const std::size_t screen = whole.key_starts[0], peer_screen = peer_whole.key_starts[0];
  std::vector<double> own, peer_ms, ratios;
  const Script* order[] = {&program, &peer};
  for (int round = 0; round < kFirstByteRounds; ++round) {
    std::rotate(std::begin(order), std::begin(order) + 1, std::end(order));
    double ms[2] = {};
    for (const Script* s : order) {
      ms[s == &program ? 0 : 1] = runner.run(*s, s == &program ? screen : peer_screen).until_ms;
    }
    if (ms[0] < 0 || ms[1] < 0) {
      report.target(false, program.name + ": a first screen did not come");
      return;
    }
    own.push_back(ms[0]);
    peer_ms.push_back(ms[1]);
    ratios.push_back(ms[0] / ms[1]);
  }
  report.out << "\nmuestrario's first full screen (" << screen << " bytes; ncurses' chart "
             << peer_screen << "), from the exec, medians of " << kFirstByteRounds
             << " paired rounds at once and of " << kSlowAnswerRounds << " runs otherwise.\n\n"
             << "| terminal answers | first screen ms | / ncurses chart |\n|---|---|---|\n"
             << "| at once | " << fixed(median(own), 2) << " | " << fixed(median(ratios), 2)
             << " (middle half " << spread(ratios) << ") |\n";
  const auto slow = [&](const char* label, bool answered, std::chrono::milliseconds delay) {
    Script late = program;
    late.answered = answered;
    late.answer_delay = delay;
    std::vector<double> ms;
    for (int i = 0; i < kSlowAnswerRounds; ++i) ms.push_back(runner.run(late, screen).until_ms);
    report.out << "| " << label << " | " << fixed(median(ms), 2) << " | "
               << fixed(median(ms) / median(peer_ms), 2) << " |\n";
  };
  slow("after 100 ms", true, std::chrono::milliseconds(100));
  slow("never", false, {});
  report.out << "\nThe ncurses chart's own: " << fixed(median(peer_ms), 2) << " ms.\n";
  const bench::MedianInterval m = bench::median_interval(ratios);
  report.bounded(bench::at_most(m, kFirstScreenLimit),
                 program.name + ": first full screen at " + bench::with_interval(m, 2) +
                     " times the ncurses chart's (at most 1.2)");
}

// Each key of the first run and what the program sent in answer, for finding out where
// the bytes go.
void trace(const Summary& s) {
  const Run& run = s.first();
  std::printf("%s: before the first key: %s\n", s.script->name.c_str(),
              pty_testing::escape_bytes(
                  std::string_view(run.stream)
                      .substr(0, run.key_starts.empty() ? run.stream.size() : run.key_starts[0]))
                  .c_str());
  for (std::size_t i = 0; i < run.key_starts.size(); ++i) {
    const std::size_t end =
        i + 1 < run.key_starts.size() ? run.key_starts[i + 1] : run.stream.size();
    std::printf("  key %s -> %s\n", pty_testing::escape_bytes(s.script->keys[i].bytes).c_str(),
                pty_testing::escape_bytes(
                    std::string_view(run.stream).substr(run.key_starts[i], end - run.key_starts[i]))
                    .c_str());
  }
}

// For the end-to-end benchmark: a program's reference as measured here, and destellos' and
// muestrario's for each terminal it runs in and each window size, as NAME.TERMINAL.COLSxROWS.
void write_references(const std::string& dir, const Summary& s, const bench::Reference& r,
                      std::string& wrong) {
  const std::string& name = s.script->name;
  std::ofstream(dir + "/" + name, std::ios::binary) << r.bytes;
  if (name != "destellos" && name != "muestrario") return;
  for (const char* terminal : {"xterm", "sakura", "kitty", "alacritty", "tmux", "screen"}) {
    for (const auto& [cols, rows] : {std::pair{80, 25}, std::pair{200, 60}}) {
      const bench::Reference t = bench::reference_stream(s.first().stream, s.first().key_starts,
                                                         bench::profile_of(terminal, cols, rows));
      const std::string size = std::to_string(cols) + "x" + std::to_string(rows);
      if (!t.mismatch.empty()) wrong += " " + name + " for " + terminal + " " + size;
      // cat reads no answers: a query in its bytes would only leave them for the next
      // contender to find.
      std::string bytes = t.bytes;
      if (const std::size_t at = bytes.find(kStartQuery); at != std::string::npos) {
        bytes.erase(at, kStartQuery.size());
      }
      std::ofstream(dir + "/" + name + "." + terminal + "." + size, std::ios::binary) << bytes;
    }
  }
}

struct Options {
  // The clear loops' rounds: one round's CPU ratio spreads over a third of its value on this
  // shared machine. Four runs of 31 rounds of one build gave medians from 1.16 to 1.34;
  // three of 101 (about 10 s, most of it the ncurses loop) from 1.14 to 1.17.
  int rounds = 101;
  std::string markdown;       // also write the report here
  std::string traced;         // show this program's stream key by key
  std::string destellos;      // another build of destellos, to compare renderers
  std::string programs;       // another build's programs (a directory), to compare
  bool clears_only = false;   // only the clear loops
  std::string reference_dir;  // write each program's reference stream into this directory
};

Options parse_options(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--rounds" && i + 1 < argc) {
      o.rounds = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--markdown" && i + 1 < argc) {
      o.markdown = argv[++i];
    } else if (arg == "--trace" && i + 1 < argc) {
      o.traced = argv[++i];
    } else if (arg == "--destellos" && i + 1 < argc) {
      o.destellos = argv[++i];
    } else if (arg == "--programs" && i + 1 < argc) {
      o.programs = argv[++i];
    } else if (arg == "--references" && i + 1 < argc) {
      o.reference_dir = argv[++i];
    } else if (arg == "--clears-only") {
      o.clears_only = true;
    } else {
      std::fprintf(stderr,
                   "usage: %s [--rounds N] [--markdown FILE] [--trace PROGRAM] "
                   "[--destellos PATH] [--programs DIR] [--clears-only] [--references DIR]\n",
                   argv[0]);
      std::exit(2);
    }
  }
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parse_options(argc, argv);
  std::vector<Script> scripts =
      program_scripts(options.programs.empty() ? PROGRAM_DIR : options.programs);
  if (options.clears_only) {
    std::erase_if(scripts, [](const Script& s) { return s.name != "destellos"; });
  }
  if (!options.destellos.empty()) scripts.back().path = options.destellos;
  const std::vector<Script> programs = scripts;
  if (!options.clears_only) {
    const std::vector<Script> on_xterm = answered_as_xterm(programs);
    scripts.insert(scripts.end(), on_xterm.begin(), on_xterm.end());
  }
  char saved[] = "/tmp/destellos-stream-XXXXXX";
  const int saved_fd = mkstemp(saved);
  if (saved_fd < 0) return 2;
  close(saved_fd);
  scripts.push_back({"reference_clears", REFERENCE_PROGRAM, "ED 2, a write per clear", {}, {}});
  scripts.push_back(
      {"one_write", ONE_WRITE_PROGRAM, "destellos' bytes, one write", {}, {saved}, false});
  // Its hand-back's size is known once destellos has run.
  scripts.push_back(
      {"fair_peer", FAIR_PEER_PROGRAM, "destellos' bytes, its terminal set-up", {}, {}, false});
  scripts.push_back({"ncurses_clears", NCURSES_PROGRAM, "erase + refresh", {}, {}});

  Runner runner;
  std::vector<Summary> all(scripts.size());
  for (std::size_t i = 0; i < scripts.size(); ++i) all[i].script = &scripts[i];
  auto named = [&](std::string_view name) -> Summary& {
    return *std::find_if(all.begin(), all.end(),
                         [&](const Summary& s) { return s.script->name == name; });
  };
  Summary& destellos = named("destellos");
  Summary& reference = named("reference_clears");
  Summary& one_write = named("one_write");
  Summary& ncurses = named("ncurses_clears");
  Summary& fair_peer = named("fair_peer");
  const auto peer = [&](const Summary& s) {
    return &s == &reference || &s == &one_write || &s == &ncurses || &s == &fair_peer;
  };

  // The interactive programs: seven runs each, to see that the stream never varies and
  // for a median of their peak memory.
  for (Summary& s : all) {
    if (&s == &destellos || peer(s)) continue;
    for (int i = 0; i < 7 && s.ok(); ++i) record(s, runner.run(*s.script));
  }
  // destellos once alone, for its bytes to be sent in one write; then the clear loops,
  // paired in rounds.
  record(destellos, runner.run(*destellos.script));
  if (destellos.ok()) {
    std::ofstream(saved, std::ios::binary) << destellos.first().stream;
    scripts[&fair_peer - all.data()].arguments = {
        saved, std::to_string(hand_back_size(destellos.first().stream))};
  }
  Pairing pairing;
  Summary* order[] = {&destellos, &reference, &one_write, &fair_peer, &ncurses};
  const auto all_ok = [&] {
    return std::all_of(std::begin(order), std::end(order),
                       [](const Summary* s) { return s->ok(); });
  };
  for (int round = 0; round < options.rounds && destellos.ok(); ++round) {
    std::rotate(std::begin(order), std::begin(order) + 1, std::end(order));
    for (Summary* s : order) record(*s, runner.run(*s->script));
    if (!all_ok()) break;
    const Run& d = destellos.runs.back();
    pairing.wall_vs_reference.push_back(d.wall_ms / reference.runs.back().wall_ms);
    pairing.wall_vs_one_write.push_back(d.wall_ms / one_write.runs.back().wall_ms);
    pairing.ncurses_over_destellos.push_back(ncurses.runs.back().wall_ms / d.wall_ms);
    pairing.cpu_vs_fair_peer.push_back(d.cpu_ms / fair_peer.runs.back().cpu_ms);
    pairing.cpu_vs_one_write.push_back(d.cpu_ms / one_write.runs.back().cpu_ms);
  }
  std::remove(saved);

  // The references, from the screens each program's first run showed.
  std::vector<std::size_t> references(all.size(), 0);
  std::string wrong;
  for (std::size_t i = 0; i < all.size(); ++i) {
    const Script& script = *all[i].script;
    if (!all[i].ok() || !script.priced_as) continue;
    const bench::Reference r = bench::reference_stream(
        all[i].first().stream, all[i].first().key_starts, *script.priced_as);
    references[i] = r.bytes.size();
    if (!r.mismatch.empty()) wrong += " " + titled(script) + " (" + r.mismatch + ")";
    if (!options.reference_dir.empty() && i < programs.size()) {
      write_references(options.reference_dir, all[i], r, wrong);
    }
  }

  Report report;
  table(report, all, references);
  if (all_ok()) {
    clear_targets(report, destellos, reference, ncurses, pairing);
  } else {
    report.out << "\nThe clear loops did not all complete: no ratios.\n";
  }
  program_targets(report, all, references);
  report.target(wrong.empty(),
                "every reference, replayed through the emulator, shows its program's screens" +
                    (wrong.empty() ? "" : ": not" + wrong));
  if (!options.clears_only) {
    const Script hello{"hello", HELLO_PROGRAM, "C hello-world", {}, {}};
    const Script initscr{"initscr", INITSCR_PROGRAM, "ncurses start", {}, {}};
    first_byte_targets(report, runner, programs, hello, initscr);
    Script chart{"ncurses_chart", NCURSES_CHART_PROGRAM, "muestrario's screens by ncurses", {}, {}};
    press(chart, "   ");
    first_screen_targets(report, runner,
                         *std::find_if(programs.begin(), programs.end(),
                                       [](const Script& p) { return p.name == "muestrario"; }),
                         chart);
  }
  const bool failed = std::any_of(all.begin(), all.end(), [](const Summary& s) { return !s.ok(); });
  if (failed) report.out << "\nSome runs failed: their programs have no figures above.\n";

  std::fputs(report.text().c_str(), stdout);
  for (const Summary& s : all) {
    if (s.script->name == options.traced && !s.runs.empty()) trace(s);
  }
  if (!options.markdown.empty()) std::ofstream(options.markdown) << report.text();
  return failed ? 2 : report.missed ? 1 : 0;
}
