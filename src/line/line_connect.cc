#include "src/line/line_connect.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "src/line/line_backends.h"
#include "src/platform/clock.h"
#include "src/platform/errors.h"
#include "src/platform/last_failure.h"

namespace gatepass::line {

namespace {

// A UNIX listener whose queue is full refuses a non-blocking connect at once
// rather than leaving it pending; it is tried again after this long.
constexpr int kFullQueueRetryMs = 50;

// What ended one attempt: 0 connected, an errno value, or kOutOfTime.
constexpr int kOutOfTime = -1;

std::string UserName(uid_t uid) {
  passwd entry{};
  passwd* found = nullptr;
  char buffer[1024];
  if (getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found) {
    return std::to_string(uid) + " (" + found->pw_name + ")";
  }
  return std::to_string(uid);
}

int MsLeft(int64_t deadline) {
  return static_cast<int>(std::max<int64_t>(0, deadline - platform::MonotonicMs()));
}

// Waits in poll() for a connect in progress on `fd` to finish.
int FinishConnect(int fd, int64_t deadline) {
  for (;;) {
    const int left = MsLeft(deadline);
    if (left == 0) return kOutOfTime;
    pollfd polled{fd, POLLOUT, 0};
    const int ready = poll(&polled, 1, left);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return errno;
    if (ready == 0) return kOutOfTime;
    int error = 0;
    socklen_t size = sizeof error;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return errno;
    return error;
  }
}

// One attempt on one address. On success `fd` holds the socket.
int ConnectOne(int family, const sockaddr* address, socklen_t size, int64_t deadline, int& fd) {
  fd = socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return errno;
  int result = 0;
  for (;;) {
    if (connect(fd, address, size) == 0) break;
    if (errno == EINPROGRESS || errno == EINTR) {
      // An interrupted connect goes on in the background, like one in
      // progress.
      result = FinishConnect(fd, deadline);
      break;
    }
    if (errno == EAGAIN && family == AF_UNIX) {
      const int left = MsLeft(deadline);
      if (left == 0) {
        result = kOutOfTime;
        break;
      }
      poll(nullptr, 0, std::min(left, kFullQueueRetryMs));
      continue;
    }
    result = errno;
    break;
  }
  if (result != 0) {
    close(fd);
    fd = -1;
  }
  return result;
}

std::string Reason(int result, int timeout_ms) {
  if (result == kOutOfTime) {
    return "nothing answered within " + std::to_string((timeout_ms + 999) / 1000) + " s";
  }
  return std::strerror(result);
}

// The addresses of a TCP target's host (a name or a numeric address), in
// `found`; or why there are none.
std::string Resolve(const ConnectTarget& target, addrinfo*& found) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  found = nullptr;
  const int resolved = getaddrinfo(target.host.c_str(), target.port.c_str(), &hints, &found);
  if (resolved == 0) return {};
  found = nullptr;
  return target.host + " does not resolve (" +
         (resolved == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(resolved)) + ")";
}

std::string Failure(const ConnectTarget& target, const std::string& reason) {
  return "connecting to " + target.Name() + " (GATEPASS_LINE=" + target.setting +
         ") failed: " + reason;
}

Connection ConnectTcp(const ConnectTarget& target, int timeout_ms, int64_t deadline) {
  Connection connection;
  addrinfo* found = nullptr;
  if (std::string problem = Resolve(target, found); !problem.empty()) {
    connection.problem = Failure(target, problem);
    return connection;
  }
  int result = kOutOfTime;
  for (addrinfo* at = found; at && connection.fd < 0; at = at->ai_next) {
    result = ConnectOne(at->ai_family, at->ai_addr, at->ai_addrlen, deadline, connection.fd);
    if (result == kOutOfTime) break;
  }
  freeaddrinfo(found);
  if (connection.fd < 0) {
    connection.problem = Failure(target, Reason(result, timeout_ms));
    return connection;
  }
  // The door gathers its output into whole screens itself; holding back a
  // short write until the last one is acknowledged would only delay echoes.
  const int on = 1;
  setsockopt(connection.fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return connection;
}

Connection ConnectUnix(const ConnectTarget& target, int timeout_ms, int64_t deadline) {
  Connection connection;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, target.path.data(),
              std::min(target.path.size(), sizeof address.sun_path - 1));
  const int result = ConnectOne(AF_UNIX, reinterpret_cast<const sockaddr*>(&address),
                                sizeof address, deadline, connection.fd);
  if (result != 0) {
    connection.problem = Failure(target, Reason(result, timeout_ms));
    return connection;
  }
  // Whoever can make a socket at that path would otherwise get the caller.
  ucred peer{};
  socklen_t size = sizeof peer;
  std::string problem;
  if (getsockopt(connection.fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) {
    problem = Failure(target, std::string("its owner cannot be learnt: ") + std::strerror(errno));
  } else {
    problem = PeerProblem(peer.uid, geteuid(), target.Name());
  }
  if (!problem.empty()) {
    close(connection.fd);
    connection.fd = -1;
    connection.problem = problem + " (GATEPASS_LINE=" + target.setting + ")";
  }
  return connection;
}

struct HeldConnection {
  std::string setting;
  int fd = -1;
};

HeldConnection& Held() {
  static HeldConnection held;
  return held;
}

}  // namespace

std::string PeerProblem(uid_t peer, uid_t self, const std::string& what) {
  if (peer == self || peer == 0) return {};
  return what + " is served by user " + UserName(peer) + ", neither this door's user (" +
         UserName(self) + ") nor root: the door will not hand it the caller";
}

Connection Connect(const ConnectTarget& target, int timeout_ms) {
  const int64_t deadline = platform::MonotonicMs() + timeout_ms;
  Connection connection = target.kind == ConnectTarget::Kind::kUnix
                              ? ConnectUnix(target, timeout_ms, deadline)
                              : ConnectTcp(target, timeout_ms, deadline);
  // The line takes the socket as a board would hand it over: blocking, with
  // the door making it non-blocking while it holds the line.
  if (connection.fd >= 0) {
    fcntl(connection.fd, F_SETFL, fcntl(connection.fd, F_GETFL) & ~O_NONBLOCK);
  }
  return connection;
}

std::string ResolveProblem(const ConnectTarget& target) {
  addrinfo* found = nullptr;
  std::string problem = Resolve(target, found);
  if (found) freeaddrinfo(found);
  return problem;
}

int CallConnection(const ConnectTarget& target, int timeout_ms, std::string& problem) {
  HeldConnection& held = Held();
  if (held.fd >= 0 && held.setting == target.setting) return held.fd;
  EndCallConnection();
  Connection connection = Connect(target, timeout_ms);
  if (connection.fd < 0) {
    problem = connection.problem;
    return -1;
  }
  held.setting = target.setting;
  held.fd = connection.fd;
  static const bool at_end = std::atexit(EndCallConnection) == 0;
  (void)at_end;
  return held.fd;
}

void EndCallConnection() {
  HeldConnection& held = Held();
  if (held.fd < 0) return;
  // Closing a TCP socket with unread input resets the connection, and a
  // reset may throw away what the far side has not yet read of the door's
  // last screen. What is waiting now is read and dropped (a bounded amount).
  fcntl(held.fd, F_SETFL, fcntl(held.fd, F_GETFL) | O_NONBLOCK);
  char dropped[4096];
  for (int rounds = 0; rounds < 64 && read(held.fd, dropped, sizeof dropped) > 0; ++rounds) {
  }
  shutdown(held.fd, SHUT_WR);
  close(held.fd);
  held.fd = -1;
  held.setting.clear();
}

int16_t ConnectedLine::Open(int16_t, int16_t&, int16_t data_bits, int16_t parity, int32_t speed,
                            int16_t flow, int16_t) {
  Close();
  std::string problem = target_.problem;
  const int fd = problem.empty() ? CallConnection(target_, connect_timeout_ms_, problem) : -1;
  if (fd < 0) {
    ReportUnopenableLine(problem);
    return platform::kErrDeviceUnavailable;
  }
  const int16_t error = Attach(fd, fd, /*owned=*/false, data_bits, parity, speed, flow);
  if (error != platform::kErrNone) platform::NoteFailure(error, target_.Name());
  return error;
}

}  // namespace gatepass::line
