// The harness itself, driven through /bin/sh: if it misreads colours, waits or statuses,
// every end-to-end test built on it would be wrong in the same way.
#include "tests/support/pty_harness.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>

#include "tests/support/scratch_file.h"

namespace pty_testing {
namespace {

// The options come by value, so switching console_stream off leaves the caller's copy as it was.
// Many scripts end in a read, which keeps the shell alive and waiting so that wait_idle can
// succeed.
PtySession shell(const std::string& script, Options options = {}) {
  options.console_stream = false;
  return PtySession("/bin/sh", {"-c", script}, std::move(options));
}

TEST(PtyHarness, ColoursReadBackInPcNumbersWithDefaultsApart) {
  struct Case {
    const char* sgr;
    int fg;
    int bg;
    bool blink;
  };
  const Case cases[] = {
      {"0", kDefaultColor, kDefaultColor, false},
      {"31", 4, kDefaultColor, false},  // ANSI red is PC 4
      {"34;43", 1, 6, false},           // ANSI blue is PC 1, ANSI yellow is PC brown
      {"36;41", 3, 4, false},
      {"94;5", 9, kDefaultColor, true},
      {"93;46", 14, 3, false},
      {"38;2;170;85;0;48;2;0;0;170", 6, 1, false},
      {"38;2;1;2;3", kOtherColor, kDefaultColor, false},
      {"38;5;200", kOtherColor, kDefaultColor, false},
  };
  std::string script = "printf '";
  // The leading 0 resets the attributes, so no case inherits colours from the one before. The
  // doubled backslash leaves \033 for the shell's printf to turn into ESC.
  for (const Case& c : cases) script += std::string("\\033[0;") + c.sgr + "mX";
  script += "\\033[0m'; read x";
  PtySession s = shell(script);
  ASSERT_TRUE(s.wait_idle());
  // Case i was printed at column i + 1 of the first row.
  for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
    SCOPED_TRACE(cases[i].sgr);
    const Cell c = s.cell(i + 1, 1);
    EXPECT_EQ(c.glyph, U'X');
    EXPECT_EQ(c.fg, cases[i].fg);
    EXPECT_EQ(c.bg, cases[i].bg);
    EXPECT_EQ(c.blink, cases[i].blink);
  }
  // The seventh case asks for 170, 85, 0, which is 0xAA5500. It equals a PC colour and so reads as
  // 6, while the exact value is kept beside it; 1, 2, 3 matches none and reads as kOtherColor.
  const Cell rgb = s.cell(7, 1);
  EXPECT_TRUE(rgb.fg_is_rgb);
  EXPECT_EQ(rgb.fg_rgb, 0xAA5500u);
  EXPECT_FALSE(s.cell(2, 1).fg_is_rgb);
  EXPECT_EQ(s.cursor(), (Position{10, 1}));
}

TEST(PtyHarness, ErasedCellsReadAsBlanksInTheEraseColour) {
  // The octal bytes 342 227 213 are the UTF-8 form of U+25CB. The screen is erased after blue is
  // set, so cells that are never written must show background 1.
  PtySession s = shell("printf '\\033[44m\\033[2J\\033[3;5H\\342\\227\\213\\a\\a'; read x");
  ASSERT_TRUE(s.wait_idle());
  EXPECT_EQ(s.cell(70, 20).glyph, U' ');
  EXPECT_EQ(s.cell(70, 20).bg, 1);
  EXPECT_EQ(s.cell(5, 3).glyph, U'\u25CB');
  // The four cells before the glyph appear as blanks, while the blank cells after it are left out
  // of the row's text.
  EXPECT_EQ(s.row(3), "    ○");
  // The glyph moves the cursor from column 5 to 6, and the two bells do not move it.
  EXPECT_EQ(s.cursor(), (Position{6, 3}));
  EXPECT_EQ(s.bells(), 2);
  EXPECT_EQ(s.count("\a"), 2u);
  EXPECT_EQ(s.count("\033[2J"), 1u);
  EXPECT_EQ(s.pen().bg, 1);
}

TEST(PtyHarness, ScreenBeforeTheProgramIsShownButNotCountedAsItsOutput) {
  Options options;
  options.screen_before = "\033[5;3Hold";
  PtySession s = shell("read x", options);
  ASSERT_TRUE(s.wait_idle());
  EXPECT_EQ(s.row(5), "  old");
  // "old" starts at column 3, so the cursor rests at 3 + 3 = 6, where the program finds it.
  EXPECT_EQ(s.cursor(), (Position{6, 5}));
  EXPECT_EQ(s.raw(), "");
}

TEST(PtyHarness, TypedLineReachesAProgramThatWasIdle) {
  PtySession s = shell("printf 'name? '; read x; printf 'got <%s>' \"$x\"; read y");
  ASSERT_TRUE(s.wait_idle());
  EXPECT_EQ(s.row(1), "name?");
  // Enter is sent as a carriage return, as a keyboard does; the terminal's input mode turns it
  // into the line feed that read waits for. Its echo moves the answer to row 2.
  s.type("abc\r");
  ASSERT_TRUE(s.wait_for_text(1, 2, "got <abc>"));
  ASSERT_TRUE(s.wait_idle());
}

TEST(PtyHarness, IdleIsNotClaimedWhileTheProgramIsBusy) {
  PtySession s = shell("while :; do :; done");
  // The loop never reads, so the wait is bound to run out; a short limit keeps the test quick.
  s.set_timeout(std::chrono::milliseconds(300));
  // Passes when the statement raises exactly one nonfatal failure containing this text.
  EXPECT_NONFATAL_FAILURE(s.wait_idle(), "waiting for the program to wait for input");
}

TEST(PtyHarness, TimeoutFailureShowsTheScreen) {
  PtySession s = shell("printf 'hello'; read x");
  s.set_timeout(std::chrono::milliseconds(300));
  // The expected text is a screen row with its number in front, so the failure must carry the
  // screen and not just the missing word.
  EXPECT_NONFATAL_FAILURE(s.wait_for_text(1, 1, "goodbye"), " 1|hello");
}

TEST(PtyHarness, ExitStatusCodeOrSignal) {
  EXPECT_EQ(shell("exit 7").wait_exit(), ExitStatus::exited(7));
  EXPECT_EQ(shell("kill -TERM $$").wait_exit(), ExitStatus::killed_by(SIGTERM));
  // Signals the test runner ignores or blocks must not be ignored by the program.
  PtySession interrupted = shell("read x");
  // Waiting first ensures that the shell has reached its read when the signal arrives.
  ASSERT_TRUE(interrupted.wait_idle());
  interrupted.send_signal(SIGINT);
  EXPECT_EQ(interrupted.wait_exit(), ExitStatus::killed_by(SIGINT));
}

TEST(PtyHarness, OutputWrittenJustBeforeExitIsAllRead) {
  PtySession s = shell("i=0; while [ $i -lt 300 ]; do printf 'line %d\\n' $i; i=$((i+1)); done");
  ASSERT_EQ(s.wait_exit(), ExitStatus::exited(0));
  // Counted in the raw output, because most of the 300 lines have scrolled off the screen.
  EXPECT_EQ(s.count("line "), 300u);
  // The line feed after the last line leaves the cursor on row 25, so the text stands one row
  // above it.
  EXPECT_EQ(s.row(24), "line 299");
}

TEST(PtyHarness, ModesLeftByTheProgramAreReadAfterItEnds) {
  PtySession s = shell("stty -echo -icanon");
  ASSERT_EQ(s.wait_exit(), ExitStatus::exited(0));
  EXPECT_NE(s.modes_at_start().c_lflag & ECHO, 0u);
  EXPECT_NE(s.modes_at_start().c_lflag & ICANON, 0u);
  EXPECT_EQ(s.modes().c_lflag & (ECHO | ICANON), 0u);
  // ISIG was not named in the stty call and must still be set, which shows that the modes are real
  // and not just zeros.
  EXPECT_NE(s.modes().c_lflag & ISIG, 0u);
}

TEST(PtyHarness, ResizeChangesTheWindowAndSignalsTheProgram) {
  Options window;
  window.cols = 100;
  window.rows = 30;
  // The trap is set before the first size is printed, so seeing "30 100" proves that it is in
  // place before the resize.
  PtySession s = shell("trap 'echo winch' WINCH; stty size; read x; stty size; read y", window);
  ASSERT_TRUE(s.wait_for_text(1, 1, "30 100"));
  ASSERT_TRUE(s.wait_idle());
  // resize takes columns then rows, whereas stty prints rows then columns: 90 and 40 come back as
  // "40 90".
  s.resize(90, 40);
  s.type("\r");
  ASSERT_TRUE(s.wait_until([&] { return s.screen_text().find("40 90") != std::string::npos; },
                           "the new size"));
  EXPECT_NE(s.screen_text().find("winch"), std::string::npos);
  EXPECT_EQ(s.rows(), 40);
}

TEST(PtyHarness, EnvironmentAndRedirectionsKeepThePtyAsControllingTerminal) {
  const pty_testing::ScratchFile out("out");
  const pty_testing::ScratchFile in("in");
  in.write("from-file\n");
  Options redirected;
  redirected.env = {"EXTRA=given"};
  redirected.stdin_path = in.path();
  redirected.stdout_path = out.path();
  // /dev/tty opens the controlling terminal whatever stdout is, so this line must reach the screen
  // while the first echo goes to the file.
  PtySession s = shell(
      "read line; echo \"$line $TERM ${COLORTERM-unset} $EXTRA\"; echo on-tty > /dev/tty; "
      "[ -t 2 ] && echo stderr-is-tty >&2",
      redirected);
  ASSERT_EQ(s.wait_exit(), ExitStatus::exited(0));
  EXPECT_EQ(out.contents(), "from-file xterm-256color unset given\n");
  EXPECT_EQ(s.row(1), "on-tty");
  EXPECT_EQ(s.row(2), "stderr-is-tty");

  setenv("COLORTERM", "truecolor", 1);  // leaks in from the runner's environment
  PtySession plain = shell("echo ${COLORTERM-unset}");
  Options colour;
  colour.env = {"COLORTERM=24bit"};
  PtySession chosen = shell("echo ${COLORTERM-unset}", colour);
  // Both sessions were started while the variable was set; it is removed here so that later tests
  // in this process do not inherit it.
  unsetenv("COLORTERM");
  ASSERT_TRUE(plain.wait_exit());
  ASSERT_TRUE(chosen.wait_exit());
  EXPECT_EQ(plain.row(1), "unset");
  EXPECT_EQ(chosen.row(1), "24bit");
}

// What a program on a terminal of its own would meet: a signal it starts with blocked, its
// output left unread, and the terminal hanging up under it. cat shows its own signal mask
// (a shell would clear it), then reads the terminal.
TEST(PtyHarness, BlockedSignalsUnreadOutputAndHangUp) {
  struct Case {
    std::vector<int> blocked;
    const char* mask;  // as /proc shows it: SIGHUP is bit 0
    ExitStatus end;
  };
  // With SIGHUP blocked the hang-up only makes the read fail, and cat ends with status 1.
  for (const Case& c : {Case{{}, "0000000000000000", ExitStatus::killed_by(SIGHUP)},
                        Case{{SIGHUP}, "0000000000000001", ExitStatus::exited(1)}}) {
    Options options;
    options.blocked_signals = c.blocked;
    options.console_stream = false;
    // The argument "-" makes cat read the terminal after the status file, which keeps it running
    // until the hang-up.
    PtySession s("/bin/cat", {"/proc/self/status", "-"}, options);
    ASSERT_TRUE(s.wait_for_unread_output());
    EXPECT_EQ(s.raw(), "") << "nothing is read before a wait";
    ASSERT_TRUE(s.wait_idle());
    const std::size_t at = s.raw().find("SigBlk:\t");
    ASSERT_NE(at, std::string::npos) << s.screen_text();
    // "SigBlk:\t" is 8 characters long and the mask is 16 hex digits. SIGHUP is signal 1, bit 0,
    // so blocking it gives a final 1.
    EXPECT_EQ(s.raw().substr(at + 8, 16), c.mask);
    s.hang_up();
    EXPECT_EQ(s.wait_exit(), c.end);
  }
}

}  // namespace
}  // namespace pty_testing
