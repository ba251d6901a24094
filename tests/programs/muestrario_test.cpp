// muestrario on a pseudo-terminal: the framed colour chart at each of its three key
// waits, the starred rectangle and its exact restoration, keys that give two codes, and
// the blinking line, which the console blinks itself while the program waits.
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>

#include <array>
#include <chrono>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/case_name.h"
#include "tests/support/expected_screen.h"
#include "tests/support/hand_back.h"
#include "tests/support/job_control.h"
#include "tests/support/key_bytes.h"
#include "tests/support/pty_harness.h"
#include "tests/support/scratch_file.h"
#include "tests/support/terminal_clients.h"

namespace {

using namespace pty_testing::keys;
using pty_testing::ExitStatus;
using pty_testing::Position;
using pty_testing::PtySession;

const std::string kProgram = PROGRAM_DIR "/muestrario";

constexpr int kBlue = 1;
constexpr int kYellow = 14;
constexpr int kRed = 4;

// The chart's glyphs. The frame's right side on row 16 is the light magenta line's last
// letter.
const std::array<std::string, 25> kChart = {
    "╔══════════════════════════════════════════════════════════════════════════════╗",
    "║                                                                              ║",
    "║                 CONSTANTES SIMBÓLICAS PARA CONSTANTES DE TEXTO               ║",
    "║                                                                              ║",
    "╠══════════════════════════════════════════════════════════════════════════════╣",
    "║ Esto es un texto de color negro      Esto es un texto de color gris intenso  ║",
    "║                                                                              ║",
    "║ Esto es un texto de color azul       Esto es un texto de color azul intenso  ║",
    "║                                                                              ║",
    "║ Esto es un texto de color verde      Esto es un texto de color verde intenso ║",
    "║                                                                              ║",
    "║ Esto es un texto de color cían       Esto es un texto de color cían intenso  ║",
    "║                                                                              ║",
    "║ Esto es un texto de color rojo       Esto es un texto de color rojo intenso  ║",
    "║                                                                              ║",
    "║ Esto es un texto de color magenta    Esto es un texto de color magenta intenso",
    "║                                                                              ║",
    "║ Esto es un texto de color marrón     Esto es un texto de color amarillo      ║",
    "║                                                                              ║",
    "║ Esto es un texto de color gris       Esto es un texto de color blanco        ║",
    "║                                                                              ║",
    "║                  Esto es un texto de color verde parpadeante                 ║",
    "║                                                                              ║",
    "╚══════════════════════════════════════════════════════════════════════════════╝",
    "                                                                                ",
};

// Cells of one row in a foreground other than the yellow of the frame and the blanks.
struct ColouredSpan {
  int y;
  int first;
  int last;
  int fg;
};
constexpr ColouredSpan kColouredSpans[] = {
    {3, 19, 64, 2},  // the title, green
    {6, 3, 33, 0},    {8, 3, 32, 1},    {10, 3, 33, 2},   {12, 3, 32, 3},
    {14, 3, 32, 4},   {16, 3, 35, 5},   {18, 3, 34, 6},   {20, 3, 32, 7},
    {6, 40, 77, 8},   {8, 40, 77, 9},   {10, 40, 78, 10}, {12, 40, 77, 11},
    {14, 40, 77, 12}, {16, 40, 80, 13}, {18, 40, 73, 14}, {20, 40, 71, 15},
};
constexpr int kBlinkRow = 22;
constexpr int kBlinkFirst = 20;
constexpr int kBlinkLast = 62;
constexpr int kBlinkFg = 10;  // light green
constexpr std::string_view kBlinkText = "Esto es un texto de color verde parpadeante";

// Every cell, the blinking line in its glyph phase: glyph, foreground, blue background.
pty_testing::ExpectedScreen chart() {
  pty_testing::ExpectedScreen e({}, {kYellow, kBlue});
  for (int y = 1; y <= 25; ++y) e.put(1, y, kChart[static_cast<std::size_t>(y - 1)]);
  for (const ColouredSpan& span : kColouredSpans) {
    e.paint({span.y, span.first, span.last, {span.fg, kBlue}});
  }
  e.paint({kBlinkRow, kBlinkFirst, kBlinkLast, {kBlinkFg, kBlue}});
  return e;
}

// The chart with columns 20 to 40 of rows 5 to 10 covered by red stars.
pty_testing::ExpectedScreen chart_with_stars() {
  pty_testing::ExpectedScreen e = chart();
  for (int y = 5; y <= 10; ++y) {
    e.put(20, y, std::string(21, '*'));
    e.paint({y, 20, 40, {kRed, kBlue}});
  }
  return e;
}

using pty_testing::expect_screen;

// The program waits with its line in the glyph phase; the emulator takes nothing more
// until the next wait, so the screen stays so while it is read.
::testing::AssertionResult waits_showing_the_glyphs(PtySession& s) {
  if (!s.wait_idle()) return ::testing::AssertionFailure() << "no wait";
  if (!s.wait_for_text(kBlinkFirst, kBlinkRow, kBlinkText)) {
    return ::testing::AssertionFailure() << "the line never showed its glyphs";
  }
  return ::testing::AssertionSuccess();
}

TEST(Muestrario, ChartThenStarsThenTheSameChartAgain) {
  PtySession s(kProgram);
  ASSERT_TRUE(waits_showing_the_glyphs(s));
  expect_screen(s, chart());
  EXPECT_EQ(s.cursor(), (Position{63, 22}));
  // Everything the emulator holds for each cell, to compare the two screens exactly.
  const pty_testing::Snapshot first_wait = s.snapshot();

  s.type("a");
  ASSERT_TRUE(waits_showing_the_glyphs(s));
  expect_screen(s, chart_with_stars());
  EXPECT_EQ(s.cursor(), (Position{41, 10}));

  s.type(" ");
  ASSERT_TRUE(waits_showing_the_glyphs(s));
  expect_screen(s, chart());
  EXPECT_TRUE(s.snapshot().cells == first_wait.cells)
      << "the restored screen differs from the first one";
  EXPECT_EQ(s.cursor(), (Position{41, 10}));

  s.type("\r");
  EXPECT_EQ(s.wait_exit(), ExitStatus::exited(0));
  // Nothing is put back at the end: the chart and the cursor stay.
  expect_screen(s, chart());
  EXPECT_EQ(s.cursor(), (Position{41, 10}));
  pty_testing::expect_handed_back(s);
}

// A key that gives 0 and then its scan code satisfies two waits in a row. Each case types
// exactly the keys the program needs; the program must wait after each but the last,
// and end after the last.
struct TwoCodeCase {
  const char* name;
  std::vector<std::string_view> keys;
};
void PrintTo(const TwoCodeCase& c, std::ostream* out) { *out << c.name; }

class MuestrarioTwoCodeKey : public ::testing::TestWithParam<TwoCodeCase> {};

TEST_P(MuestrarioTwoCodeKey, CountsAsTwoKeyPresses) {
  PtySession s(kProgram);
  ASSERT_TRUE(s.wait_idle());
  const std::vector<std::string_view>& keys = GetParam().keys;
  for (std::size_t i = 0; i + 1 < keys.size(); ++i) {
    s.type(keys[i]);
    ASSERT_TRUE(s.wait_idle()) << "after key " << i + 1;
  }
  s.type(keys.back());
  EXPECT_EQ(s.wait_exit(), ExitStatus::exited(0));
  expect_screen(s, chart());
  EXPECT_EQ(s.cursor(), (Position{41, 10}));
  // The stars were drawn on the way, even when no wait showed them.
  EXPECT_EQ(s.count("*"), 126u);
  pty_testing::expect_handed_back(s);
}

INSTANTIATE_TEST_SUITE_P(Keys, MuestrarioTwoCodeKey,
                         ::testing::Values(TwoCodeCase{"AltNAtTheFirstWait", {kAltN, "x"}},
                                           TwoCodeCase{"F1AtTheFirstWait", {kF1, "x"}},
                                           TwoCodeCase{"UpAtTheSecondWait", {"x", kUp}}),
                         pty_testing::case_name);

// ---- The blinking line ------------------------------------------------------------------

// What the blinking line shows: its glyphs, or the blank phase (blanks in its colours).
enum class LineShows { glyphs, blanks, something_else };

LineShows line_shows(const PtySession& s) {
  for (int x = kBlinkFirst; x <= kBlinkLast; ++x) {
    const pty_testing::Cell c = s.cell(x, kBlinkRow);
    if (c.fg != kBlinkFg || c.bg != kBlue || c.blink) return LineShows::something_else;
  }
  const std::string text = s.text(kBlinkFirst, kBlinkRow, kBlinkLast - kBlinkFirst + 1);
  if (text == kBlinkText) return LineShows::glyphs;
  if (text == std::string(kBlinkText.size(), ' ')) return LineShows::blanks;
  return LineShows::something_else;
}

// Every cell but the blinking line's, and the cursor, as `before` has them.
bool rest_unchanged(const PtySession& s, const pty_testing::Snapshot& before) {
  const pty_testing::Snapshot now = s.snapshot();
  for (int y = 1; y <= 25; ++y) {
    for (int x = 1; x <= 80; ++x) {
      const bool on_the_line = y == kBlinkRow && x >= kBlinkFirst && x <= kBlinkLast;
      if (!on_the_line && !pty_testing::same_pc_cell(now.at(x, y), before.at(x, y))) return false;
    }
  }
  return now.cursor == before.cursor;
}

// SGR 5 anywhere in the stream (the parameters of 38 and 48 colours passed over).
bool sends_sgr_blink(const std::string& raw) {
  for (std::size_t at = raw.find("\x1b["); at != std::string::npos;
       at = raw.find("\x1b[", at + 2)) {
    const std::size_t end = raw.find_first_not_of("0123456789;", at + 2);
    if (end == std::string::npos || raw[end] != 'm') continue;
    std::vector<int> params;
    std::istringstream in(raw.substr(at + 2, end - at - 2));
    for (std::string p; std::getline(in, p, ';');) params.push_back(p.empty() ? 0 : std::stoi(p));
    for (std::size_t i = 0; i < params.size(); ++i) {
      if (params[i] == 38 || params[i] == 48) {
        i += i + 1 < params.size() && params[i + 1] == 2 ? 4 : 2;
      } else if (params[i] == 5) {
        return true;
      }
    }
  }
  return false;
}

class MuestrarioBlink : public ::testing::TestWithParam<const char*> {};

// Over 3 s of waiting the line alternates between its glyphs and blanks, each phase lasting
// 300-600 ms, while nothing else changes, on a terminal whose entry blinks and on one whose
// entry has no blink: the console blinks it, never the terminal.
TEST_P(MuestrarioBlink, TheLineAlternatesWhileTheProgramWaits) {
  using Clock = std::chrono::steady_clock;
  pty_testing::Options options;
  options.env = {std::string("TERM=") + GetParam()};
  PtySession s(kProgram, {}, options);
  ASSERT_TRUE(waits_showing_the_glyphs(s));
  const pty_testing::Snapshot first = s.snapshot();
  EXPECT_EQ(first.cursor, (Position{63, 22}));

  std::vector<std::pair<LineShows, Clock::time_point>> phases = {{LineShows::glyphs, Clock::now()}};
  bool rest_kept = true;
  const Clock::time_point end = Clock::now() + std::chrono::seconds(3);
  s.wait_until(
      [&] {
        const LineShows now = line_shows(s);
        if (now != phases.back().first) phases.emplace_back(now, Clock::now());
        rest_kept = rest_kept && rest_unchanged(s, first);
        return Clock::now() >= end;
      },
      "3 s of blinking");
  EXPECT_TRUE(rest_kept) << "a cell off the line or the cursor changed";
  // The first phase and the last may have been seen in part only.
  ASSERT_GE(phases.size(), 4u) << "too few phases in 3 s";
  for (std::size_t i = 1; i + 1 < phases.size(); ++i) {
    EXPECT_NE(phases[i].first, LineShows::something_else) << "phase " << i;
    const auto lasted = std::chrono::duration_cast<std::chrono::milliseconds>(phases[i + 1].second -
                                                                              phases[i].second);
    EXPECT_GE(lasted.count(), 300) << "phase " << i;
    EXPECT_LE(lasted.count(), 600) << "phase " << i;
  }
  EXPECT_FALSE(sends_sgr_blink(s.raw()));
  s.type("a \r");
  EXPECT_EQ(s.wait_exit(), ExitStatus::exited(0));
}

std::string term_name(const ::testing::TestParamInfo<const char*>& term) {
  std::string name = term.param;
  std::erase(name, '-');
  return name;
}

INSTANTIATE_TEST_SUITE_P(Terminals, MuestrarioBlink,
                         ::testing::Values("xterm-256color", "xterm-kitty"), term_name);

// Whenever the program takes the glass back from the blank phase, the glyphs stand: when a
// key ends the wait (before what the program draws next), at its end, while it is stopped
// and once an ending signal has handed back.
enum class Leaving { first_key, third_key, stop, sigterm };
void PrintTo(Leaving leaving, std::ostream* out) { *out << static_cast<int>(leaving); }

class MuestrarioLeaves : public ::testing::TestWithParam<Leaving> {};

TEST_P(MuestrarioLeaves, InTheBlankPhaseTheGlyphsStand) {
  const pty_testing::ScratchFile pidfile("pid");
  PtySession s(JOB_LAUNCHER, {pidfile.path(), kProgram});
  const pid_t pid = pty_testing::job_pid(s, pidfile);
  ASSERT_NE(pid, 0);
  // The session's process is the launcher: the program's waits are known by their screens.
  ASSERT_TRUE(s.wait_for_cursor(63, 22));
  if (GetParam() == Leaving::third_key) {
    s.type("a");
    ASSERT_TRUE(s.wait_for_text(20, 5, std::string(21, '*')));
    s.type(" ");
    ASSERT_TRUE(s.wait_for_text(20, 5, kChart[4].substr(19 * 3, 21 * 3)));
  }
  ASSERT_TRUE(s.wait_until([&] { return line_shows(s) == LineShows::blanks; }, "the blank phase"));
  switch (GetParam()) {
    case Leaving::first_key:
      s.type("a");
      ASSERT_TRUE(s.wait_for_text(20, 10, std::string(21, '*')));
      break;
    case Leaving::third_key:
      s.type("\r");
      EXPECT_EQ(s.wait_exit(), ExitStatus::exited(0));
      break;
    case Leaving::stop:
      kill(pid, SIGTSTP);
      ASSERT_TRUE(s.wait_until([&] { return pty_testing::stopped(pid); }, "the program to stop"));
      s.pump();
      break;
    case Leaving::sigterm:
      // To the program itself: the launcher, killed first, would hang the terminal up
      // under the program before it could give the modes back.
      kill(pid, SIGTERM);
      EXPECT_EQ(s.wait_exit(), ExitStatus::killed_by(SIGTERM));
      break;
  }
  EXPECT_EQ(line_shows(s), LineShows::glyphs) << s.screen_text();
  const bool keyed = GetParam() == Leaving::first_key || GetParam() == Leaving::third_key;
  EXPECT_EQ(s.cursor(), (keyed ? Position{41, 10} : Position{63, 22}));
  if (GetParam() == Leaving::first_key) {
    s.type(" \r");
    EXPECT_EQ(s.wait_exit(), ExitStatus::exited(0));
  }
  pty_testing::expect_handed_back(s);
  if (GetParam() == Leaving::stop) {
    kill(pid, SIGCONT);
    ASSERT_TRUE(s.wait_until([&] { return pty_testing::is_raw(s.modes()); }, "raw mode again"));
    s.type("a \r");
    EXPECT_EQ(s.wait_exit(), ExitStatus::exited(0));
  }
}

std::string leaving_name(const ::testing::TestParamInfo<Leaving>& leaving) {
  constexpr const char* kNames[] = {"FirstKey", "ThirdKey", "Stop", "Sigterm"};
  return kNames[static_cast<int>(leaving.param)];
}

INSTANTIATE_TEST_SUITE_P(Ways, MuestrarioLeaves,
                         ::testing::Values(Leaving::first_key, Leaving::third_key, Leaving::stop,
                                           Leaving::sigterm),
                         leaving_name);

// ---- On the terminals users have ------------------------------------------------------

class MuestrarioOn : public ::testing::TestWithParam<pty_testing::Client> {};

// The whole chart and the stars in their colours on blue, every cell, through each client.
TEST_P(MuestrarioOn, ShowsTheChartAndTheStarsInTheirColours) {
  const pty_testing::Client& client = GetParam();
  pty_testing::ClientRun run(client, kProgram);
  PtySession& s = run.session();
  const auto differences = [&](const pty_testing::ExpectedScreen& e) {
    return pty_testing::screen_differences(s.snapshot(), e, client.shows);
  };
  const auto shows = [&](const pty_testing::ExpectedScreen& e) {
    return s.wait_until([&] { return differences(e).empty(); }, "the chart");
  };
  ASSERT_TRUE(shows(chart())) << differences(chart());
  s.type("a");
  ASSERT_TRUE(shows(chart_with_stars())) << differences(chart_with_stars());
  s.type(" ");
  ASSERT_TRUE(shows(chart())) << differences(chart());
  s.type("\r");
  ASSERT_TRUE(s.wait_exit());
  if (client.kind == pty_testing::ClientKind::screen ||
      client.kind == pty_testing::ClientKind::screen_bce) {
    // COLORTERM says 24-bit, GNU screen would drop it: the program never sends it there.
    const std::string sent = run.program_bytes();
    EXPECT_NE(sent.find("\x1b[?1036h"), std::string::npos) << "nothing logged";
    EXPECT_EQ(sent.find("38;2;"), std::string::npos);
    EXPECT_EQ(sent.find("48;2;"), std::string::npos);
  }
  if (client.kind == pty_testing::ClientKind::seven_bit_locale) {
    // Nothing beyond ASCII: the frames went through the line-drawing set.
    for (const char c : s.raw()) ASSERT_LT(static_cast<unsigned char>(c), 0x80);
    EXPECT_NE(s.raw().find("\x1b(0"), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(Clients, MuestrarioOn, ::testing::ValuesIn(pty_testing::kClients),
                         pty_testing::case_name);

// Terminals whose entries pad the line-drawing switches ($<2>, $<90>): in a 7-bit locale
// the frames go through the set, and no padding reaches the terminal as text.
TEST(Muestrario, PaddedLineDrawingSwitchesSendNoPadding) {
  for (const char* term : {"dec-vt220", "NCRVT100WPP"}) {
    SCOPED_TRACE(term);
    pty_testing::Options options;
    options.env = {std::string("TERM=") + term, "LC_ALL=C"};
    PtySession s(kProgram, {}, options);
    const pty_testing::TerminalKind shows{.bright_as_bold = true,
                                          .charset = pty_testing::Charset::ascii};
    const auto differences = [&] {
      return pty_testing::screen_differences(s.snapshot(), chart(), shows);
    };
    ASSERT_TRUE(s.wait_until([&] { return differences().empty(); }, "the chart")) << differences();
    s.type("a");
    s.type(" ");
    s.type("\r");
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.raw().find("$<"), std::string::npos);
    EXPECT_TRUE(s.raw().find("\x1b(0") != std::string::npos ||
                s.raw().find('\x0e') != std::string::npos)
        << "the frames were not drawn through the line-drawing set";
  }
}

// Some terminals turn on bold with SGR 90-97 and keep it through SGR 30-37 (the Linux
// console): after a bright foreground, a dark one comes with the intensity reset (SGR 22
// or a reset of the whole pen).
TEST(Muestrario, NoDarkForegroundAfterABrightOneKeepsTheIntensity) {
  PtySession s(kProgram);
  ASSERT_TRUE(s.wait_idle());
  s.type("a");
  ASSERT_TRUE(s.wait_idle());
  s.type(" \r");
  ASSERT_TRUE(s.wait_exit());
  const std::string& raw = s.raw();
  bool bright = false;
  int dark_after_bright = 0;
  for (std::size_t at = raw.find("\x1b["); at != std::string::npos;
       at = raw.find("\x1b[", at + 2)) {
    const std::size_t end = raw.find_first_not_of("0123456789;", at + 2);
    if (end == std::string::npos || raw[end] != 'm') continue;
    std::istringstream params(raw.substr(at + 2, end - at - 2));
    for (std::string p; std::getline(params, p, ';');) {
      const int n = p.empty() ? 0 : std::stoi(p);
      if (n == 0 || n == 22) bright = false;
      if (n >= 30 && n <= 37 && bright) ++dark_after_bright;
      if (n >= 90 && n <= 97) bright = true;
    }
  }
  EXPECT_GT(s.count("\x1b[22;"), 0u) << "muestrario has dark colours after bright ones";
  EXPECT_EQ(dark_after_bright, 0);
}

}  // namespace
