// A program run as a foreground job (job_launcher): its pid, and its state.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/types.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <string_view>

#include "tests/support/pty_harness.h"
#include "tests/support/scratch_file.h"

namespace pty_testing {

// The process's state as /proc shows it: 'S' sleeping, 'T' stopped, 'Z' ended but not
// yet reaped; 0 once it is gone.
inline char process_state(pid_t pid) {
  // Read with plain calls: the process may go while its file is read, and the read then
  // fails (ESRCH), which a stream would throw for.
  const int fd = ::open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return '\0';
  char bytes[512];
  const ssize_t n = ::read(fd, bytes, sizeof bytes);
  ::close(fd);
  if (n <= 0) return '\0';
  const std::string_view stat(bytes, static_cast<std::size_t>(n));
  const std::size_t paren = stat.rfind(')');
  return paren != std::string_view::npos && paren + 2 < stat.size() ? stat[paren + 2] : '\0';
}

inline bool stopped(pid_t pid) { return process_state(pid) == 'T'; }

// The pid job_launcher wrote to `pidfile`; 0 (and a test failure) when it never came.
inline pid_t job_pid(PtySession& s, const ScratchFile& pidfile) {
  pid_t pid = 0;
  s.wait_until(
      [&] {
        std::istringstream in(pidfile.contents());
        return static_cast<bool>(in >> pid);
      },
      "the program's pid");
  return pid;
}

}  // namespace pty_testing
