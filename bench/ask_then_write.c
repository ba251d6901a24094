/* What asking the terminal who it is costs a stream: asks as the programs do at start
 * (XTVERSION, DA2 and DA1 in one write), waits for the end of the answers (DA1's, which
 * every terminal gives last) as long as they do, at most 200 ms, then writes a file (a
 * reference stream) in one go. A plain program beside `cat`, so that the round trip is
 * seen apart from what is drawn. It reads the answers on the terminal as it finds it:
 * the driver keeps it in raw mode.
 *
 * Usage: ask_then_write FILE */
#include <fcntl.h>
#include <unistd.h>

#include "bench/plain_io.h"

/* GNU screen's references, where every blank is written, are some 13 MB. */
enum { kRoom = 1 << 25, kAnswerWaitMs = 200 };
static char bytes[kRoom];

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const int fd = open(argv[1], O_RDONLY | O_CLOEXEC);
  const int tty = open("/dev/tty", O_RDWR | O_CLOEXEC);
  if (fd < 0 || tty < 0) return 2;
  const ssize_t size = read_whole(fd, bytes, kRoom);
  if (size < 0 || size == kRoom) return 2; /* a file the room cannot hold is not sent cut */
  close(fd);
  static const char kQuery[] = "\x1b[>0q\x1b[>c\x1b[c";
  if (!write_whole(tty, kQuery, sizeof kQuery - 1)) return 1;
  read_attributes_answer(tty, kAnswerWaitMs);
  return write_whole(tty, bytes, (size_t)size) ? 0 : 1;
}
