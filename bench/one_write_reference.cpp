// The bytes of a file (destellos' own stream, saved by the benchmark) sent in one write:
// the floor for the time a terminal takes to receive them.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const int fd = ::open(argv[1], O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 2;
  std::vector<char> bytes;
  char chunk[1 << 16];
  for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return 2;
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  ::close(fd);
  const char* data = bytes.data();
  std::size_t size = bytes.size();
  while (size > 0) {
    const ssize_t n = ::write(STDOUT_FILENO, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 1;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}
