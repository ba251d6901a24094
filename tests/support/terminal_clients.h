// The terminals users run the programs on, between the program and the test's emulator:
// GNU screen (bce off as Debian ships it, and on) and tmux as the outer terminal of a
// program that is their one window, the Linux console's entry, and locales whose
// character set is not UTF-8. Each says how it is started and what the emulator then
// shows of the program's cells.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/pty_harness.h"
#include "tests/support/scratch_file.h"
#include "tests/support/shows_model.h"

namespace pty_testing {

enum class ClientKind {
  screen,           // GNU screen, Debian's settings (no bce); TERM in it: screen.xterm-256color
  screen_bce,       // GNU screen with bce on and its screen-bce entry (eight colours)
  tmux,             // tmux 3; TERM in it: tmux-256color (no bce in the database)
  linux_console,    // TERM=linux: eight colours, bright as bold
  latin1_locale,    // a locale in ISO-8859-1, on a Latin-1 terminal
  seven_bit_locale  // LC_ALL=C: ASCII only
};

struct Client {
  const char* name;
  ClientKind kind;
  TerminalKind shows;  // what the emulator shows of the program's cells
};
inline void PrintTo(const Client& c, std::ostream* out) { *out << c.name; }

inline const Client kClients[] = {
    {"GnuScreen", ClientKind::screen, {}},
    {"GnuScreenWithBce", ClientKind::screen_bce, {.bright_as_bold = true}},
    {"Tmux", ClientKind::tmux, {}},
    {"LinuxConsole", ClientKind::linux_console, {.bright_as_bold = true}},
    {"Latin1Locale", ClientKind::latin1_locale, {.charset = Charset::latin1}},
    {"SevenBitLocale", ClientKind::seven_bit_locale, {.charset = Charset::ascii}},
};

// A Latin-1 locale of our own (the machine may have none), built once per test program
// and removed at its end.
inline const std::string& latin1_locale_dir() {
  struct Built {
    ScratchDirectory directory{"latin1_locale"};
    Built() {
      // Warnings give status 1 with the locale built: what counts is the program's view.
      (void)std::system(("localedef -i es_ES -f ISO-8859-1 " + directory.path() +
                         "/es_ES.ISO-8859-1 >/dev/null 2>&1")
                            .c_str());
    }
  };
  static const Built built;
  return built.directory.path();
}

// A program started through a client: the session and the files the client needs. A
// multiplexer's server outlives its client, so each run has a socket folder of its own and
// ends its server with it, whether the test got to the end or not.
class ClientRun {
 public:
  ClientRun(const Client& client, const std::string& program, Options options = {})
      : rc_("client_rc"), log_("client_log") {
    std::string command = program;
    std::vector<std::string> args;
    switch (client.kind) {
      case ClientKind::screen:
      case ClientKind::screen_bce: {
        sockets_ = std::make_unique<ScratchDirectory>("screens");
        // screen refuses a folder that others may read.
        std::filesystem::permissions(sockets_->path(), std::filesystem::perms::owner_all);
        std::string rc = "startup_message off\nlogfile " + log_.path() + "\n";
        if (client.kind == ClientKind::screen_bce) rc += "defbce on\nterm screen-bce\n";
        rc_.write(rc);
        // COLORTERM reaches the window, as it does from a user's desktop terminal.
        options.env.push_back("SCREENDIR=" + sockets_->path());
        options.env.push_back("COLORTERM=truecolor");
        // What the outer emulator gets is screen's own drawing.
        options.console_stream = false;
        command = "/usr/bin/screen";
        args = {"-L", "-c", rc_.path(), "-S", "trm", program};
        quit_ = "SCREENDIR=" + sockets_->path() + " /usr/bin/screen -S trm -X quit";
        break;
      }
      case ClientKind::tmux: {
        sockets_ = std::make_unique<ScratchDirectory>("tmux");
        rc_.write("set -g status off\n");
        options.console_stream = false;
        const std::string socket = sockets_->path() + "/socket";
        command = "/usr/bin/tmux";
        args = {"-S", socket, "-f", rc_.path(), "new-session", program};
        quit_ = "/usr/bin/tmux -S " + socket + " kill-server";
        break;
      }
      case ClientKind::linux_console:
        options.env.push_back("TERM=linux");
        break;
      case ClientKind::latin1_locale:
        options.env.push_back("LOCPATH=" + latin1_locale_dir());
        options.env.push_back("LC_ALL=es_ES.ISO-8859-1");
        options.latin1_terminal = true;
        break;
      case ClientKind::seven_bit_locale:
        options.env.push_back("LC_ALL=C");
        break;
    }
    session_ = std::make_unique<PtySession>(command, args, options);
  }
  // The client first, then its server (gone already when the program ended by itself: the
  // quit then finds nobody), then the folder.
  ~ClientRun() {
    session_.reset();
    if (!quit_.empty()) (void)std::system((quit_ + " >/dev/null 2>&1").c_str());
  }
  ClientRun(const ClientRun&) = delete;
  ClientRun& operator=(const ClientRun&) = delete;

  PtySession& session() { return *session_; }
  // What the program itself wrote, as GNU screen logged it (read once screen has ended).
  std::string program_bytes() const { return log_.contents(); }

 private:
  ScratchFile rc_;
  ScratchFile log_;
  std::unique_ptr<ScratchDirectory> sockets_;
  std::string quit_;  // the command that ends the multiplexer's server
  std::unique_ptr<PtySession> session_;
};

}  // namespace pty_testing
