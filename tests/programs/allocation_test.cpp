// The console allocates nothing once a program has started: a short session and a long
// one (many screens, long and broken input lines, two-code keys, a resize, a stop and a
// continue) make exactly as many heap allocations, counted by a preloaded malloc.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/case_name.h"
#include "tests/support/key_bytes.h"
#include "tests/support/pty_harness.h"
#include "tests/support/scratch_file.h"

namespace {

using pty_testing::ExitStatus;
using pty_testing::Options;
using pty_testing::PtySession;
using pty_testing::keys::kAltN;
using pty_testing::keys::kDown;
using pty_testing::keys::kEscape;
using pty_testing::keys::kF1;
using pty_testing::keys::kUp;

// One step of a session: keys to type, or something done to the program's terminal.
struct Step {
  enum class Kind { keys, resize, stop_and_continue } kind = Kind::keys;
  std::string keys;
};

Step keys(std::string_view k) { return {Step::Kind::keys, std::string(k)}; }
const Step kResize{Step::Kind::resize, ""};
const Step kStopAndContinue{Step::Kind::stop_and_continue, ""};

std::vector<Step> repeated(const std::vector<Step>& steps, int times) {
  std::vector<Step> all;
  for (int i = 0; i < times; ++i) all.insert(all.end(), steps.begin(), steps.end());
  return all;
}

// Runs the session to its end and returns how many allocations the program made.
std::optional<long> allocations_of(const std::string& program, const std::vector<Step>& steps,
                                   ExitStatus expected_end) {
  const pty_testing::ScratchFile count_file("count");
  Options options;
  options.env = {std::string("LD_PRELOAD=") + ALLOCATION_COUNTER,
                 "ALLOCATION_COUNT_FILE=" + count_file.path()};
  PtySession s(program, {}, options);
  bool wide = false;
  for (const Step& step : steps) {
    if (!s.wait_idle()) return std::nullopt;
    switch (step.kind) {
      case Step::Kind::keys:
        s.type(step.keys);
        break;
      case Step::Kind::resize:
        wide = !wide;
        s.resize(wide ? 100 : 80, wide ? 30 : 25);
        break;
      case Step::Kind::stop_and_continue:
        // The harness's program leads an orphaned process group, which the kernel never
        // stops; the console's handlers run all the same: hand back, take again, redraw.
        s.send_signal(SIGTSTP);
        if (!s.wait_idle()) return std::nullopt;
        s.send_signal(SIGCONT);
        break;
    }
  }
  const std::optional<ExitStatus> end = s.wait_exit();
  EXPECT_EQ(end, expected_end);
  std::istringstream in(count_file.contents());
  long count = -1;
  if (!(in >> count)) {
    ADD_FAILURE() << "the allocation counter wrote no count to " << count_file.path();
    return std::nullopt;
  }
  return count;
}

struct SessionCase {
  const char* name;
  const char* program;
  std::vector<Step> short_session;
  std::vector<Step> long_session;
};

void PrintTo(const SessionCase& c, std::ostream* out) { *out << c.name; }

class AllocationTest : public ::testing::TestWithParam<SessionCase> {};

TEST_P(AllocationTest, ALongSessionAllocatesNoMoreThanAShortOne) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer owns malloc: the counter cannot be preloaded";
#endif
  const SessionCase& c = GetParam();
  const std::string program = std::string(PROGRAM_DIR) + "/" + c.program;
  const std::optional<long> few = allocations_of(program, c.short_session, ExitStatus::exited(0));
  const std::optional<long> many = allocations_of(program, c.long_session, ExitStatus::exited(0));
  ASSERT_TRUE(few.has_value() && many.has_value());
  EXPECT_EQ(*many, *few);
}

const std::vector<Step> kCalculadoraRound = {
    keys("1"),
    keys("12\r"),
    keys("30\r"),
    keys("x"),  // sumar
    keys("2"),
    keys("-40000 7\r"),
    keys("x"),  // two on one line
    keys("3"),
    keys("abc\r"),
    keys("99999999999\r"),
    keys("x"),  // junk, too big
    keys("4"),
    keys("7\r"),
    keys("-2\r"),
    keys("x"),  // dividir
    keys("5"),
    keys("3\r"),
    keys("39\r"),
    keys("x"),  // potencia
    keys("5"),
    keys("0\r"),
    keys("0\r"),
    keys("x"),  // the domain line
    keys(kAltN),
    keys(std::string(200, '7') + "\x7f\x7f\t\r"),
    keys("1\r"),  // Alt+N, long line
    keys(kF1),
    keys(kUp),
    keys(kEscape),
    keys("\xc3\xb1"),  // keys at the menu
};

const std::vector<Step> kListanumRound = {
    keys("1"), keys("x"), keys("2"), keys(kDown), keys("3"), keys(kEscape), keys("z"),
};

INSTANTIATE_TEST_SUITE_P(
    Programs, AllocationTest,
    ::testing::Values(SessionCase{"calculadora",
                                  "calculadora",
                                  {keys("1"), keys("2\r"), keys("3\r"), keys("x"), keys("6")},
                                  [] {
                                    std::vector<Step> steps = repeated(kCalculadoraRound, 4);
                                    steps.insert(steps.begin() + 5, kResize);
                                    steps.insert(steps.begin() + 40, kStopAndContinue);
                                    steps.insert(steps.begin() + 60, kResize);
                                    steps.push_back(keys("6"));
                                    return steps;
                                  }()},
                      SessionCase{"listanum",
                                  "listanum",
                                  {keys("1"), keys("x"), keys("4")},
                                  [] {
                                    std::vector<Step> steps = repeated(kListanumRound, 6);
                                    steps.insert(steps.begin() + 3, kResize);
                                    steps.insert(steps.begin() + 9, kStopAndContinue);
                                    steps.push_back(keys("4"));
                                    return steps;
                                  }()}),
    pty_testing::case_name);

}  // namespace
