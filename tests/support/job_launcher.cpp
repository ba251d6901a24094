// Runs a program the way an interactive shell runs a foreground job, for the tests of
// stopping and continuing:
//
//   job_launcher PIDFILE PROGRAM [ARG...]
//
// The program gets a process group of its own, made the terminal's foreground group, and
// the launcher, its parent, stays in another group of the same session. Without that the
// program's group would be orphaned, and the kernel discards the stop signals of an
// orphaned group. The program's pid is written to PIDFILE (so that a test can signal it),
// and the launcher ends the way the program ended: with its exit status, or killed by
// the same signal.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: job_launcher PIDFILE PROGRAM [ARG...]\n");
    return 2;
  }
  const pid_t child = fork();
  if (child < 0) return 2;
  if (child == 0) {
    setpgid(0, 0);
    // Taking the foreground from a background group needs SIGTTOU out of the way.
    signal(SIGTTOU, SIG_IGN);
    const int tty = open("/dev/tty", O_RDWR | O_CLOEXEC);
    if (tty >= 0) tcsetpgrp(tty, getpid());
    signal(SIGTTOU, SIG_DFL);
    execv(argv[2], argv + 2);
    std::perror(argv[2]);
    _exit(127);
  }
  setpgid(child, child);  // whichever of the two runs first
  if (std::FILE* pidfile = std::fopen(argv[1], "w")) {
    std::fprintf(pidfile, "%d\n", static_cast<int>(child));
    std::fclose(pidfile);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return 2;
  }
  if (WIFSIGNALED(status)) {
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    signal(WTERMSIG(status), SIG_DFL);
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_UNBLOCK, &all, nullptr);
    raise(WTERMSIG(status));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
}
