// destellos inside tmux, on an 80 x 25 window and on a 500 x 200 one: what a larger
// window costs it. Each round runs both sizes, in turns, on a pseudo-terminal whose
// output is drained as a terminal would; the figure is the median of the rounds' ratios.
// Usage: destellos_in_tmux_bench [--rounds N] [--destellos PATH] [--markdown FILE]
// Exit status: 0 when the larger window costs at most 4 times the smaller, 1 when more,
// 2 when a run failed.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bench/median_interval.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kTarget = 4.0;

struct Window {
  int cols;
  int rows;
};

struct Timing {
  double program_ms;  // destellos' own run, start to end, inside tmux
  double total_ms;    // from starting tmux to its client's end, everything drawn
  std::size_t bytes;  // what tmux sent to the outer terminal
};

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// One run: tmux with destellos as its one window. destellos is timed by a shell around it,
// in nanoseconds of the monotonic clock the whole machine shares.
std::optional<Timing> run(const std::string& destellos, Window window, int serial) {
  const std::string id = std::to_string(getpid()) + "_" + std::to_string(serial);
  const std::string config = "/tmp/destellos_in_tmux_" + id + ".conf";
  const std::string times = "/tmp/destellos_in_tmux_" + id + ".times";
  std::ofstream(config) << "set -g status off\n";
  const std::string inner =
      "s=$(date +%s%N); '" + destellos + "'; e=$(date +%s%N); echo $s $e > '" + times + "'";
  winsize size{};
  size.ws_col = static_cast<unsigned short>(window.cols);
  size.ws_row = static_cast<unsigned short>(window.rows);
  int master = -1;
  const Clock::time_point start = Clock::now();
  const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) return std::nullopt;
  if (pid == 0) {
    setenv("TERM", "xterm-256color", 1);
    unsetenv("COLORTERM");
    unsetenv("TMUX");
    execlp("tmux", "tmux", "-L", ("bench_" + id).c_str(), "-f", config.c_str(), "new-session",
           inner.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  std::size_t bytes = 0;
  char buffer[65536];
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 20000) <= 0) break;
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n > 0) {
      bytes += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // EIO: the client has gone, every byte read
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  const double total_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  close(master);
  long long begin_ns = 0, end_ns = 0;
  std::istringstream(read_file(times)) >> begin_ns >> end_ns;
  std::remove(config.c_str());
  std::remove(times.c_str());
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || end_ns <= begin_ns) return std::nullopt;
  return Timing{static_cast<double>(end_ns - begin_ns) / 1e6, total_ms, bytes};
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string fixed(double value, int decimals) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 11;
  std::string destellos = PROGRAM_DIR "/destellos";
  std::string markdown;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--rounds") rounds = std::max(1, std::atoi(argv[i + 1]));
    if (option == "--destellos") destellos = argv[i + 1];
    if (option == "--markdown") markdown = argv[i + 1];
  }
  const Window small{80, 25}, large{500, 200};
  std::vector<double> small_ms, large_ms, ratios, small_total, large_total;
  std::size_t small_bytes = 0, large_bytes = 0;
  int serial = 0;
  for (int round = 0; round < rounds; ++round) {
    // The order turns each round, so that neither size always runs on a warmer machine.
    std::optional<Timing> a, b;
    if (round % 2 == 0) {
      a = run(destellos, small, ++serial);
      b = run(destellos, large, ++serial);
    } else {
      b = run(destellos, large, ++serial);
      a = run(destellos, small, ++serial);
    }
    if (!a || !b) {
      std::fprintf(stderr, "round %d: a run failed\n", round + 1);
      return 2;
    }
    small_ms.push_back(a->program_ms);
    large_ms.push_back(b->program_ms);
    small_total.push_back(a->total_ms);
    large_total.push_back(b->total_ms);
    ratios.push_back(b->program_ms / a->program_ms);
    small_bytes = a->bytes;
    large_bytes = b->bytes;
  }
  const bench::MedianInterval ratio = bench::median_interval(ratios);
  const bench::Verdict verdict = bench::at_most(ratio, kTarget);
  std::ostringstream table;
  table << "| window | destellos ms (median) | tmux start to end ms | bytes tmux drew |\n"
        << "|---|---|---|---|\n"
        << "| 80 x 25 | " << fixed(median(small_ms), 1) << " | " << fixed(median(small_total), 1)
        << " | " << small_bytes << " |\n"
        << "| 500 x 200 | " << fixed(median(large_ms), 1) << " | " << fixed(median(large_total), 1)
        << " | " << large_bytes << " |\n\n"
        << "500 x 200 over 80 x 25, median of " << rounds
        << " paired rounds, with the interval of the median: " << bench::with_interval(ratio, 2)
        << " (target: at most " << fixed(kTarget, 0) << "; " << bench::said(verdict) << ")\n";
  std::fputs(table.str().c_str(), stdout);
  if (!markdown.empty()) std::ofstream(markdown) << table.str();
  return verdict == bench::Verdict::missed ? 1 : 0;
}
