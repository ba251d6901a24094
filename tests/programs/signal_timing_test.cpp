// Signals at random instants of a program's start-up and of its exit: whatever the
// instant, the terminal ends with the modes it had before. Each test draws its instants
// from one seed, printed with any failure; SIGNAL_TIMING_SEED=<n> runs that seed again.
// The instants span the measured length of the start-up (or exit) and a little beyond.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/case_name.h"
#include "tests/support/hand_back.h"
#include "tests/support/job_control.h"
#include "tests/support/pty_harness.h"
#include "tests/support/scratch_file.h"

namespace {

using pty_testing::ExitStatus;
using pty_testing::expect_modes_given_back;
using pty_testing::Options;
using pty_testing::PtySession;
using pty_testing::ScratchFile;
using Clock = std::chrono::steady_clock;
using std::chrono::microseconds;

const std::string kCalculadora = PROGRAM_DIR "/calculadora";
constexpr int kRuns = 150;

unsigned seed_of_this_run() {
  if (const char* given = std::getenv("SIGNAL_TIMING_SEED")) {
    return static_cast<unsigned>(std::strtoul(given, nullptr, 10));
  }
  return std::random_device{}();
}

microseconds since(Clock::time_point start) {
  return std::chrono::duration_cast<microseconds>(Clock::now() - start);
}

// The longest of a few measured runs of `phase`, so that the instants cover all of it.
template <class Phase>
microseconds measured(Phase phase) {
  microseconds longest{0};
  for (int i = 0; i < 3; ++i) longest = std::max(longest, phase());
  return longest;
}

// ---- Start-up ---------------------------------------------------------------------------

// An ending signal at any instant from the spawn on: the program ends by it, and the
// terminal has its modes (raw mode was not entered yet, or was given back).
TEST(SignalTiming, AnEndingSignalAtAnyInstantOfStartUp) {
  const microseconds start_up = measured([] {
    const Clock::time_point t = Clock::now();
    PtySession s(kCalculadora);
    EXPECT_TRUE(s.wait_for_text(20, 19, "OPCION"));
    return since(t);
  });
  const unsigned seed = seed_of_this_run();
  std::mt19937 random(seed);
  std::uniform_int_distribution<long> instant(0, start_up.count() * 3 / 2);
  const int signals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM, SIGRTMIN};
  std::uniform_int_distribution<std::size_t> which(0, std::size(signals) - 1);
  for (int run = 0; run < kRuns && !HasFailure(); ++run) {
    const int signal_number = signals[which(random)];
    const microseconds delay{instant(random)};
    SCOPED_TRACE("seed " + std::to_string(seed) + ", run " + std::to_string(run) + ": signal " +
                 std::to_string(signal_number) + " after " + std::to_string(delay.count()) + " us");
    PtySession s(kCalculadora);
    std::this_thread::sleep_for(delay);
    s.send_signal(signal_number);
    EXPECT_EQ(s.wait_exit(), ExitStatus::killed_by(signal_number));
    expect_modes_given_back(s);
  }
}

// ---- Exit -------------------------------------------------------------------------------

enum class AtExit { resume, stop_and_resume, terminate };

struct ExitRace {
  const char* name;
  AtExit what;
};

void PrintTo(const ExitRace& c, std::ostream* out) { *out << c.name; }

class ExitTimingTest : public ::testing::TestWithParam<ExitRace> {};

// Item 6 typed, then at any instant of the exit a resumption, a stop and a resumption (a
// real one: the program runs as a shell's foreground job), or SIGTERM. After the final
// hand-back nothing takes raw mode back: the program ends, with the modes given back.
TEST_P(ExitTimingTest, TheModesComeBackWhateverTheInstant) {
  const AtExit what = GetParam().what;
  auto start = [](PtySession& s, const ScratchFile& pidfile) {
    EXPECT_TRUE(s.wait_for_text(20, 19, "OPCION"));
    EXPECT_TRUE(s.wait_for_cursor(27, 19));  // placed when the program waits for its key
    return pty_testing::job_pid(s, pidfile);
  };
  // Under the sanitizers the leak check at exit stops the process's threads with ptrace,
  // and a stop or a resumption sent meanwhile leaves it hanging: the check is off here.
  Options options;
  options.env = {"ASAN_OPTIONS=detect_leaks=0"};
  const microseconds exit_time = measured([&] {
    const ScratchFile pidfile("pid");
    PtySession s(JOB_LAUNCHER, {pidfile.path(), kCalculadora}, options);
    start(s, pidfile);
    const Clock::time_point t = Clock::now();
    s.type("6");
    s.wait_exit();
    return since(t);
  });
  const unsigned seed = seed_of_this_run();
  std::mt19937 random(seed);
  std::uniform_int_distribution<long> instant(0, exit_time.count() * 3 / 2);
  for (int run = 0; run < kRuns && !HasFailure(); ++run) {
    const microseconds delay{instant(random)};
    SCOPED_TRACE("seed " + std::to_string(seed) + ", run " + std::to_string(run) + ": after " +
                 std::to_string(run % 2 == 1 ? delay.count() / 10 : delay.count()) + " us");
    const ScratchFile pidfile("pid");
    PtySession s(JOB_LAUNCHER, {pidfile.path(), kCalculadora}, options);
    const pid_t pid = start(s, pidfile);
    ASSERT_NE(pid, 0);
    s.type("6");
    // Every other run counts its instant from the sight of the hand-back bytes: the last
    // moments of the exit, which a count from the key rarely reaches.
    if (run % 2 == 1) {
      s.wait_until([&] { return s.raw().find("\x1b[0m\x1b[?25h") != std::string::npos; },
                   "the hand-back");
      std::this_thread::sleep_for(delay / 10);
    } else {
      std::this_thread::sleep_for(delay);
    }
    switch (what) {
      case AtExit::resume:
        kill(pid, SIGCONT);
        break;
      case AtExit::stop_and_resume:
        kill(pid, SIGTSTP);
        // Stopped, or ended before the stop came: either way it goes on when resumed.
        s.wait_until(
            [&] {
              const char state = pty_testing::process_state(pid);
              return state == 'T' || state == 'Z' || state == '\0';
            },
            "the stop or the end");
        kill(pid, SIGCONT);
        break;
      case AtExit::terminate:
        kill(pid, SIGTERM);
        break;
    }
    const std::optional<ExitStatus> status = s.wait_exit();
    ASSERT_TRUE(status.has_value());
    if (what == AtExit::terminate) {
      EXPECT_TRUE(*status == ExitStatus::exited(0) || *status == ExitStatus::killed_by(SIGTERM))
          << *status;
    } else {
      EXPECT_EQ(*status, ExitStatus::exited(0));
    }
    expect_modes_given_back(s);
  }
}

INSTANTIATE_TEST_SUITE_P(Calculadora, ExitTimingTest,
                         ::testing::Values(ExitRace{"Resume", AtExit::resume},
                                           ExitRace{"StopAndResume", AtExit::stop_and_resume},
                                           ExitRace{"Terminate", AtExit::terminate}),
                         pty_testing::case_name);

}  // namespace
