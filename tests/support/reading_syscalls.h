// The system calls a process waiting for its terminal sits in, by their names on this
// architecture: the older ones (poll, select, epoll_wait) are missing where only their
// newer forms exist.
#pragma once

#include <sys/syscall.h>

#include <algorithm>
#include <iterator>

namespace pty_testing {

inline bool is_reading_syscall(long number) {
  static constexpr long kReading[] = {
      SYS_read,         SYS_readv, SYS_pselect6, SYS_ppoll, SYS_epoll_pwait,
#ifdef SYS_poll
      SYS_poll,
#endif
#ifdef SYS_select
      SYS_select,
#endif
#ifdef SYS_epoll_wait
      SYS_epoll_wait,
#endif
#ifdef SYS_epoll_pwait2
      SYS_epoll_pwait2,
#endif
  };
  return std::find(std::begin(kReading), std::end(kReading), number) != std::end(kReading);
}

}  // namespace pty_testing
