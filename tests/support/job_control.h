// A program run as a foreground job (job_launcher): its pid, and whether it is stopped.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "tests/support/pty_harness.h"
#include "tests/support/scratch_file.h"

namespace pty_testing {

inline bool stopped(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t paren = stat.rfind(')');
  return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'T';
}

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
