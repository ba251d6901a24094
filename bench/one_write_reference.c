/* The bytes of a file (destellos' own stream, saved by the benchmark) sent in one write:
 * the floor for the time a terminal takes to receive them. In C, as a program that only
 * writes would be: no C++ runtime to load. */
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

enum { kRoom = 1 << 20 };
static char bytes[kRoom];

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const int fd = open(argv[1], O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 2;
  size_t size = 0;
  for (ssize_t n; size < kRoom && (n = read(fd, bytes + size, kRoom - size)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return 2;
    size += (size_t)n;
  }
  close(fd);
  const char* data = bytes;
  while (size > 0) {
    const ssize_t n = write(STDOUT_FILENO, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 1;
    data += n;
    size -= (size_t)n;
  }
  return 0;
}
