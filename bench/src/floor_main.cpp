// relay-bench-floor FILE: copies FILE to standard output and exits 0. The
// benchmark's floor: the cost of starting a process and writing an answer's
// bytes at all, with nothing computed.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace {

bool writeAll(int fd, const char* data, ssize_t size) {
  while (size > 0) {
    const ssize_t wrote = ::write(fd, data, static_cast<size_t>(size));
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    data += wrote;
    size -= wrote;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const int fd = ::open(argv[1], O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 1;
  static char buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return 1;
    if (got == 0) return 0;
    if (!writeAll(1, buffer, got)) return 1;
  }
}
