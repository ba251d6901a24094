#include "tests/support/leftover_processes.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

namespace pty_testing {

namespace {

// A multiplexer told to quit, or a program sent its hang-up, takes a moment to go.
constexpr auto kGrace = std::chrono::seconds(2);
constexpr auto kPollSlice = std::chrono::milliseconds(10);
// Each round ends one generation; what a process forks while being ended comes next round.
constexpr int kMaxRounds = 64;

struct Process {
  pid_t pid = 0;
  pid_t parent = 0;
  pid_t session = 0;
  char state = '?';
  std::string name;
};

std::set<pid_t>& owned() {
  static std::set<pid_t> pids;
  return pids;
}

// Read with plain system calls: a process may be gone in the middle of the reading.
std::string read_stat(pid_t pid) {
  const int fd = open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  char buffer[1024];
  const ssize_t n = read(fd, buffer, sizeof buffer);
  close(fd);
  return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

// /proc/PID/stat: "pid (name) state ppid pgrp session ...", the name in the parentheses
// free to hold blanks and parentheses of its own.
std::optional<Process> read_process(pid_t pid) {
  const std::string stat = read_stat(pid);
  const std::size_t open = stat.find('(');
  const std::size_t close = stat.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close + 2 >= stat.size()) {
    return std::nullopt;
  }
  Process p;
  p.pid = pid;
  p.name = stat.substr(open + 1, close - open - 1);
  int parent = 0;
  int group = 0;
  int session = 0;
  if (std::sscanf(stat.c_str() + close + 2, "%c %d %d %d", &p.state, &parent, &group, &session) !=
      4) {
    return std::nullopt;
  }
  p.parent = parent;
  p.session = session;
  return p;
}

std::vector<Process> all_processes() {
  std::vector<Process> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (auto p = read_process(static_cast<pid_t>(std::stol(name)))) found.push_back(*p);
  }
  return found;
}

// The children no session owns, still running; the ones that have ended are reaped.
std::vector<Process> stray_children() {
  std::vector<Process> strays;
  for (const Process& p : all_processes()) {
    if (p.parent != getpid() || owned().contains(p.pid)) continue;
    if (p.state == 'Z') {
      waitpid(p.pid, nullptr, WNOHANG);
    } else {
      strays.push_back(p);
    }
  }
  return strays;
}

class LeftoverCheck : public ::testing::EmptyTestEventListener {
  void OnTestEnd(const ::testing::TestInfo&) override {
    const std::vector<std::string> left = end_leftover_children();
    if (left.empty()) return;
    std::ostringstream names;
    for (const std::string& name : left) names << " " << name;
    ADD_FAILURE() << "the test left processes running (now killed):" << names.str();
  }
};

// Before any test runs: the listener is called after the default printer has been added,
// so the printer's verdict on a test comes after this check has had its say.
const bool kWatching = [] {
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  ::testing::UnitTest::GetInstance()->listeners().Append(new LeftoverCheck);
  return true;
}();

}  // namespace

void own_child(pid_t pid) { owned().insert(pid); }
void disown_child(pid_t pid) { owned().erase(pid); }

std::vector<pid_t> processes_of_session(pid_t session) {
  std::vector<pid_t> members;
  for (const Process& p : all_processes()) {
    if (p.session == session) members.push_back(p.pid);
  }
  return members;
}

std::vector<std::string> end_leftover_children() {
  (void)kWatching;
  std::vector<std::string> left;
  const auto deadline = std::chrono::steady_clock::now() + kGrace;
  for (int round = 0; round < kMaxRounds;) {
    const std::vector<Process> strays = stray_children();
    if (strays.empty()) break;
    if (std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(kPollSlice);
      continue;
    }
    for (const Process& p : strays) {
      left.push_back(p.name + " (" + std::to_string(p.pid) + ")");
      kill(p.pid, SIGKILL);
      waitpid(p.pid, nullptr, 0);
    }
    ++round;
  }
  return left;
}

}  // namespace pty_testing
