// The Windows programs (.exe, cross-compiled) under Wine on a pseudo-terminal. Wine's
// console draws its screen buffer on the terminal as escape sequences of its own, so the
// emulator shows the console the programs wrote with its cell API: the same screens as on
// Unix. The prefix is the test run's (WINEPREFIX, made by tests/windows/wine_prefix).
#include <gtest/gtest.h>
#include <termios.h>

#include <csignal>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/blink_phases.h"
#include "tests/support/case_name.h"
#include "tests/support/pty_harness.h"
#include "tests/support/scratch_file.h"

namespace {

using pty_testing::Emulator;
using pty_testing::ExitStatus;
using pty_testing::Options;
using pty_testing::PtySession;
using pty_testing::Snapshot;

constexpr const char* kWine = "/usr/lib/wine/wine64";
// A Wine program's start costs far more than a native one's.
constexpr std::chrono::milliseconds kWineTimeout{20000};

std::string exe(const std::string& program) {
  return std::string(WINDOWS_PROGRAM_DIR) + "/" + program + ".exe";
}

std::string native(const std::string& program) { return std::string(PROGRAM_DIR) + "/" + program; }

// A screen as the PC shows it: the glyph, the background, and the foreground where a
// glyph shows it; the terminal's default colours are light grey on black. Blink is left
// out: the console's cells have none, the program draws its phases.
Snapshot pc_screen(Snapshot shown) {
  const auto colour = [](int c, int default_colour) {
    return c == pty_testing::kDefaultColor ? default_colour : c;
  };
  for (pty_testing::Cell& c : shown.cells) {
    const bool blank = c.glyph == U' ';
    c = pty_testing::Cell{c.glyph, blank ? 0 : colour(c.fg, 7), colour(c.bg, 0)};
  }
  return shown;
}

// An .exe under Wine, and the screen its console shows. Wine's console writes a light
// grey foreground as ESC [ m, which resets the background too, and goes on as if the
// background had stayed: its view here reads ESC [ m as the foreground's reset alone
// (ESC [ 39 m), the screen Wine means to draw.
class WineRun {
 public:
  explicit WineRun(const std::string& program, Options options = {})
      : WineRun(std::vector<std::string>{exe(program)}, std::move(options)) {}
  // Any command line for wine64 (a cmd.exe line, say).
  explicit WineRun(const std::vector<std::string>& args, Options options = {})
      : session_(kWine, args, with_wine(std::move(options))) {}

  PtySession& session() { return session_; }

  // Types once Wine's console has the terminal without echo or line editing: before that,
  // the terminal itself would echo the keys onto the screen and hold them for a line.
  void type(std::string_view keys) {
    session_.wait_until([&] { return (session_.modes().c_lflag & (ECHO | ICANON)) == 0; },
                        "Wine's console to take the terminal raw");
    session_.type(keys);
  }

  Snapshot screen() {
    const std::string& raw = session_.raw();
    // What may be the start of an ESC [ m waits for its end.
    std::size_t end = raw.size();
    while (end > fed_ && end > raw.size() - 2 && raw[end - 1] != 'm' &&
           (raw[end - 1] == '\x1b' || raw[end - 1] == '[')) {
      --end;
    }
    std::string bytes = pending_ + raw.substr(fed_, end - fed_);
    fed_ = end;
    pending_.clear();
    for (std::size_t at = bytes.find("\x1b[m"); at != std::string::npos;
         at = bytes.find("\x1b[m", at + 5)) {
      bytes.replace(at, 3, "\x1b[39m");
    }
    // libvterm 0.1.4 fails on writes of megabytes at once: it is fed as a pty reads.
    constexpr std::size_t kPiece = 4096;
    for (std::size_t at = 0; at < bytes.size(); at += kPiece) {
      view_.feed(std::string_view(bytes).substr(at, kPiece));
    }
    return pc_screen(view_.snapshot());
  }

  // Waits until the console shows `want`, cells and cursor.
  bool wait_for(const Snapshot& want, std::string_view when) {
    const bool same = session_.wait_until(
        [&] {
          const Snapshot shown = screen();
          return pty_testing::same_pc_cells(shown, want) && shown.cursor == want.cursor;
        },
        when);
    if (!same) ADD_FAILURE() << "expected\n" << want.screen_text() << differences(want);
    return same;
  }

 private:
  static Options with_wine(Options options) {
    // Before the test's own settings, which may ask for a trace.
    const char* prefix = std::getenv("WINEPREFIX");
    options.env.insert(
        options.env.begin(),
        {std::string("WINEPREFIX=") + (prefix != nullptr ? prefix : ""), "WINEDEBUG=-all"});
    options.timeout = kWineTimeout;
    options.console_stream = false;  // the terminal is sent Wine's own sequences
    return options;
  }

  std::string differences(const Snapshot& want) {
    const Snapshot shown = screen();
    std::ostringstream out;
    int listed = 0;
    for (int y = 1; y <= want.rows; ++y) {
      for (int x = 1; x <= want.cols && listed < 10; ++x) {
        const pty_testing::Cell& a = want.at(x, y);
        const pty_testing::Cell& b = shown.at(x, y);
        if (pty_testing::same_pc_cell(a, b)) continue;
        ++listed;
        out << "(" << x << ", " << y << "): U+" << std::hex << int(b.glyph) << std::dec << " fg "
            << b.fg << " bg " << b.bg << ", expected U+" << std::hex << int(a.glyph) << std::dec
            << " fg " << a.fg << " bg " << a.bg << "\n";
      }
    }
    return out.str();
  }

  PtySession session_;
  Emulator view_{80, 25};
  std::size_t fed_ = 0;
  std::string pending_;
};

class WineProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("WINEPREFIX") == nullptr) GTEST_SKIP() << "no Wine prefix for this run";
  }
};

// ---- The road of one addition -------------------------------------------------------

TEST_F(WineProgram, OneAdditionFromTheMenuToItemSix) {
  WineRun wine("calculadora");
  PtySession& s = wine.session();
  ASSERT_TRUE(s.wait_for_text(20, 19, "OPCION"));
  EXPECT_EQ(s.text(20, 5, 8), "1. SUMAR");
  EXPECT_EQ(s.text(20, 13, 15), "5. POTENCIACIÓN");
  ASSERT_TRUE(s.wait_for_cursor(27, 19));
  const auto colours = [&](int x, int y) {
    const pty_testing::Cell c = wine.screen().at(x, y);
    return std::pair{c.fg, c.bg};
  };
  EXPECT_EQ(colours(20, 5), std::pair(7, 0));

  wine.type("1");
  ASSERT_TRUE(s.wait_for_text(10, 7, "DAME OTRO NÚMERO..."));
  EXPECT_EQ(s.text(10, 5, 17), "DAME UN NÚMERO...");
  ASSERT_TRUE(s.wait_for_cursor(30, 5));
  EXPECT_EQ(colours(10, 5), std::pair(7, 1));  // sumar clears in the menu's blue
  EXPECT_EQ(colours(80, 25), std::pair(0, 1));

  wine.type("12\r");
  ASSERT_TRUE(s.wait_for_cursor(30, 7));
  EXPECT_EQ(s.text(30, 5, 2), "12");
  wine.type("30\r");
  ASSERT_TRUE(s.wait_for_text(30, 10, "LA SUMA ES 42"));
  ASSERT_TRUE(s.wait_for_cursor(43, 10));

  wine.type("x");
  ASSERT_TRUE(s.wait_for_text(20, 19, "OPCION"));
  ASSERT_TRUE(s.wait_for_cursor(27, 19));
  EXPECT_EQ(colours(20, 19), std::pair(7, 1));
  wine.type("6");
  EXPECT_EQ(s.wait_exit(), ExitStatus::exited(0));
  EXPECT_EQ(s.text(27, 19, 1), "6");
}

// ---- The screen as found --------------------------------------------------------------

// The console can be read back: a program takes the colours of the cell under the cursor
// as its own, where a Unix terminal forces light grey on black. cmd's `color 1E` leaves
// the console yellow on blue, and calculadora's first clear and menu are so.
TEST_F(WineProgram, TheColoursFoundUnderTheCursorAreTheProgramsFirst) {
  WineRun wine({"cmd", "/c", "color 1E & " + exe("calculadora")});
  PtySession& s = wine.session();
  ASSERT_TRUE(s.wait_for_text(20, 19, "OPCION"));
  ASSERT_TRUE(s.wait_for_cursor(27, 19));
  for (const auto& [x, y] : {std::pair{20, 5}, std::pair{1, 1}, std::pair{80, 25}}) {
    const pty_testing::Cell c = wine.screen().at(x, y);
    EXPECT_EQ(c.bg, 1) << x << ", " << y;
    if (c.glyph != U' ') {
      EXPECT_EQ(c.fg, 14) << x << ", " << y;
    }
  }
  wine.type("6");
  EXPECT_EQ(s.wait_exit(), ExitStatus::exited(0));
}

// ---- The same screens as on Unix ----------------------------------------------------

// A program's run: the keys typed at each of its waits, and how it ends.
struct ProgramRun {
  const char* name;
  const char* program;
  std::vector<std::string> keys;
  int status;
  // The Unix program blinks cells while it waits, which Windows' console has no blink for:
  // its screens are taken in their glyph phase.
  bool blinks = false;
};

void PrintTo(const ProgramRun& run, std::ostream* out) { *out << run.name; }

const ProgramRun kRuns[] = {
    {"calculadora_addition", "calculadora", {"1", "12\r", "30\r", " ", "6"}, 0},
    {"muestrario_chart_and_stars", "muestrario", {"a", " ", "\r"}, 0, true},
    {"listanum_series", "listanum", {"1", " ", "2", " ", "3", " ", "4"}, 0},
    {"destellos_last_screen", "destellos", {}, 0},
    {"calculadora_divide_error", "calculadora", {"4", "7\r", "0\r"}, 3},
    {"calculadora_floating_point_error", "calculadora", {"5", "0\r", "-1\r"}, 1},
    {"circulo_with_its_bells", "circulo", {" "}, 0},
    // Keys that Wine's console reads from the terminal as key events with their scan codes:
    // Alt+N (0, 49) is item 1, F1 (0, 59) two key presses, the Up arrow (0, 72) two more.
    {"calculadora_alt_n", "calculadora", {"\x1bn", "5\r", "6\r", " ", "6"}, 0},
    {"muestrario_f1_and_up_are_two_keys_each", "muestrario", {"\x1bOP", "\x1b[A"}, 0, true},
};

class WineScreens : public WineProgram, public ::testing::WithParamInterface<ProgramRun> {};

// Types the run's keys into both programs, each key once both wait with the same screen;
// then both end with the run's status.
void type_at_each_wait(const ProgramRun& run, PtySession& unix_run, WineRun& wine) {
  for (const std::string& keys : run.keys) {
    ASSERT_TRUE(unix_run.wait_idle());
    const Snapshot shown =
        run.blinks ? pty_testing::blink_phases(unix_run).glyphs : unix_run.snapshot();
    ASSERT_TRUE(wine.wait_for(pc_screen(shown), "the screen before " + keys));
    unix_run.type(keys);
    wine.type(keys);
  }
  ASSERT_EQ(unix_run.wait_exit(), ExitStatus::exited(run.status));
  EXPECT_EQ(wine.session().wait_exit(), ExitStatus::exited(run.status));
}

// The .exe under Wine waits where the Unix program waits, with the same screen and cursor
// each time, and ends with the same screen, status and bells.
TEST_P(WineScreens, AreTheUnixProgramsScreens) {
  PtySession unix_run(native(GetParam().program));
  WineRun wine(GetParam().program);
  type_at_each_wait(GetParam(), unix_run, wine);
  wine.wait_for(pc_screen(unix_run.snapshot()), "the screen left at the end");
  EXPECT_EQ(wine.session().bells(), unix_run.bells());
}

INSTANTIATE_TEST_SUITE_P(, WineScreens, ::testing::ValuesIn(kRuns), pty_testing::case_name);

// ---- The blinking line ----------------------------------------------------------------

enum class LineShows { glyphs, blanks, something_else };

// muestrario's blinking line (row 22, columns 20-62): its glyphs in light green on blue, or
// blanks on blue. Never the console's light blue background, which bit 7 would give.
LineShows muestrario_line(const Snapshot& shown) {
  constexpr std::string_view kText = "Esto es un texto de color verde parpadeante";
  constexpr int kRow = 22;
  constexpr int kFirst = 20;
  for (int x = kFirst; x < kFirst + static_cast<int>(kText.size()); ++x) {
    const pty_testing::Cell& c = shown.at(x, kRow);
    if (c.bg != 1 || (c.glyph != U' ' && c.fg != 10)) return LineShows::something_else;
  }
  const std::string text = shown.text(kFirst, kRow, static_cast<int>(kText.size()));
  if (text == kText) return LineShows::glyphs;
  if (text == std::string(kText.size(), ' ')) return LineShows::blanks;
  return LineShows::something_else;
}

// While muestrario waits, the line goes from its glyphs to blanks and back, the cursor
// where the program left it; the third key, typed in the blank phase, ends the program
// with the glyphs on the chart it leaves.
TEST_F(WineProgram, MuestrariosLineBlinksWhileItWaitsAndEndsWithItsGlyphs) {
  WineRun wine("muestrario");
  PtySession& s = wine.session();
  ASSERT_TRUE(s.wait_for_cursor(63, 22));
  pty_testing::Position cursor{63, 22};
  const auto until_line = [&](LineShows want, std::string_view when) {
    return s.wait_until(
        [&] {
          const Snapshot shown = wine.screen();
          return muestrario_line(shown) == want && shown.cursor == cursor;
        },
        when);
  };
  ASSERT_TRUE(until_line(LineShows::glyphs, "the glyph phase"));
  ASSERT_TRUE(until_line(LineShows::blanks, "the blank phase"));
  ASSERT_TRUE(until_line(LineShows::glyphs, "the glyph phase again"));

  wine.type("a");
  ASSERT_TRUE(s.wait_until([&] { return wine.screen().text(20, 5, 21) == std::string(21, '*'); },
                           "the stars"));
  wine.type(" ");
  cursor = {41, 10};  // where the stars ended
  ASSERT_TRUE(until_line(LineShows::blanks, "the restored chart's blank phase"));
  wine.type("\r");
  EXPECT_EQ(s.wait_exit(), ExitStatus::exited(0));
  EXPECT_EQ(muestrario_line(wine.screen()), LineShows::glyphs) << wine.screen().screen_text();
}

// A control event in the blank phase (Wine turns SIGINT into Ctrl-C's): its handler, on a
// thread of its own, draws the glyphs back before the program ends.
TEST_F(WineProgram, AControlEventInTheBlankPhaseLeavesTheGlyphs) {
  WineRun wine("muestrario");
  PtySession& s = wine.session();
  ASSERT_TRUE(s.wait_for_cursor(63, 22));
  ASSERT_TRUE(s.wait_until([&] { return muestrario_line(wine.screen()) == LineShows::blanks; },
                           "the blank phase"));
  s.send_signal(SIGINT);
  EXPECT_EQ(s.wait_exit(), ExitStatus::exited(0xC000013A & 0xFF));
  EXPECT_EQ(muestrario_line(wine.screen()), LineShows::glyphs) << wine.screen().screen_text();
}

// ---- Redirected standard output -----------------------------------------------------

// The texts go to the file as UTF-8, the same bytes the Unix program writes, and the
// console shows only what the console operations draw.
TEST_F(WineProgram, RedirectedOutputTakesTheTextsAsUtf8) {
  const pty_testing::ScratchFile unix_out("unix_stdout");
  const pty_testing::ScratchFile wine_out("wine_stdout");
  Options unix_options;
  unix_options.stdout_path = unix_out.path();
  Options wine_options;
  wine_options.stdout_path = wine_out.path();
  PtySession unix_run(native("calculadora"), {}, unix_options);
  WineRun wine("calculadora", wine_options);
  ASSERT_TRUE(unix_run.wait_idle());
  ASSERT_TRUE(wine.wait_for(pc_screen(unix_run.snapshot()), "the menu's blank screen"));
  unix_run.type("6");
  wine.type("6");
  ASSERT_EQ(unix_run.wait_exit(), ExitStatus::exited(0));
  EXPECT_EQ(wine.session().wait_exit(), ExitStatus::exited(0));
  wine.wait_for(pc_screen(unix_run.snapshot()), "the echoed 6");
  EXPECT_NE(wine_out.contents().find("POTENCIACIÓN"), std::string::npos) << wine_out.contents();
  EXPECT_EQ(wine_out.contents(), unix_out.contents());
}

// ---- A control event ------------------------------------------------------------

// Wine turns SIGINT into the console's Ctrl-C event: the program gives the console back
// and ends with STATUS_CONTROL_C_EXIT, whose low byte (0x3A) is what Wine hands on.
TEST_F(WineProgram, AControlEventEndsWithTheInterruptedStatus) {
  WineRun wine("calculadora");
  ASSERT_TRUE(wine.session().wait_for_cursor(27, 19));
  wine.session().send_signal(SIGINT);
  EXPECT_EQ(wine.session().wait_exit(), ExitStatus::exited(0xC000013A & 0xFF));
  EXPECT_EQ(wine.session().text(20, 19, 6), "OPCION");
}

// ---- What the programs ask of the console ------------------------------------------

// The console functions a program called, by name, from Wine's relay trace of one run:
// only the functions the prefix's RelayInclude lists are traced (tests/windows/wine_prefix),
// and the program's own process is the first in the trace (its console host comes after).
std::map<std::string, int> console_calls(const std::string& trace) {
  std::map<std::string, int> calls;
  std::istringstream lines(trace);
  std::string line;
  std::string program_pid;
  while (std::getline(lines, line)) {
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    if (program_pid.empty()) program_pid = line.substr(0, colon);
    if (line.substr(0, colon) != program_pid) continue;
    constexpr std::string_view kCall = ":Call KERNEL32.";
    const std::size_t at = line.find(kCall);
    if (at == std::string::npos) continue;
    const std::size_t name = at + kCall.size();
    ++calls[line.substr(name, line.find('(', name) - name)];
  }
  return calls;
}

class WineConsoleCalls : public WineProgram, public ::testing::WithParamInterface<ProgramRun> {};

// Every cell goes through the console's cell API, and nothing is written to the console as
// text, where escape sequences would be passed on: no WriteConsole, no WriteFile, no
// character-only writes. (Wine's console itself writes escape sequences to the terminal.)
TEST_P(WineConsoleCalls, AreCellWritesAndNeverText) {
  const pty_testing::ScratchFile trace("relay");
  Options options;
  options.stderr_path = trace.path();
  options.env.emplace_back("WINEDEBUG=+pid,+relay");
  PtySession unix_run(native(GetParam().program));
  WineRun wine(GetParam().program, options);
  type_at_each_wait(GetParam(), unix_run, wine);
  std::map<std::string, int> calls = console_calls(trace.contents());
  EXPECT_GT(calls["WriteConsoleOutputW"], 0);
  EXPECT_EQ(calls["Beep"], unix_run.bells());
  for (const char* text_write :
       {"WriteConsoleW", "WriteConsoleA", "WriteFile", "WriteConsoleOutputA",
        "WriteConsoleOutputCharacterW", "WriteConsoleOutputCharacterA",
        "FillConsoleOutputCharacterW", "FillConsoleOutputCharacterA"}) {
    EXPECT_EQ(calls[text_write], 0) << text_write;
  }
}

// The trace takes the program's standard error: only the runs that end well, which write
// nothing there, keep it the console.
std::vector<ProgramRun> runs_ending_well() {
  std::vector<ProgramRun> runs;
  for (const ProgramRun& run : kRuns) {
    if (run.status == 0) runs.push_back(run);
  }
  return runs;
}

INSTANTIATE_TEST_SUITE_P(, WineConsoleCalls, ::testing::ValuesIn(runs_ending_well()),
                         pty_testing::case_name);

}  // namespace
