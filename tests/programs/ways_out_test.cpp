// Every way a program can end, or be stopped, or have its window changed, leaves the
// user's terminal usable: the modes it had before (echo, line editing, signal keys), its
// own colours, a visible cursor. calculadora stands for all nine: they share the console.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

#include "tests/support/case_name.h"
#include "tests/support/hand_back.h"
#include "tests/support/job_control.h"
#include "tests/support/pty_harness.h"
#include "tests/support/scratch_file.h"

namespace {

using pty_testing::ExitStatus;
using pty_testing::expect_handed_back;
using pty_testing::is_raw;
using pty_testing::kHandBack;
using pty_testing::Options;
using pty_testing::PtySession;

const std::string kCalculadora = PROGRAM_DIR "/calculadora";
const std::string kDestellos = PROGRAM_DIR "/destellos";

// A stop or a resumption that lands in LeakSanitizer's check at exit can hang it: the
// sanitizer build runs the stop tests without it (the other builds ignore the variable).
Options no_leak_check() {
  Options options;
  options.env = {"ASAN_OPTIONS=detect_leaks=0"};
  return options;
}

// SIGQUIT and the crash signals would leave core files about.
class NoCoreFiles : public ::testing::Environment {
 public:
  void SetUp() override {
    const rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
  }
};
[[maybe_unused]] ::testing::Environment* const kNoCoreFiles =
    ::testing::AddGlobalTestEnvironment(new NoCoreFiles);

void type_each(PtySession& s, const std::vector<std::string>& keys) {
  for (const std::string& k : keys) {
    s.type(k);
    ASSERT_TRUE(s.wait_idle());
  }
}

// The bytes sent from `offset` on, alone, on a blank emulator, show every glyph, colour
// and the cursor the session shows: the whole screen was drawn again from there.
::testing::AssertionResult redrawn_from(const PtySession& s, std::size_t offset) {
  const std::string_view bytes = std::string_view(s.raw()).substr(offset);
  const pty_testing::Snapshot again = pty_testing::replay(bytes, s.cols(), s.rows());
  const pty_testing::Snapshot shown = s.snapshot();
  // The screen's cells; what stands beside or below it on a larger window is not ours.
  for (int y = 1; y <= std::min(s.rows(), 25); ++y) {
    for (int x = 1; x <= std::min(s.cols(), 80); ++x) {
      if (!pty_testing::same_pc_cell(again.at(x, y), shown.at(x, y))) {
        return ::testing::AssertionFailure()
               << "(" << x << ", " << y << ") is not drawn again; the bytes since: "
               << pty_testing::escape_bytes(bytes.substr(0, 300)) << "\n"
               << s.screen_text();
      }
    }
  }
  if (again.cursor != shown.cursor)
    return ::testing::AssertionFailure() << "the cursor is not put back";
  return ::testing::AssertionSuccess();
}

// ---- Ends ------------------------------------------------------------------------------

struct EndCase {
  const char* name;
  std::vector<std::string> keys = {};  // typed first, each then waited on
  int signal = 0;                      // then sent from outside, when not 0...
  std::string last_keys = "";          // ...or these typed
  ExitStatus status;
};

void PrintTo(const EndCase& c, std::ostream* out) { *out << c.name; }

class EndTest : public ::testing::TestWithParam<EndCase> {};

TEST_P(EndTest, EndsAsExpectedAndHandsTheTerminalBack) {
  const EndCase& c = GetParam();
  PtySession s(kCalculadora);
  ASSERT_TRUE(s.wait_idle());
  type_each(s, c.keys);
  ASSERT_TRUE(is_raw(s.modes()));
  if (c.signal != 0) {
    s.send_signal(c.signal);
  } else {
    s.type(c.last_keys);
  }
  ASSERT_EQ(s.wait_exit(), c.status);
  expect_handed_back(s);
}

const std::vector<std::string> kInTheLineInput = {"1", "12"};

INSTANTIATE_TEST_SUITE_P(
    Calculadora, EndTest,
    ::testing::Values(EndCase{.name = "ItemSix", .last_keys = "6", .status = ExitStatus::exited(0)},
                      EndCase{.name = "DivideError",
                              .keys = {"4", "5\r"},
                              .last_keys = "0\r",
                              .status = ExitStatus::exited(3)},
                      EndCase{.name = "FloatingPointError",
                              .keys = {"5", "0\r"},
                              .last_keys = "-1\r",
                              .status = ExitStatus::exited(1)},
                      EndCase{.name = "CtrlCInTheLineInput",
                              .keys = kInTheLineInput,
                              .last_keys = "\x03",
                              .status = ExitStatus::killed_by(SIGINT)},
                      EndCase{.name = "SigtermAtTheMenu",
                              .signal = SIGTERM,
                              .status = ExitStatus::killed_by(SIGTERM)}),
    pty_testing::case_name);

// Every signal whose default action ends a process, at the menu and in the line input,
// on a terminal taller than the screen (so that rows 1-25 are the scroll region): the
// program ends by that very signal, and the terminal has its modes, colours, cursor and
// whole scroll region back.
std::vector<int> ending_signals() {
  std::vector<int> signals = {SIGHUP,  SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT,
                              SIGBUS,  SIGFPE,  SIGUSR1,   SIGSEGV, SIGUSR2, SIGPIPE,
                              SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU, SIGXFSZ, SIGVTALRM,
                              SIGPROF, SIGIO,   SIGPWR,    SIGSYS};
  for (int s = SIGRTMIN; s <= SIGRTMAX; s += 7) signals.push_back(s);
  signals.push_back(SIGRTMAX);
  return signals;
}

class EndingSignalTest : public ::testing::TestWithParam<std::tuple<int, bool>> {};

TEST_P(EndingSignalTest, HandsTheTerminalBackAndEndsByTheSignal) {
  const auto [signal_number, in_the_line_input] = GetParam();
  Options options;
  options.rows = 30;
  PtySession s(kCalculadora, {}, options);
  ASSERT_TRUE(s.wait_idle());
  if (in_the_line_input) type_each(s, kInTheLineInput);
  ASSERT_TRUE(is_raw(s.modes()));
  const pty_testing::Position where = s.cursor();
  s.send_signal(signal_number);
  ASSERT_EQ(s.wait_exit(), ExitStatus::killed_by(signal_number));
  expect_handed_back(s);
  // Resetting the region homes the cursor: the hand-back puts it back.
  EXPECT_EQ(s.cursor(), where);
  // The scroll region is the whole window again: its reset comes after the last time
  // rows 1-25 were made the region.
  const std::string_view raw = s.raw();
  const std::size_t hand_back = raw.rfind(kHandBack);
  ASSERT_NE(hand_back, std::string_view::npos);
  const std::string_view before = raw.substr(0, hand_back);
  ASSERT_NE(before.find("\x1b[1;25r"), std::string_view::npos);
  ASSERT_NE(before.rfind("\x1b[r"), std::string_view::npos) << pty_testing::last_bytes(raw);
  EXPECT_GT(before.rfind("\x1b[r"), before.rfind("\x1b[1;25r")) << pty_testing::last_bytes(raw);
}

std::string signal_name(int number) {
  return number >= SIGRTMIN ? "SIGRTMIN_" + std::to_string(number - SIGRTMIN)
                            : std::string("SIG") + sigabbrev_np(number);
}

INSTANTIATE_TEST_SUITE_P(Calculadora, EndingSignalTest,
                         ::testing::Combine(::testing::ValuesIn(ending_signals()),
                                            ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<int, bool>>& param) {
                           return signal_name(std::get<0>(param.param)) +
                                  (std::get<1>(param.param) ? "_InTheLineInput" : "_AtTheMenu");
                         });

// The terminal is asked who it is the moment raw mode is on, and most of the ways out are
// installed while its answer is on the way. A terminal that answers nothing keeps the
// program waiting for it: every ending signal that comes once the question is on the
// terminal still ends the program by that signal, with the terminal handed back.
class SignalWhileAskingTest : public ::testing::TestWithParam<int> {};

TEST_P(SignalWhileAskingTest, EndsByItAndHandsTheTerminalBack) {
  Options options;
  options.emulator_answers = false;
  PtySession s(kCalculadora, {}, options);
  ASSERT_TRUE(s.wait_until([&s] { return s.raw().find("\x1b[c") != std::string::npos; },
                           "the start's question"));
  s.send_signal(GetParam());
  ASSERT_EQ(s.wait_exit(), ExitStatus::killed_by(GetParam()));
  expect_handed_back(s);
}

INSTANTIATE_TEST_SUITE_P(Calculadora, SignalWhileAskingTest, ::testing::ValuesIn(ending_signals()),
                         [](const ::testing::TestParamInfo<int>& param) {
                           return signal_name(param.param);
                         });

// `calculadora | head -c 5`: standard output (or error) is a pipe whose reader has gone.
// The text is lost and the program goes on: its own ends keep their statuses.
struct BrokenPipeCase {
  const char* name;
  bool stderr_too;
  std::vector<std::string> keys;  // typed once the reader has gone, each then waited on
  std::string last_keys;
  ExitStatus status;
};

void PrintTo(const BrokenPipeCase& c, std::ostream* out) { *out << c.name; }

class BrokenPipeTest : public ::testing::TestWithParam<BrokenPipeCase> {};

// A FIFO for the program's standard output, and the reader the test then closes.
class PipeWithReader {
 public:
  PipeWithReader() : fifo_("fifo") {
    EXPECT_EQ(mkfifo(fifo_.path().c_str(), 0600), 0);
    reader_ = open(fifo_.path().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    EXPECT_GE(reader_, 0);
  }
  ~PipeWithReader() { close_reader(); }
  PipeWithReader(const PipeWithReader&) = delete;
  PipeWithReader& operator=(const PipeWithReader&) = delete;

  const std::string& path() const { return fifo_.path(); }
  int reader() const { return reader_; }
  void close_reader() {
    if (reader_ >= 0) close(reader_);
    reader_ = -1;
  }

 private:
  pty_testing::ScratchFile fifo_;
  int reader_ = -1;
};

TEST_P(BrokenPipeTest, LosesTheTextAndGoesOn) {
  const BrokenPipeCase& c = GetParam();
  PipeWithReader pipe;
  Options options;
  options.stdout_path = pipe.path();
  if (c.stderr_too) options.stderr_path = pipe.path();
  PtySession s(kCalculadora, {}, options);
  ASSERT_TRUE(s.wait_idle());
  char head[5];
  EXPECT_EQ(read(pipe.reader(), head, sizeof head), 5);
  EXPECT_EQ(std::string(head, sizeof head), "1. SU");
  pipe.close_reader();
  type_each(s, c.keys);
  s.type(c.last_keys);
  EXPECT_EQ(s.wait_exit(), c.status);
  expect_handed_back(s);
}

INSTANTIATE_TEST_SUITE_P(
    Calculadora, BrokenPipeTest,
    ::testing::Values(
        // "x" is not an item: the menu is written again, into the pipe.
        BrokenPipeCase{"MenuWrittenAgainThenItemSix", false, {"x"}, "6", ExitStatus::exited(0)},
        BrokenPipeCase{
            "DivideErrorOnABrokenStandardError", true, {"4", "7\r"}, "0\r", ExitStatus::exited(3)},
        BrokenPipeCase{"FloatingPointErrorOnABrokenStandardError",
                       true,
                       {"5", "0\r"},
                       "-1\r",
                       ExitStatus::exited(1)}),
    pty_testing::case_name);

// A SIGPIPE pending from elsewhere (sent while the program holds it blocked, as it
// started) is not the one its own write raised: only that one is taken away.
bool sigpipe_pending(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  unsigned long long pending = 0;
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("SigPnd:") || line.starts_with("ShdPnd:")) {
      pending |= std::stoull(line.substr(7), nullptr, 16);
    }
  }
  return (pending >> (SIGPIPE - 1) & 1) != 0;
}

TEST(BrokenPipe, ASigpipeFromElsewhereStaysPending) {
  PipeWithReader pipe;
  Options options;
  options.stdout_path = pipe.path();
  options.blocked_signals = {SIGPIPE};
  PtySession s(kCalculadora, {}, options);
  ASSERT_TRUE(s.wait_idle());
  pipe.close_reader();
  type_each(s, {"x"});  // the menu again, into the broken pipe
  EXPECT_FALSE(sigpipe_pending(s.pid())) << "the program's own SIGPIPE was left";
  // To the program's one thread, the queue its own write's SIGPIPE goes to: the two are
  // one pending signal then.
  tgkill(s.pid(), s.pid(), SIGPIPE);
  ASSERT_TRUE(sigpipe_pending(s.pid()));
  type_each(s, {"x"});
  EXPECT_TRUE(sigpipe_pending(s.pid())) << "the SIGPIPE from elsewhere was taken away";
  s.type("6");
  EXPECT_EQ(s.wait_exit(), ExitStatus::exited(0));
}

// ---- The terminal goes away ------------------------------------------------------------

struct HangUpCase {
  const char* name;
  std::string program;
  std::string keys;
  // The kernel's SIGHUP kept waiting: the program must notice the dead terminal itself,
  // in a read or in a write.
  bool block_sighup;
  // Gone at the program's first bytes, while it is still writing, not once it waits.
  bool while_drawing;
};

void PrintTo(const HangUpCase& c, std::ostream* out) { *out << c.name; }

class HangUpTest : public ::testing::TestWithParam<HangUpCase> {};

// The program ends at once, by the hang-up, and never spins on the dead terminal.
TEST_P(HangUpTest, TheProgramEndsAtOnce) {
  const HangUpCase& c = GetParam();
  Options options;
  if (c.block_sighup) options.blocked_signals = {SIGHUP};
  PtySession s(c.program, {}, options);
  if (c.while_drawing) {
    ASSERT_TRUE(s.wait_for_unread_output());
  } else {
    ASSERT_TRUE(s.wait_idle());
    s.type(c.keys);
    ASSERT_TRUE(s.wait_idle());
  }
  s.hang_up();
  EXPECT_EQ(s.wait_exit(), ExitStatus::killed_by(SIGHUP));
}

INSTANTIATE_TEST_SUITE_P(
    Terminal, HangUpTest,
    ::testing::Values(HangUpCase{"AtTheMenu", kCalculadora, "", false, false},
                      HangUpCase{"ReadingALineWithSighupBlocked", kCalculadora, "1", true, false},
                      HangUpCase{"DestellosWritingWithSighupBlocked", kDestellos, "", true, true}),
    pty_testing::case_name);

// The bytes a process has written so far (0 once it is gone).
long bytes_written(pid_t pid) {
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  for (std::string line; std::getline(io, line);) {
    if (line.starts_with("wchar:")) return std::stol(line.substr(6));
  }
  return 0;
}

// destellos on a pty nobody reads, and filled by the test to the last byte until the kernel
// has nowhere left to move bytes on to (a pty finds room again for a while after it says
// it is full): destellos is blocked in the middle of a write, with bytes the terminal
// cannot take.
// The terminal answers the start's query (an answer that came after the end would reach
// the shell as typed text), then reads nothing until the test says.
Options answers_then_reads_nothing() {
  Options options;
  options.emulator_answers = false;
  return options;
}

void start_destellos_on_a_full_terminal(PtySession& s) {
  ASSERT_TRUE(pty_testing::answer_start_unread(s));
  // The flashing has begun: more is unread than the query.
  for (int i = 0; i < 500 && s.unread_output() <= pty_testing::kStartQuery.size() + 8; ++i) {
    usleep(1000);
  }
  char terminal[64] = {};
  const std::string link = "/proc/" + std::to_string(s.pid()) + "/fd/1";
  ASSERT_GT(readlink(link.c_str(), terminal, sizeof terminal - 1), 0);
  const int fd = open(terminal, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fd, 0) << terminal;
  const std::string dots(4096, '.');
  using std::chrono::steady_clock;
  const auto deadline = steady_clock::now() + std::chrono::seconds(5);
  long written = -1;
  auto still_since = steady_clock::now();
  while (steady_clock::now() < deadline) {
    bool filled_more = false;
    for (const std::size_t size : {dots.size(), std::size_t{1}}) {
      while (write(fd, dots.data(), size) > 0) filled_more = true;
    }
    const long now_written = bytes_written(s.pid());
    if (filled_more || now_written != written || pty_testing::process_state(s.pid()) != 'S') {
      written = now_written;
      still_since = steady_clock::now();
    } else if (steady_clock::now() - still_since >= std::chrono::milliseconds(20)) {
      break;
    }
    usleep(1000);
  }
  close(fd);
  ASSERT_LT(steady_clock::now(), deadline) << "destellos never waited to write";
}

// Killed while a clear is on its way: the hand-back still comes last and still works,
// after CAN, which ends whatever sequence the clear was cut in.
TEST(EndWhileDrawing, SigtermInTheMiddleOfTheFlashing) {
  PtySession s(kDestellos, {}, answers_then_reads_nothing());
  start_destellos_on_a_full_terminal(s);
  s.send_signal(SIGTERM);
  // Read nothing before the modes are back: what the terminal takes at once is decided
  // by then. The hand-back waits for the reading that follows.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (is_raw(s.modes()) && std::chrono::steady_clock::now() < deadline) usleep(200);
  ASSERT_EQ(s.wait_exit(), ExitStatus::killed_by(SIGTERM));
  EXPECT_LT(s.raw().size(), 60000u) << "it went on flashing";
  expect_handed_back(s);
  const std::size_t cancel = s.raw().rfind('\x18');
  ASSERT_NE(cancel, std::string::npos) << "no CAN before the hand-back";
  EXPECT_EQ(s.raw().find('\x1b', cancel), cancel + 1) << pty_testing::last_bytes(s.raw());
}

// A terminal that takes nothing at all (a stalled connection, a frozen emulator): one
// SIGTERM gives the modes back and ends the program within a second, the pty never read.
TEST(EndWhileDrawing, SigtermOnATerminalThatTakesNothing) {
  PtySession s(kDestellos, {}, answers_then_reads_nothing());
  start_destellos_on_a_full_terminal(s);
  s.send_signal(SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (pty_testing::process_state(s.pid()) != 'Z' &&
         std::chrono::steady_clock::now() < deadline) {
    usleep(1000);  // without reading the pty
  }
  EXPECT_EQ(pty_testing::process_state(s.pid()), 'Z') << "still running a second after SIGTERM";
  EXPECT_EQ(s.wait_exit(), ExitStatus::killed_by(SIGTERM));
  pty_testing::expect_modes_given_back(s);
}

// ---- Stop and continue -----------------------------------------------------------------

struct StopCase {
  const char* name;
  int signal;
  bool in_the_line_input;
};

void PrintTo(const StopCase& c, std::ostream* out) { *out << c.name; }

class StopTest : public ::testing::TestWithParam<StopCase> {};

// Under a job-control shell: the program stops with the terminal handed back, and on
// SIGCONT takes it again, draws the whole screen again, and goes on where it was.
TEST_P(StopTest, StopsWithTheTerminalHandedBackAndComesBackWhole) {
  const StopCase& c = GetParam();
  const pty_testing::ScratchFile pidfile("pid");
  PtySession s(JOB_LAUNCHER, {pidfile.path(), kCalculadora}, no_leak_check());
  ASSERT_TRUE(s.wait_for_text(20, 19, "OPCION"));
  ASSERT_TRUE(s.wait_for_cursor(27, 19));
  const pid_t pid = pty_testing::job_pid(s, pidfile);
  ASSERT_NE(pid, 0);
  if (c.in_the_line_input) {
    s.type("1");
    ASSERT_TRUE(s.wait_for_text(10, 7, "DAME OTRO"));
    s.type("12");
    ASSERT_TRUE(s.wait_for_cursor(32, 5));
  }

  kill(pid, c.signal);
  ASSERT_TRUE(s.wait_until([&] { return pty_testing::stopped(pid); }, "the program to stop"));
  s.pump();
  expect_handed_back(s);

  const std::size_t before_continue = s.raw().size();
  kill(pid, SIGCONT);
  ASSERT_TRUE(s.wait_until([&] { return is_raw(s.modes()) && s.raw().size() > before_continue; },
                           "raw mode and a redraw"));
  ASSERT_TRUE(s.wait_until([&] { return redrawn_from(s, before_continue); },
                           "the whole screen drawn again"));
  EXPECT_TRUE(redrawn_from(s, before_continue));

  if (c.in_the_line_input) {
    s.type(
        "\x7f"
        "5\r30\r");  // the line typed before the stop is still being edited
    EXPECT_TRUE(s.wait_for_text(30, 10, "LA SUMA ES 45"));
    s.type("x");
  }
  s.type("6");
  EXPECT_EQ(s.wait_exit(), ExitStatus::exited(0));
  expect_handed_back(s);
}

INSTANTIATE_TEST_SUITE_P(Calculadora, StopTest,
                         ::testing::Values(StopCase{"SigtstpAtTheMenu", SIGTSTP, false},
                                           StopCase{"SigtstpInTheLineInput", SIGTSTP, true},
                                           StopCase{"SigttinAtTheMenu", SIGTTIN, false},
                                           StopCase{"SigttouInTheLineInput", SIGTTOU, true}),
                         pty_testing::case_name);

// A stop, a resumption, and a stop again: each stop hands the terminal back, and each
// resumption takes it again (the first stop's handler must not be its last).
TEST(StopTwice, EachStopHandsTheTerminalBack) {
  const pty_testing::ScratchFile pidfile("pid");
  PtySession s(JOB_LAUNCHER, {pidfile.path(), kCalculadora}, no_leak_check());
  ASSERT_TRUE(s.wait_for_text(20, 19, "OPCION"));
  const pid_t pid = pty_testing::job_pid(s, pidfile);
  ASSERT_NE(pid, 0);
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    const std::size_t before_stop = s.raw().size();
    kill(pid, SIGTSTP);
    ASSERT_TRUE(s.wait_until([&] { return pty_testing::stopped(pid); }, "the program to stop"));
    s.pump();
    EXPECT_NE(s.raw().find(kHandBack, before_stop), std::string::npos);
    pty_testing::expect_modes_given_back(s);
    const std::size_t before_continue = s.raw().size();
    kill(pid, SIGCONT);
    ASSERT_TRUE(s.wait_until([&] { return is_raw(s.modes()) && redrawn_from(s, before_continue); },
                             "raw mode and a redraw"));
  }
  s.type("6");
  EXPECT_EQ(s.wait_exit(), ExitStatus::exited(0));
  expect_handed_back(s);
}

// Without a job-control shell (an orphaned process group) the kernel discards stop
// signals: the program must not go on with the terminal handed back.
TEST(OrphanedStop, AStopThatDoesNotStopLeavesTheProgramWorking) {
  PtySession s(kCalculadora, {}, no_leak_check());
  ASSERT_TRUE(s.wait_idle());
  s.type("1");
  ASSERT_TRUE(s.wait_idle());
  s.type("12");
  ASSERT_TRUE(s.wait_idle());
  const std::size_t before_stop = s.raw().size();
  s.send_signal(SIGTSTP);
  ASSERT_TRUE(
      s.wait_until([&] { return s.raw().find(kHandBack, before_stop) != std::string::npos; },
                   "the stop to be handled"));
  ASSERT_TRUE(s.wait_idle());
  EXPECT_TRUE(is_raw(s.modes()));
  EXPECT_TRUE(redrawn_from(s, s.raw().find(kHandBack, before_stop) + kHandBack.size()));
  s.type("3\r7\r");
  EXPECT_TRUE(s.wait_for_text(30, 10, "LA SUMA ES 130"));
  s.type("x6");
  EXPECT_EQ(s.wait_exit(), ExitStatus::exited(0));
  expect_handed_back(s);
}

// ---- Resize --------------------------------------------------------------------------

struct ResizeCase {
  const char* name;
  std::vector<std::string> keys;
  int cols, rows;
};

void PrintTo(const ResizeCase& c, std::ostream* out) { *out << c.name; }

std::size_t occurrences(std::string_view text, std::string_view word) {
  std::size_t n = 0;
  for (std::size_t at = text.find(word); at != std::string_view::npos;
       at = text.find(word, at + word.size())) {
    ++n;
  }
  return n;
}

std::size_t occurrences_in(const std::vector<std::string>& rows, std::string_view word) {
  std::size_t n = 0;
  for (const std::string& row : rows) n += occurrences(row, word);
  return n;
}

// The longest run of letters on the screen: a redraw sends each of its glyphs once, in
// whatever form the terminal's erases take, so a screen drawn twice sends it twice.
std::string longest_word(const std::vector<std::string>& rows) {
  std::string longest;
  for (const std::string& row : rows) {
    std::string word;
    for (const char c : row + ' ') {
      if (std::isalpha(static_cast<unsigned char>(c)) != 0) {
        word += c;
      } else {
        if (word.size() > longest.size()) longest = word;
        word.clear();
      }
    }
  }
  return longest;
}

class ResizeTest : public ::testing::TestWithParam<ResizeCase> {};

// The whole screen is drawn again, once, and nothing is lost: the line being typed is
// still there and still edited as one line.
TEST_P(ResizeTest, RedrawsOnceAndLosesNothing) {
  const ResizeCase& c = GetParam();
  PtySession s(kCalculadora);
  ASSERT_TRUE(s.wait_idle());
  type_each(s, c.keys);
  std::vector<std::string> rows;
  for (int y = 1; y <= 25; ++y) rows.push_back(s.row(y));
  const pty_testing::Position cursor = s.cursor();
  const std::string word = longest_word(rows);
  ASSERT_FALSE(word.empty());

  const std::size_t before_resize = s.raw().size();
  s.resize(c.cols, c.rows);
  ASSERT_TRUE(s.wait_until([&] { return s.raw().size() > before_resize; }, "a redraw"));
  ASSERT_TRUE(s.wait_idle());
  EXPECT_TRUE(redrawn_from(s, before_resize));
  EXPECT_EQ(occurrences(std::string_view(s.raw()).substr(before_resize), word),
            occurrences_in(rows, word))
      << "\"" << word << "\" drawn more than once";
  for (int y = 1; y <= std::min(25, c.rows); ++y) {
    EXPECT_EQ(s.row(y), rows[static_cast<std::size_t>(y - 1)].substr(
                            0, static_cast<std::size_t>(std::min(80, c.cols))))
        << "row " << y;
  }
  EXPECT_EQ(s.cursor(), cursor);

  if (c.keys == std::vector<std::string>{"1", "12"}) {
    s.type(
        "\x7f"
        "5\r30\r");
    EXPECT_TRUE(s.wait_for_text(30, 10, "LA SUMA ES 45"));
    s.type("x");
  }
  s.type("6");
  EXPECT_EQ(s.wait_exit(), ExitStatus::exited(0));
  expect_handed_back(s);
}

INSTANTIATE_TEST_SUITE_P(Calculadora, ResizeTest,
                         ::testing::Values(ResizeCase{"LargerAtTheMenu", {}, 100, 30},
                                           ResizeCase{"LargerInTheLineInput", {"1", "12"}, 120, 40},
                                           ResizeCase{
                                               "SmallerInTheLineInput", {"1", "12"}, 60, 20}),
                         pty_testing::case_name);

// The backgrounds destellos may be left in after its terminal was last sent a clear in
// `bg` (the terminal's default before the first): its colours 1-13 go round and a clear
// shows only its background, and the hand-back draws the clear held at the signal, the
// next one; or the one after, where the signal came between the bytes of a clear and their
// commit.
std::vector<int> backgrounds_after(int bg) {
  if (bg == pty_testing::kDefaultColor) return {1, 2};
  std::vector<int> after;
  for (int x = 1; x <= 13; ++x) {
    if ((x & 7) != bg) continue;
    for (const int step : {1, 2}) after.push_back(((x - 1 + step) % 13 + 1) & 7);
  }
  return after;
}

// Ended at any instant of the flashing, on a terminal that takes what it is sent: whichever
// of its colours destellos held a clear in at that instant, that clear is what the screen is
// left with, whole.
TEST(EndWhileDrawing, ASignalInTheFlashingLeavesTheClearItHeld) {
  // The whole flashing takes about a millisecond once the start's query is answered: the
  // signal comes at instants spread over the first, until enough of them came in it.
  constexpr int kWanted = 8;
  int checked = 0;
  for (int attempt = 0; attempt < 300 && checked < kWanted; ++attempt) {
    const int delay_us = attempt * 61 % 1000;
    SCOPED_TRACE("signal " + std::to_string(delay_us) + " us after the answer");
    PtySession s(kDestellos);
    ASSERT_TRUE(s.wait_for_unread_output());
    // Read as a terminal does, the emulator answering the query first.
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(delay_us);
    do {
      s.pump();
    } while (std::chrono::steady_clock::now() < until);
    s.send_signal(SIGTERM);
    const std::optional<ExitStatus> status = s.wait_exit();
    ASSERT_TRUE(status.has_value());
    if (*status == ExitStatus::exited(0)) continue;  // every clear made before the signal
    ASSERT_EQ(*status, ExitStatus::killed_by(SIGTERM));
    // The held clear comes first in the hand-back, in a whole pen. Without one the signal
    // came before the first clear, perhaps before the query's answer.
    const std::size_t hand_back = s.raw().rfind("\x1b[0;");
    if (hand_back == std::string::npos) continue;
    expect_handed_back(s);
    // Cut output (CAN) leaves the terminal short of the last clears committed: the colour
    // it was sent last is then not known here.
    if (s.raw().find('\x18') != std::string::npos) continue;
    const int sent =
        pty_testing::replay(std::string_view(s.raw()).substr(0, hand_back)).at(1, 1).bg;
    const pty_testing::Snapshot shown = s.snapshot();
    const int left = shown.at(1, 1).bg;
    const std::vector<int> after = backgrounds_after(sent);
    EXPECT_NE(std::find(after.begin(), after.end(), left), after.end())
        << "last sent " << sent << ", left " << left << ": " << pty_testing::last_bytes(s.raw());
    for (int y = 1; y <= 25; ++y) {
      for (int x = 1; x <= 80; ++x) {
        ASSERT_EQ(shown.at(x, y).glyph, U' ') << "(" << x << ", " << y << ")";
        ASSERT_EQ(shown.at(x, y).bg, left) << "(" << x << ", " << y << ")";
      }
    }
    ++checked;
  }
  EXPECT_EQ(checked, kWanted) << "too few signals came in the flashing";
}

// A terminal slower than the program, which reads what has come every few milliseconds:
// the program has drawn ahead of it, with bytes left waiting for it, when SIGTERM comes.
// The hand-back still comes last: after CAN where a clear was cut, and otherwise on the
// last clear whole. Without bce every clear writes each cell: far more than the pty and
// the room hold, and more than a hand-back can draw again.
TEST(EndWhileDrawing, SigtermWhileASlowTerminalHasBytesLeftToTake) {
  Options options;
  options.env = {"TERM=screen"};
  PtySession s(kDestellos, {}, options);
  ASSERT_TRUE(s.wait_for_unread_output());
  for (int i = 0; i < 3; ++i) {
    s.pump();
    usleep(3000);
  }
  s.send_signal(SIGTERM);
  ASSERT_EQ(s.wait_exit(), ExitStatus::killed_by(SIGTERM)) << "it had ended before the signal";
  expect_handed_back(s);
  const std::size_t cancel = s.raw().rfind('\x18');
  if (cancel != std::string::npos) {
    EXPECT_EQ(s.raw().find('\x1b', cancel), cancel + 1) << pty_testing::last_bytes(s.raw());
    return;
  }
  const pty_testing::Snapshot shown = s.snapshot();
  const int left = shown.at(1, 1).bg;
  for (int y = 1; y <= 25; ++y) {
    for (int x = 1; x <= 80; ++x) {
      ASSERT_EQ(shown.at(x, y).bg, left) << "(" << x << ", " << y << ")";
    }
  }
}

// The pty holds far less than the 6501 clears: while the first bytes wait unread, the
// window grows. The clears are gathered, so by then the program may have made them all
// and only be waiting for the terminal to take them; either way the terminal ends as
// the program left it.
TEST(DestellosResize, InTheMiddleOfTheFlashing) {
  PtySession s(kDestellos);
  ASSERT_TRUE(s.wait_for_unread_output());
  s.resize_unread(100, 30);
  ASSERT_EQ(s.wait_exit(), ExitStatus::exited(0));
  EXPECT_TRUE(s.raw().ends_with(kHandBack)) << pty_testing::last_bytes(s.raw());

  // As a terminal resized before it had shown these bytes: the last clear fills rows 1-25
  // in blue, and nothing is written below or to the right of them.
  const pty_testing::Snapshot shown = s.snapshot();
  for (int y = 1; y <= 30; ++y) {
    for (int x = 1; x <= 100; ++x) {
      const pty_testing::Cell& cell = shown.at(x, y);
      ASSERT_EQ(cell.glyph, U' ') << "(" << x << ", " << y << ")";
      if (x <= 80 && y <= 25) {
        ASSERT_EQ(cell.bg, 1) << "(" << x << ", " << y << ")";
        ASSERT_FALSE(cell.bg_is_rgb) << "(" << x << ", " << y << ")";
      }
    }
  }
}

}  // namespace
