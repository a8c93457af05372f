#include "tools/dsz/telnet_relay.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <thread>

#include "src/platform/clock.h"
#include "src/platform/commands.h"

namespace gatepass::dsz {

namespace {

constexpr size_t kChunk = 16 * 1024;
constexpr int kPollSliceMs = 250;

// Non-blocking for the life of the object, then the flags as found: the
// descriptor's open file is shared with the door, which sets its own.
class NonBlocking {
 public:
  explicit NonBlocking(int fd) : fd_(fd), flags_(fcntl(fd, F_GETFL)) {
    if (flags_ >= 0 && !(flags_ & O_NONBLOCK)) fcntl(fd_, F_SETFL, flags_ | O_NONBLOCK);
  }
  ~NonBlocking() {
    if (flags_ >= 0) fcntl(fd_, F_SETFL, flags_);
  }
  NonBlocking(const NonBlocking&) = delete;
  NonBlocking& operator=(const NonBlocking&) = delete;

 private:
  int fd_;
  int flags_;
};

// A write that never raises SIGPIPE on a socket whose far end has gone (the
// caller's line may also be a pipe or a tty, which take a plain write).
ssize_t WriteSome(int fd, const std::string& bytes) {
  ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  if (n < 0 && errno == ENOTSOCK) n = write(fd, bytes.data(), bytes.size());
  return n;
}

// Writes what it can of `bytes` and drops that part. False when the far side
// is gone.
bool WritePending(int fd, std::string& bytes) {
  while (!bytes.empty()) {
    const ssize_t n = WriteSome(fd, bytes);
    if (n > 0) {
      bytes.erase(0, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
  return true;
}

constexpr short kHangUp = POLLHUP | POLLERR | POLLNVAL;

class TelnetEncoding : public RelayEncoding {
 public:
  explicit TelnetEncoding(line::TelnetBinary binary) : codec_(line::TelnetLineEnds::kTransparent) {
    codec_.Assume(binary);
  }
  void FromCaller(std::string_view raw, std::string& to_sender, std::string& to_caller) override {
    codec_.Receive(raw, to_sender, to_caller);
  }
  void ToCaller(std::string_view data, std::string& wire) override { codec_.Send(data, wire); }

 private:
  line::TelnetCodec codec_;
};

class IacEscapeEncoding : public RelayEncoding {
 public:
  void FromCaller(std::string_view raw, std::string& to_sender, std::string&) override {
    to_sender.append(raw);
  }
  void ToCaller(std::string_view data, std::string& wire) override {
    line::AppendDoubledIac(data, wire);
  }
};

}  // namespace

std::unique_ptr<RelayEncoding> MakeTelnetEncoding(line::TelnetBinary binary) {
  return std::make_unique<TelnetEncoding>(binary);
}

std::unique_ptr<RelayEncoding> MakeIacEscapeEncoding() {
  return std::make_unique<IacEscapeEncoding>();
}

TelnetRelay::TelnetRelay(int caller_in, int caller_out, std::unique_ptr<RelayEncoding> encoding)
    : caller_in_(caller_in), caller_out_(caller_out), encoding_(std::move(encoding)) {}

bool TelnetRelay::ReadCaller(std::string& to_sender) {
  char buffer[kChunk];
  while (to_sender.size() < kHighWater) {
    const ssize_t n = read(caller_in_, buffer, sizeof buffer);
    if (n > 0) {
      encoding_->FromCaller(std::string_view(buffer, static_cast<size_t>(n)), to_sender,
                            to_caller_);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
  return true;
}

bool TelnetRelay::WriteCaller() { return WritePending(caller_out_, to_caller_); }

bool TelnetRelay::ReadSender(int from_sender) {
  char buffer[kChunk];
  while (to_caller_.size() < kHighWater) {
    const ssize_t n = read(from_sender, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (n <= 0) return false;
    encoding_->ToCaller(std::string_view(buffer, static_cast<size_t>(n)), to_caller_);
    // A short read took all there was: asking again would only say so.
    if (static_cast<size_t>(n) < sizeof buffer) return true;
  }
  return true;
}

TelnetRelay::End TelnetRelay::Run(int from_sender, int to_sender, int hangups) {
  NonBlocking caller_in(caller_in_);
  NonBlocking caller_out(caller_out_);
  NonBlocking sender_out(from_sender);
  std::optional<NonBlocking> sender_in;
  if (to_sender != from_sender) sender_in.emplace(to_sender);
  std::string for_sender;
  bool sender_done = false;
  int64_t done_at = 0;
  for (;;) {
    if (sender_done && (to_caller_.empty() || platform::MonotonicMs() - done_at >= kFlushLimitMs ||
                        !WriteCaller())) {
      // A caller that takes nothing more for that long loses the sender's
      // last bytes; the transfer's outcome is the sender's to tell.
      to_caller_.clear();
      return End::kSenderDone;
    }
    pollfd polled[5] = {
        {caller_in_, static_cast<short>(POLLRDHUP | (for_sender.size() < kHighWater ? POLLIN : 0)),
         0},
        {caller_out_, static_cast<short>(to_caller_.empty() ? 0 : POLLOUT), 0},
        {sender_done ? -1 : from_sender,
         static_cast<short>(to_caller_.size() < kHighWater ? POLLIN : 0), 0},
        {sender_done || for_sender.empty() ? -1 : to_sender, POLLOUT, 0},
        {hangups, POLLIN, 0},
    };
    const int ready = poll(polled, 5, kPollSliceMs);
    if (ready < 0 && errno != EINTR) {
      line_gone_ = true;
      return End::kLineGone;
    }
    if (ready <= 0) continue;

    bool gone = false;
    if (polled[4].revents & POLLIN) {
      signalfd_siginfo taken;
      if (read(hangups, &taken, sizeof taken) > 0) gone = true;
    }
    if (polled[0].revents != 0 && !ReadCaller(for_sender)) gone = true;
    if (polled[1].revents & kHangUp) gone = true;
    if (!gone && (polled[1].revents & POLLOUT) && !WriteCaller()) gone = true;

    if ((polled[3].revents & (POLLOUT | kHangUp)) && !WritePending(to_sender, for_sender)) {
      for_sender.clear();  // the sender reads no more; its end of file follows
    }
    if (polled[2].revents & (POLLIN | kHangUp)) {
      if (!ReadSender(from_sender)) {
        sender_done = true;
        done_at = platform::MonotonicMs();
      }
      // Straight on to the caller: the sender writes a subpacket at a time,
      // and a poll between each read and its write would double the relay's
      // system calls.
      if (!gone && !to_caller_.empty() && !WriteCaller()) gone = true;
    }

    if (gone) {
      // The receiver's last words (its acknowledgement of the end of the
      // file) still reach the sender, which then meets end of file.
      ReadCaller(for_sender);
      WritePending(to_sender, for_sender);
      shutdown(to_sender, SHUT_WR);
      to_caller_.clear();
      line_gone_ = true;
      return End::kLineGone;
    }
  }
}

void TelnetRelay::Drain(bool session_over, const DrainTimes& times) {
  if (line_gone_) return;
  NonBlocking caller_in(caller_in_);
  NonBlocking caller_out(caller_out_);
  ReceiverTail tail(session_over, times);
  const int64_t deadline = platform::MonotonicMs() + times.max_ms;
  std::string dropped;
  for (;;) {
    if (!WriteCaller()) break;
    const int64_t left = deadline - platform::MonotonicMs();
    if (left <= 0) break;
    const int quiet_ms = tail.QuietMs();
    pollfd polled{caller_in_, POLLIN, 0};
    const int ready = poll(&polled, 1, static_cast<int>(left < quiet_ms ? left : quiet_ms));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;  // quiet long enough
    const bool open = ReadCaller(dropped);
    // Negotiation is the client's, not the receiver's: only data counts.
    tail.Take(dropped);
    dropped.clear();
    if (!open) break;
  }
  to_caller_.clear();
}

int RunRelayed(const std::string& command, TelnetRelay& relay, bool& line_gone) {
  // Pipes rather than a socket pair: sz writes each ZMODEM subpacket in
  // three small writes, which cost it much less on a pipe (sz took a fifth
  // less time for 20 MB). On a fast line the sender is the slow end, so its
  // speed is the transfer's.
  int to_sender[2], from_sender[2];
  if (pipe2(to_sender, O_CLOEXEC) != 0) return -1;
  if (pipe2(from_sender, O_CLOEXEC) != 0) {
    close(to_sender[0]);
    close(to_sender[1]);
    return -1;
  }
  // Signals go to this thread, where the runner's wait acts on them; a held
  // hang-up goes to the relay.
  sigset_t hangup;
  sigemptyset(&hangup);
  sigaddset(&hangup, SIGHUP);
  sigset_t mask;
  pthread_sigmask(SIG_SETMASK, nullptr, &mask);
  const int hangups =
      sigismember(&mask, SIGHUP) == 1 ? signalfd(-1, &hangup, SFD_CLOEXEC | SFD_NONBLOCK) : -1;
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &old);
  TelnetRelay::End end = TelnetRelay::End::kSenderDone;
  std::thread relaying([&] {
    end = relay.Run(from_sender[0], to_sender[1], hangups);
    if (end == TelnetRelay::End::kLineGone) {
      // The sender reads end of file, and the runner sees its input hang up.
      close(to_sender[1]);
      to_sender[1] = -1;
      // Nobody reads the sender's output any more. A sender left blocked in a
      // write to the full pipe would not end on the runner's hang-up signal
      // either (sz's handler writes its cancel and goes on writing), and
      // would outlast the door's patience and this program's log line:
      // without a reader its next write ends it with SIGPIPE.
      close(from_sender[0]);
      from_sender[0] = -1;
    }
  });
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  platform::SystemCommandRunner runner;
  // The relay reads the caller's line, which may be this program's
  // controlling terminal: the sender, on pipes, needs none of it.
  runner.LeaveTerminal();
  const int status = runner.Run(command, to_sender[0], from_sender[1]);
  close(from_sender[1]);  // the relay now reads the sender's last bytes and its end
  relaying.join();
  if (from_sender[0] >= 0) close(from_sender[0]);
  close(to_sender[0]);
  if (to_sender[1] >= 0) close(to_sender[1]);
  if (hangups >= 0) close(hangups);
  line_gone = end == TelnetRelay::End::kLineGone;
  return status;
}

}  // namespace gatepass::dsz
