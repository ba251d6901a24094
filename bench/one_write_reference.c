/* The bytes of a file (destellos' own stream, saved by the benchmark) sent in one write:
 * the floor for the time a terminal takes to receive them. In C, as a program that only
 * writes would be: no C++ runtime to load. */
#include <fcntl.h>
#include <unistd.h>

#include "bench/plain_io.h"

enum { kRoom = 1 << 20 };
static char bytes[kRoom];

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const int fd = open(argv[1], O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 2;
  const ssize_t size = read_whole(fd, bytes, kRoom);
  if (size < 0) return 2;
  close(fd);
  return write_whole(STDOUT_FILENO, bytes, (size_t)size) ? 0 : 1;
}
