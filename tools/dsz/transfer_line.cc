/*
 * Looks after the caller's line around a transfer: drops late input, writes bytes out, and checks
 * what kind of line it is and whether it has hung up. Each function works on the descriptor it is
 * given and leaves it open; only the signal setup outlasts its call. Draining feeds what it reads
 * to a ReceiverTail, which sets how long a silence ends the wait.
 */
#include "tools/dsz/transfer_line.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "src/platform/clock.h"

namespace gatepass::dsz {

namespace {

// Bits per second of a serial line slower than 38400, where a character
// takes long enough to matter; 0 for anything else.
int SlowLineSpeed(int fd) {
  termios settings;
  if (tcgetattr(fd, &settings) != 0) return 0;
  speed_t speed = cfgetispeed(&settings);
  // An input speed of B0 means input runs at the output speed.
  if (speed == B0) speed = cfgetospeed(&settings);
  struct Speed {
    speed_t code;
    int bits_per_second;
  };
  static constexpr Speed kSlow[] = {
      {B50, 50},     {B75, 75},     {B110, 110},   {B134, 134},     {B150, 150},
      {B200, 200},   {B300, 300},   {B600, 600},   {B1200, 1200},   {B1800, 1800},
      {B2400, 2400}, {B4800, 4800}, {B9600, 9600}, {B19200, 19200},
  };
  for (const Speed& slow : kSlow) {
    if (slow.code == speed) return slow.bits_per_second;
  }
  return 0;
}

}  // namespace

void DrainInput(int fd, bool session_over, DrainTimes times) {
  if (const int speed = SlowLineSpeed(fd)) {
    // Eight characters of ten bits each.
    const int eight_characters_ms = (80 * 1000 + speed - 1) / speed;
    // Rounded up: at 300 bits per second, 80000 / 300 gives 267 ms. A longer quiet already asked
    // for stands.
    if (times.settled_quiet_ms < eight_characters_ms) times.settled_quiet_ms = eight_characters_ms;
  }
  ReceiverTail tail(session_over, times);
  const int64_t deadline = platform::MonotonicMs() + times.max_ms;
  for (;;) {
    const int64_t left = deadline - platform::MonotonicMs();
    if (left <= 0) return;
    // Asked again on each pass, since the bytes taken below can change the answer.
    const int quiet_ms = tail.QuietMs();
    pollfd polled{fd, POLLIN, 0};
    const int n = poll(&polled, 1, static_cast<int>(left < quiet_ms ? left : quiet_ms));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;                          // quiet long enough, or unusable
    if ((polled.revents & POLLIN) == 0) return;  // hung up: nothing more will come
    char buffer[512];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got > 0) tail.Take(std::string_view(buffer, static_cast<size_t>(got)));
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
    // Progress does not reset the count, so one call polls at most 19 times, about 1.9 s in all;
    // the twentieth EAGAIN returns false, perhaps with some bytes already written.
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
  // POLLRDHUP must be asked for, while poll reports the other three unasked.
  pollfd polled{fd, POLLIN | POLLRDHUP, 0};
  if (poll(&polled, 1, 0) < 0) return false;
  return (polled.revents & (POLLHUP | POLLERR | POLLNVAL | POLLRDHUP)) != 0;
}

void HoldHangupSignals() {
  signal(SIGPIPE, SIG_IGN);
  sigset_t hangup;
  sigemptyset(&hangup);
  sigaddset(&hangup, SIGHUP);
  // The mask is per thread and inherited by threads created later, so call this before starting
  // any.
  pthread_sigmask(SIG_BLOCK, &hangup, nullptr);
}

}  // namespace gatepass::dsz
