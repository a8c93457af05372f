#include "src/platform/transfer_line.h"

#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "src/platform/clock.h"

namespace gatepass::platform {

void DrainInput(int fd, int quiet_ms, int max_ms) {
  const int64_t deadline = MonotonicMs() + max_ms;
  for (;;) {
    const int64_t left = deadline - MonotonicMs();
    if (left <= 0) return;
    pollfd polled{fd, POLLIN, 0};
    const int n = poll(&polled, 1, static_cast<int>(left < quiet_ms ? left : quiet_ms));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;                          // quiet long enough, or unusable
    if ((polled.revents & POLLIN) == 0) return;  // hung up: nothing more will come
    char buffer[512];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got == 0) return;
    if (got < 0 && errno != EINTR && errno != EAGAIN) return;
  }
}

bool IsPseudoTerminal(int fd) {
  char name[256];
  if (ttyname_r(fd, name, sizeof name) != 0) return false;
  return std::strncmp(name, "/dev/pts/", 9) == 0;
}

bool SendBytes(int fd, std::string_view bytes) {
  size_t sent = 0;
  int stalls = 0;
  while (sent < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + sent, bytes.size() - sent);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN && ++stalls < 20) {
      pollfd polled{fd, POLLOUT, 0};
      poll(&polled, 1, 100);
      continue;
    }
    return false;
  }
  return true;
}

bool LineHungUp(int fd) {
  pollfd polled{fd, POLLIN | POLLRDHUP, 0};
  if (poll(&polled, 1, 0) < 0) return false;
  return (polled.revents & (POLLHUP | POLLERR | POLLNVAL | POLLRDHUP)) != 0;
}

void IgnoreHangupSignals() {
  signal(SIGPIPE, SIG_IGN);
  signal(SIGHUP, SIG_IGN);
}

}  // namespace gatepass::platform
