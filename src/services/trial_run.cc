#include "src/services/trial_run.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "src/platform/clock.h"
#include "src/platform/process.h"
#include "src/services/services.h"

namespace gatepass::services {

namespace {

// Frames on the pipe: a tag byte, then for data a 4-byte length and the bytes,
// for an end the 4-byte exit code. Without an end frame the child either
// returned (exit status kReturnedStatus) or died.
constexpr char kDataFrame = 'D';
constexpr char kEndFrame = 'E';
constexpr int kReturnedStatus = 0;
// An end frame that could not be written still must not read as a return.
constexpr int kEndedStatus = 3;

int g_trial_fd = -1;

// The real time of day, but nothing waits: a reader's error screen would
// otherwise hold the trial for seconds.
class InstantClock : public platform::Clock {
 public:
  platform::DateTime Now() override { return system_.Now(); }
  bool Wait(std::span<const int>, int) override { return false; }

 private:
  platform::SystemClock system_;
};

void WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= static_cast<size_t>(n);
  }
}

void SendFrame(char tag, std::string_view body) {
  std::string frame(1, tag);
  frame.append(body);
  WriteAll(g_trial_fd, frame.data(), frame.size());
}

std::string Int32Bytes(uint32_t value) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  return bytes;
}

uint32_t ReadInt32(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) {
    value |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  }
  return value;
}

[[noreturn]] void RunChild(const std::function<void()>& piece, const std::function<void()>& at_end,
                           int fd) {
  g_trial_fd = fd;
  static InstantClock clock;
  // Only the clock is the trial's own; the rest are the headless defaults.
  InstallServices(Services{&clock, nullptr, nullptr, nullptr, nullptr});
  // The piece may end the program anywhere; the end is reported, not lived.
  platform::SetEndHook([at_end](int exit_code) {
    if (at_end) at_end();
    SendFrame(kEndFrame, Int32Bytes(static_cast<uint32_t>(exit_code)));
    ::_exit(kEndedStatus);
  });
  piece();
  ::_exit(kReturnedStatus);
}

// Splits the frames the child sent into the outcome; true when an end frame
// was among them.
bool TakeFrames(const std::string& stream, TrialOutcome& outcome) {
  bool ended = false;
  size_t at = 0;
  while (at < stream.size()) {
    const char tag = stream[at];
    if (tag == kEndFrame && at + 5 <= stream.size()) {
      outcome.code = static_cast<int>(ReadInt32(stream, at + 1));
      ended = true;
      at += 5;
    } else if (tag == kDataFrame && at + 5 <= stream.size()) {
      const size_t length = ReadInt32(stream, at + 1);
      if (at + 5 + length > stream.size()) break;  // cut short by a crash
      outcome.sent.append(stream, at + 5, length);
      at += 5 + length;
    } else {
      break;
    }
  }
  return ended;
}

}  // namespace

void TrialSend(std::string_view text) {
  if (g_trial_fd < 0) return;
  SendFrame(kDataFrame, Int32Bytes(static_cast<uint32_t>(text.size())) + std::string(text));
}

TrialOutcome RunTrial(const std::function<void()>& piece, int time_limit_ms,
                      const std::function<void()>& at_end) {
  TrialOutcome outcome;
  int fds[2];
  if (::pipe(fds) != 0) {
    outcome.code = errno;
    return outcome;
  }
  // Whatever the parent has buffered must not be written twice.
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) {
    outcome.code = errno;
    ::close(fds[0]);
    ::close(fds[1]);
    return outcome;
  }
  if (pid == 0) {
    ::close(fds[0]);
    RunChild(piece, at_end, fds[1]);
  }
  ::close(fds[1]);

  std::string stream;
  bool timed_out = false;
  const int64_t deadline = platform::MonotonicMs() + time_limit_ms;
  for (;;) {
    const int64_t left = deadline - platform::MonotonicMs();
    if (left <= 0) {
      timed_out = true;
      break;
    }
    pollfd p{fds[0], POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    char buffer[4096];
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the child is gone, or has closed its end on the way out
    stream.append(buffer, static_cast<size_t>(n));
  }
  ::close(fds[0]);
  if (timed_out) ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }

  const bool ended = TakeFrames(stream, outcome);
  if (timed_out) {
    outcome.end = TrialOutcome::End::kTimedOut;
    outcome.code = 0;
  } else if (ended) {
    outcome.end = TrialOutcome::End::kEnded;
  } else if (WIFSIGNALED(status)) {
    outcome.end = TrialOutcome::End::kSignal;
    outcome.code = WTERMSIG(status);
  } else if (WIFEXITED(status) && WEXITSTATUS(status) == kReturnedStatus) {
    outcome.end = TrialOutcome::End::kReturned;
  } else {
    outcome.end = TrialOutcome::End::kExited;
    outcome.code = WIFEXITED(status) ? WEXITSTATUS(status) : 0;
  }
  return outcome;
}

}  // namespace gatepass::services
