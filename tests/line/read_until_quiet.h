// For the line tests: what reaches a descriptor until it has been quiet for a
// while.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <string>

namespace gatepass::line {

// Everything `fd` delivers until `quiet_ms` pass without a byte, or its end.
inline std::string ReadUntilQuiet(int fd, int quiet_ms) {
  std::string got;
  char buffer[4096];
  pollfd polled{fd, POLLIN, 0};
  while (poll(&polled, 1, quiet_ms) > 0) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<size_t>(n));
  }
  return got;
}

}  // namespace gatepass::line
