// Standard streams that are not the keyboard and screen: operands from files and pipes
// (an idle one, an endless one, files written on DOS, lines longer than a typed one),
// texts sent to another terminal, standard streams closed at start, and signals ignored
// at start. calculadora stands for all nine: they share the console.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/case_name.h"
#include "tests/support/expected_screen.h"
#include "tests/support/hand_back.h"
#include "tests/support/job_control.h"
#include "tests/support/pty_harness.h"
#include "tests/support/scratch_file.h"

namespace {

using pty_testing::ExitStatus;
using pty_testing::expect_handed_back;
using pty_testing::is_raw;
using pty_testing::layout;
using pty_testing::Options;
using pty_testing::PtySession;
using pty_testing::ScratchFile;

const std::string kCalculadora = PROGRAM_DIR "/calculadora";
const std::string kCirculo = PROGRAM_DIR "/circulo";
const std::string kShell = "/bin/sh";
// A stop or a resumption that lands in LeakSanitizer's check at exit can hang it: the
// sanitizer build runs the stop tests without it (the other builds ignore the variable).
const std::string kNoLeakCheck = "ASAN_OPTIONS=detect_leaks=0";

// A pipe that gives nothing until the test writes to it (`sleep 20 | calculadora`). The
// test holds both ends, so the program's open of it returns at once and never sees its
// end.
class IdlePipe {
 public:
  IdlePipe() : file_("fifo") {
    EXPECT_EQ(mkfifo(file_.path().c_str(), 0600), 0);
    fd_ = open(file_.path().c_str(), O_RDWR | O_CLOEXEC);
    EXPECT_GE(fd_, 0);
  }
  ~IdlePipe() { close(fd_); }
  IdlePipe(const IdlePipe&) = delete;
  IdlePipe& operator=(const IdlePipe&) = delete;

  const std::string& path() const { return file_.path(); }
  void write_text(const std::string& text) const {
    EXPECT_EQ(write(fd_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }

 private:
  ScratchFile file_;
  int fd_ = -1;
};

// calculadora at its addition screen, the operands to come from `stdin_path`.
void start_addition(PtySession& s) {
  ASSERT_TRUE(s.wait_for_text(20, 19, "OPCION"));
  s.type("1");
  ASSERT_TRUE(s.wait_for_text(10, 7, "DAME OTRO NÚMERO..."));
}

Options input_from(const std::string& path) {
  Options options;
  options.stdin_path = path;
  return options;
}

// ---- The keyboard while a pipe gives nothing ------------------------------------------

struct SignalKeyCase {
  const char* name;
  const char* key;
  int signal;
};

void PrintTo(const SignalKeyCase& c, std::ostream* out) { *out << c.name; }

class SignalKeyTest : public ::testing::TestWithParam<SignalKeyCase> {};

TEST_P(SignalKeyTest, EndsTheProgramWhileItWaitsForThePipe) {
  const IdlePipe pipe;
  PtySession s(kCalculadora, {}, input_from(pipe.path()));
  start_addition(s);
  ASSERT_TRUE(s.wait_idle());
  s.type(GetParam().key);
  EXPECT_EQ(s.wait_exit(), ExitStatus::killed_by(GetParam().signal));
  expect_handed_back(s);
}

INSTANTIATE_TEST_SUITE_P(Calculadora, SignalKeyTest,
                         ::testing::Values(SignalKeyCase{"CtrlC", "\x03", SIGINT},
                                           SignalKeyCase{"CtrlBackslash", "\x1c", SIGQUIT}),
                         pty_testing::case_name);

// Any other key typed meanwhile stays for getch: the final wait takes it.
TEST(IdlePipe, OtherKeysStayForTheNextKeyRead) {
  const IdlePipe pipe;
  PtySession s(kCalculadora, {}, input_from(pipe.path()));
  start_addition(s);
  ASSERT_TRUE(s.wait_idle());
  s.type("z");  // unread until the program reads a key: the session is never idle here
  pipe.write_text("12\n30\n");
  // "z" is not an item: the menu comes back at once, drawn on the blue of the operation.
  ASSERT_TRUE(s.wait_for_text(20, 19, "OPCION"));
  ASSERT_TRUE(s.wait_idle());
  EXPECT_EQ(s.row(10), "");
  s.type("6");
  EXPECT_EQ(s.wait_exit(), ExitStatus::exited(0));
  expect_handed_back(s);
}

// Under a job-control shell, Ctrl-Z stops the program with the terminal handed back; on
// SIGCONT it takes the terminal again, draws its screen again and goes on reading the pipe.
TEST(IdlePipe, CtrlZStopsAndTheProgramGoesOnWhenContinued) {
  const IdlePipe pipe;
  const ScratchFile pidfile("pid");
  Options options = input_from(pipe.path());
  options.env = {kNoLeakCheck};
  PtySession s(JOB_LAUNCHER, {pidfile.path(), kCalculadora}, options);
  start_addition(s);
  const pid_t pid = pty_testing::job_pid(s, pidfile);
  ASSERT_NE(pid, 0);
  s.type("\x1a");
  ASSERT_TRUE(s.wait_until([&] { return pty_testing::stopped(pid); }, "the program to stop"));
  s.pump();
  expect_handed_back(s);

  const std::size_t before_continue = s.raw().size();
  kill(pid, SIGCONT);
  // Raw again, with the terminal's signal keys on while the pipe is read.
  ASSERT_TRUE(s.wait_until(
      [&] {
        return (s.modes().c_lflag & (ECHO | ICANON)) == 0 && s.raw().size() > before_continue;
      },
      "raw mode and a redraw"));
  ASSERT_TRUE(s.wait_for_text(10, 7, "DAME OTRO NÚMERO..."));
  pipe.write_text("12\n30\n");
  ASSERT_TRUE(s.wait_for_text(30, 10, "LA SUMA ES 42"));
  s.type(" ");
  ASSERT_TRUE(s.wait_for_text(20, 19, "OPCION"));
  s.type("6");
  EXPECT_EQ(s.wait_exit(), ExitStatus::exited(0));
  expect_handed_back(s);
}

// ---- Keys typed ahead, under a real job-control shell ---------------------------------

// bash, interactive, with no start-up files nor line editing (whose sequences are not the
// program's), running `calculadora < fifo` as its job; the
// program at its addition screen, reading the pipe with the keyboard's signal keys on.
class ShellJob {
 public:
  ShellJob() : s_("/bin/bash", {"--norc", "--noprofile", "--noediting", "-i"}, shell_options()) {
    EXPECT_TRUE(s_.wait_for_text(1, 1, "$ "));
    s_.type(kCalculadora + " < " + pipe_.path() + "\r");
    start_addition(s_);
    EXPECT_TRUE(s_.wait_until(
        [&] {
          const tcflag_t lflag = s_.modes().c_lflag;
          return (lflag & (ISIG | NOFLSH)) == (ISIG | NOFLSH) && (lflag & ICANON) == 0;
        },
        "the pipe read with the signal keys on"));
  }
  PtySession& session() { return s_; }
  const IdlePipe& pipe() const { return pipe_; }
  // The shell prompts again after the program handed the terminal back, from `from` on.
  bool prompts_again(std::size_t from = 0) const {
    const std::size_t hand_back = s_.raw().find(pty_testing::kHandBack, from);
    return hand_back != std::string::npos && s_.raw().find("$ ", hand_back) != std::string::npos;
  }

 private:
  static Options shell_options() {
    Options options;
    options.env = {"PS1=$ ", "HISTFILE=/dev/null", kNoLeakCheck};
    return options;
  }
  IdlePipe pipe_;
  PtySession s_;
};

// A key typed before Ctrl-Z is the program's, not the shell's: after `fg` it answers the
// program's next wait for a key (the result's), and the menu comes back untyped.
TEST(TypedAhead, AKeyTypedBeforeCtrlZAnswersTheNextWaitAfterFg) {
  ShellJob job;
  PtySession& s = job.session();
  s.type("x\x1a");
  ASSERT_TRUE(s.wait_until([&] { return s.screen_text().find("Stopped") != std::string::npos; },
                           "the shell's report of the stop"));
  s.type("fg\r");
  ASSERT_TRUE(s.wait_for_text(10, 5, "DAME UN NÚMERO..."));
  job.pipe().write_text("12\n30\n");
  ASSERT_TRUE(s.wait_for_text(20, 19, "OPCION"));  // "x" took the result's wait
  const std::size_t before_end = s.raw().size();
  s.type("6");
  ASSERT_TRUE(s.wait_until([&] { return job.prompts_again(before_end); }, "the shell's prompt"));
  s.type("exit\r");
  EXPECT_EQ(s.wait_exit(), ExitStatus::exited(0));
}

// Keys typed before Ctrl-C or Ctrl-\ are dropped with the program, as a shell drops
// them: the shell's next line holds only what is typed after.
TEST(TypedAhead, KeysTypedBeforeCtrlCOrCtrlBackslashNeverReachTheShell) {
  for (const char* key : {"\x03", "\x1c"}) {
    SCOPED_TRACE(key[0] == '\x03' ? "Ctrl-C" : "Ctrl-\\");
    ShellJob job;
    PtySession& s = job.session();
    s.type(std::string("echo x") + key);
    ASSERT_TRUE(s.wait_until([&] { return job.prompts_again(); }, "the shell's prompt"));
    s.type("echo fin\r");
    // The shell's own output, written over what the program left on the screen.
    ASSERT_TRUE(s.wait_until([&] { return s.raw().find("\nfin\r\n") != std::string::npos; },
                             "the shell's echo"));
    EXPECT_EQ(s.raw().find("xecho"), std::string::npos) << pty_testing::last_bytes(s.raw());
    s.type("exit\r");
    EXPECT_EQ(s.wait_exit(), ExitStatus::exited(0));
  }
}

// An endless line (`calculadora < /dev/zero`) holds no number; Ctrl-C still ends it.
TEST(EndlessInput, CtrlCEndsTheProgramReadingDevZero) {
  PtySession s(kCalculadora, {}, input_from("/dev/zero"));
  start_addition(s);
  s.type("\x03");
  EXPECT_EQ(s.wait_exit(), ExitStatus::killed_by(SIGINT));
  expect_handed_back(s);
}

// ---- Files of operands ----------------------------------------------------------------

struct FileCase {
  const char* name;
  std::string contents;
  std::string sum;
};

void PrintTo(const FileCase& c, std::ostream* out) { *out << c.name; }

class OperandFileTest : public ::testing::TestWithParam<FileCase> {};

TEST_P(OperandFileTest, GivesTheSumOfItsOperands) {
  const ScratchFile file("operands");
  file.write(GetParam().contents);
  PtySession s(kCalculadora, {}, input_from(file.path()));
  start_addition(s);
  EXPECT_TRUE(s.wait_for_text(30, 10, "LA SUMA ES " + GetParam().sum));
  ASSERT_TRUE(s.wait_idle());
  EXPECT_EQ(s.row(10), layout({{30, "LA SUMA ES " + GetParam().sum}}));
  s.type(" ");
  ASSERT_TRUE(s.wait_idle());
  s.type("6");
  EXPECT_EQ(s.wait_exit(), ExitStatus::exited(0));
}

INSTANTIATE_TEST_SUITE_P(
    Calculadora, OperandFileTest,
    ::testing::Values(FileCase{"WindowsLineEnds", "12\r\n30\r\n", "42"},
                      FileCase{"ALineLongerThanATypedOne", std::string(300, ' ') + "12 30\n", "42"},
                      // The number beyond 32 bits gives -1; the 5 after it on its line is not lost.
                      FileCase{"AHundredAndThirtyDigitsThenFive", std::string(130, '9') + " 5\n7\n",
                               "4"},
                      // No digit: the first operand stays 0 and the rest of its line is dropped.
                      FileCase{"ANulByte",
                               std::string("\0"
                                           "7\n5\n",
                                           5),
                               "5"},
                      FileCase{"InvalidUtf8",
                               "\xff\xc3"
                               "7\n5\n",
                               "5"}),
    pty_testing::case_name);

// ---- Texts to another terminal --------------------------------------------------------

// `calculadora > /dev/pts/N`: a terminal, but not the one the program draws on. The texts
// go there as text; the program's own terminal shows only its drawing.
TEST(AnotherTerminal, StandardOutputThereGetsTheTexts) {
  int master = -1;
  int slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  Options options;
  options.stdout_path = ttyname(slave);
  PtySession s(kCalculadora, {}, options);
  ASSERT_TRUE(s.wait_idle());
  EXPECT_EQ(s.row(5), "");
  std::string other;
  pollfd ready{master, POLLIN, 0};
  while (other.find("OPCION") == std::string::npos && poll(&ready, 1, 5000) == 1) {
    char bytes[256];
    const ssize_t n = read(master, bytes, sizeof bytes);
    if (n <= 0) break;
    other.append(bytes, static_cast<std::size_t>(n));
  }
  EXPECT_EQ(other, "1. SUMAR2. RESTAR3. MULTIPLICAR4. DIVIDIR5. POTENCIACIÓN6. FINOPCION");
  s.type("6");
  EXPECT_EQ(s.wait_exit(), ExitStatus::exited(0));
  expect_handed_back(s);
  close(slave);
  close(master);
}

// ---- Closed standard streams, ignored signals -----------------------------------------

// A standard stream closed at start stays closed for what it was: a closed output or
// error loses its texts (the screen shows only the console's own drawing), a closed input
// is end of input at once (the operands keep their values).
struct ClosedCase {
  const char* name;
  std::string program;
  std::string redirection;             // as a shell writes it
  std::vector<std::string> keys = {};  // typed in turn, each once the program waits
  int y = 0;                           // then row y shows `row` (0: the program has ended)...
  std::string row = "";
  std::string final_keys = "";  // ...and these end it
  ExitStatus status;
  std::string lost = "";  // a text the screen never shows, if any
};

void PrintTo(const ClosedCase& c, std::ostream* out) { *out << c.name; }

class ClosedStreamTest : public ::testing::TestWithParam<ClosedCase> {};

TEST_P(ClosedStreamTest, StaysClosedForWhatItWas) {
  const ClosedCase& c = GetParam();
  PtySession s(kShell, {"-c", "exec \"$0\" " + c.redirection, c.program});
  for (const std::string& keys : c.keys) {
    ASSERT_TRUE(s.wait_idle());
    s.type(keys);
  }
  if (c.y != 0) {
    ASSERT_TRUE(s.wait_idle());
    EXPECT_EQ(s.row(c.y), c.row) << s.screen_text();
    s.type(c.final_keys);
  }
  EXPECT_EQ(s.wait_exit(), c.status);
  if (!c.lost.empty()) {
    EXPECT_EQ(s.screen_text().find(c.lost), std::string::npos) << s.screen_text();
  }
  expect_handed_back(s);
}

INSTANTIATE_TEST_SUITE_P(Programs, ClosedStreamTest,
                         ::testing::Values(ClosedCase{.name = "CirculoOutput",
                                                      .program = kCirculo,
                                                      .redirection = ">&-",
                                                      .y = 2,
                                                      .row = "",
                                                      .final_keys = "x",
                                                      .status = ExitStatus::exited(0),
                                                      .lost = "Programa"},
                                           ClosedCase{.name = "CalculadoraInput",
                                                      .program = kCalculadora,
                                                      .redirection = "<&-",
                                                      .keys = {"1"},
                                                      .y = 10,
                                                      .row = layout({{30, "LA SUMA ES 0"}}),
                                                      .final_keys = " 6",
                                                      .status = ExitStatus::exited(0),
                                                      .lost = "DAME UN NÚMERO...1"},
                                           ClosedCase{.name = "CalculadoraError",
                                                      .program = kCalculadora,
                                                      .redirection = "2>&-",
                                                      .keys = {"4", "7\r", "0\r"},
                                                      .status = ExitStatus::exited(3),
                                                      .lost = "Divide"}),
                         pty_testing::case_name);

// ---- Texts lost on a full disk --------------------------------------------------------

// A redirected standard output or error that refuses a text (no space left, an I/O error)
// changes nothing the program does; at its end it says so on standard error, where it
// still can, and its status 0 becomes 4 (1 and 3 stay).
struct LostCase {
  const char* name;
  std::string program;
  std::string redirection;  // as a shell writes it; ERR stands for a file read afterwards
  std::vector<std::string> keys;
  ExitStatus status;
  std::string error_text;  // what that file holds at the end
};

void PrintTo(const LostCase& c, std::ostream* out) { *out << c.name; }

class LostTextTest : public ::testing::TestWithParam<LostCase> {};

TEST_P(LostTextTest, IsAFailureSaidAtTheEnd) {
  const LostCase& c = GetParam();
  const ScratchFile error_file("stderr");
  std::string redirection = c.redirection;
  if (const std::size_t at = redirection.find("ERR"); at != std::string::npos) {
    redirection.replace(at, 3, error_file.path());
  }
  PtySession s(kShell, {"-c", "exec \"$0\" " + redirection, c.program});
  for (const std::string& keys : c.keys) {
    ASSERT_TRUE(s.wait_idle());
    s.type(keys);
  }
  EXPECT_EQ(s.wait_exit(), c.status);
  EXPECT_EQ(error_file.contents(), c.error_text);
  expect_handed_back(s);
}

const std::string kLostOutput =
    "No se pudo escribir todo el texto del programa en la salida estándar: no queda espacio "
    "en el dispositivo.\n";

INSTANTIATE_TEST_SUITE_P(Programs, LostTextTest,
                         ::testing::Values(
                             // Every wait as always: an addition, its result's key, the menu's 6.
                             LostCase{.name = "CalculadoraUsedToTheEnd",
                                      .program = kCalculadora,
                                      .redirection = ">/dev/full 2>ERR",
                                      .keys = {"1", "12\r", "30\r", "x", "6"},
                                      .status = ExitStatus::exited(4),
                                      .error_text = kLostOutput},
                             LostCase{.name = "CirculoAfterItsKey",
                                      .program = kCirculo,
                                      .redirection = ">/dev/full 2>ERR",
                                      .keys = {"x"},
                                      .status = ExitStatus::exited(4),
                                      .error_text = kLostOutput},
                             LostCase{.name = "DivideErrorKeepsItsStatus",
                                      .program = kCalculadora,
                                      .redirection = ">/dev/full 2>ERR",
                                      .keys = {"4", "7\r", "0\r"},
                                      .status = ExitStatus::exited(3),
                                      .error_text = "Divide error\n" + kLostOutput},
                             LostCase{.name = "ErrorStreamFullToo",
                                      .program = kCalculadora,
                                      .redirection = ">/dev/full 2>/dev/full",
                                      .keys = {"6"},
                                      .status = ExitStatus::exited(4),
                                      .error_text = ""}),
                         pty_testing::case_name);

// `nohup`, or a background job of a shell without job control: SIGINT and SIGHUP come
// ignored, and stay so.
TEST(IgnoredSignals, StayIgnored) {
  PtySession s(kShell, {"-c", "trap '' INT HUP; exec \"$0\"", kCalculadora});
  ASSERT_TRUE(s.wait_idle());
  s.send_signal(SIGINT);
  s.send_signal(SIGHUP);
  ASSERT_TRUE(s.wait_idle());
  EXPECT_TRUE(s.running());
  EXPECT_TRUE(is_raw(s.modes()));
  s.type("6");
  EXPECT_EQ(s.wait_exit(), ExitStatus::exited(0));
  expect_handed_back(s);
}

}  // namespace
