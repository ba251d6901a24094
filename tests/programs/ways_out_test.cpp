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

#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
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
  s.send_signal(signal_number);
  ASSERT_EQ(s.wait_exit(), ExitStatus::killed_by(signal_number));
  expect_handed_back(s);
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

INSTANTIATE_TEST_SUITE_P(Calculadora, EndingSignalTest,
                         ::testing::Combine(::testing::ValuesIn(ending_signals()),
                                            ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<int, bool>>& param) {
                           const int number = std::get<0>(param.param);
                           std::string name = number >= SIGRTMIN
                                                  ? "SIGRTMIN_" + std::to_string(number - SIGRTMIN)
                                                  : std::string("SIG") + sigabbrev_np(number);
                           return name +
                                  (std::get<1>(param.param) ? "_InTheLineInput" : "_AtTheMenu");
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

TEST_P(BrokenPipeTest, LosesTheTextAndGoesOn) {
  const BrokenPipeCase& c = GetParam();
  const pty_testing::ScratchFile fifo("fifo");
  ASSERT_EQ(mkfifo(fifo.path().c_str(), 0600), 0);
  const int reader = open(fifo.path().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  Options options;
  options.stdout_path = fifo.path();
  if (c.stderr_too) options.stderr_path = fifo.path();
  PtySession s(kCalculadora, {}, options);
  ASSERT_TRUE(s.wait_idle());
  char head[5];
  EXPECT_EQ(read(reader, head, sizeof head), 5);
  EXPECT_EQ(std::string(head, sizeof head), "1. SU");
  close(reader);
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

// Killed while a clear is on its way: the pty holds far less than destellos writes, so
// with nothing read yet it is in the middle of a write. The hand-back still comes last and
// still works, whatever half sequence it lands after.
TEST(EndWhileDrawing, SigtermInTheMiddleOfTheFlashing) {
  // The terminal answers the start's query (an answer that came after the end would reach
  // the shell as typed text), then reads nothing until the program has ended.
  pty_testing::Options options;
  options.emulator_answers = false;
  PtySession s(kDestellos, {}, options);
  ASSERT_TRUE(pty_testing::answer_start_unread(s));
  // The flashing has begun: more is unread than the query.
  for (int i = 0; i < 500 && s.unread_output() <= pty_testing::kStartQuery.size() + 8; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  s.send_signal(SIGTERM);
  ASSERT_EQ(s.wait_exit(), ExitStatus::killed_by(SIGTERM));
  EXPECT_LT(s.raw().size(), 60000u) << "it went on flashing";
  expect_handed_back(s);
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
  PtySession s(JOB_LAUNCHER, {pidfile.path(), kCalculadora});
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

// Without a job-control shell (an orphaned process group) the kernel discards stop
// signals: the program must not go on with the terminal handed back.
TEST(OrphanedStop, AStopThatDoesNotStopLeavesTheProgramWorking) {
  PtySession s(kCalculadora);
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

  const std::size_t before_resize = s.raw().size();
  s.resize(c.cols, c.rows);
  ASSERT_TRUE(s.wait_until([&] { return s.raw().size() > before_resize; }, "a redraw"));
  ASSERT_TRUE(s.wait_idle());
  EXPECT_TRUE(redrawn_from(s, before_resize));
  EXPECT_EQ(std::string_view(s.raw()).substr(before_resize).find("\x1b[2J"),
            std::string_view(s.raw()).substr(before_resize).rfind("\x1b[2J"))
      << "drawn more than once";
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
