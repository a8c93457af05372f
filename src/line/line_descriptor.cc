#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "src/line/line_backends.h"
#include "src/platform/clock.h"
#include "src/platform/errors.h"
#include "src/platform/process.h"

namespace gatepass::line {

namespace {

void OnHangup(int) {
  platform::NoteLineHangup();
  platform::WakeWaits();
}

// How long one poll of a stalled send waits before it looks at the carrier.
constexpr int kSendPollSliceMs = 250;

// Errors that mean the far side is gone rather than a passing hitch.
bool IsLineGone(int err) {
  return err == EIO || err == ECONNRESET || err == EPIPE || err == ENXIO || err == EBADF ||
         err == ENOTCONN || err == ESHUTDOWN || err == ETIMEDOUT || err == ENODEV;
}

speed_t SpeedCode(int32_t speed) {
  switch (speed) {
    case 300:
      return B300;
    case 1200:
      return B1200;
    case 2400:
      return B2400;
    case 4800:
      return B4800;
    case 9600:
      return B9600;
    case 19200:
      return B19200;
    case 38400:
      return B38400;
    case 57600:
      return B57600;
    case 115200:
      return B115200;
    case 230400:
      return B230400;
    default:
      return 0;
  }
}

}  // namespace

void InstallLineSignals() {
  signal(SIGPIPE, SIG_IGN);
  platform::AddKillRestore(&DescriptorLine::RestoreAtKill);
  platform::InstallEndSignals();
  struct sigaction action {};
  action.sa_handler = OnHangup;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGHUP, &action, nullptr);
}

DescriptorLine::FoundSettings DescriptorLine::killed_in_;
DescriptorLine::FoundSettings DescriptorLine::killed_out_;
volatile sig_atomic_t DescriptorLine::killed_valid_ = 0;

void DescriptorLine::RestoreAtKill() {
  if (!killed_valid_) return;
  if (killed_out_.fd >= 0) Restore(killed_out_);
  Restore(killed_in_);
}

DescriptorLine::~DescriptorLine() { Close(); }

int16_t DescriptorLine::Attach(int in_fd, int out_fd, bool owned, int16_t data_bits, int16_t parity,
                               int32_t speed, int16_t flow) {
  // Everything is looked at before anything changes, so that input and output
  // sharing one open file get back exactly what was found.
  auto look = [](int fd) {
    FoundSettings found;
    found.fd = fd;
    found.status_flags = fcntl(fd, F_GETFL);
    found.is_tty = tcgetattr(fd, &found.tty) == 0;
    found.has_modem_lines = ioctl(fd, TIOCMGET, &found.modem_lines) == 0;
    return found;
  };
  FoundSettings in_found = look(in_fd);
  if (in_found.status_flags < 0) return platform::kErrDeviceUnavailable;
  FoundSettings out_found;
  if (out_fd != in_fd) {
    struct stat in_st {
    }, out_st{};
    out_found = look(out_fd);
    if (out_found.status_flags < 0) return platform::kErrDeviceUnavailable;
    // Two descriptors on one terminal: its settings are set and restored once.
    if (out_found.is_tty && in_found.is_tty && fstat(in_fd, &in_st) == 0 &&
        fstat(out_fd, &out_st) == 0 && in_st.st_rdev == out_st.st_rdev) {
      out_found.is_tty = false;
      out_found.has_modem_lines = false;
    }
  }

  for (const FoundSettings* found : {&in_found, &out_found}) {
    if (found->fd < 0) continue;
    fcntl(found->fd, F_SETFL, found->status_flags | O_NONBLOCK);
    if (!found->is_tty) continue;
    termios raw = found->tty;
    raw.c_iflag &=
        ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY | INPCK);
    raw.c_oflag &= ~OPOST;
    raw.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    // CLOCAL: the kernel never hangs the door up behind its back; the door
    // watches the carrier itself. No HUPCL: closing never drops the call.
    raw.c_cflag |= CLOCAL | CREAD;
    raw.c_cflag &= ~(HUPCL | CRTSCTS);
    if (flow & 1) {
      raw.c_iflag |= IXON | IXOFF;
      // The door's flow control is ^S/^Q whatever the line held: a board may
      // leave other characters there (a pty whose control characters were
      // copied in another system's order), and a caller's stray key would
      // then stop the door's output for good.
      raw.c_cc[VSTART] = 0x11;
      raw.c_cc[VSTOP] = 0x13;
    }
    if (flow & 2) raw.c_cflag |= CRTSCTS;
    if (speed != 0) {
      // With a speed the character format is given too; speed 0 keeps both
      // as the BBS set them.
      if (speed_t code = SpeedCode(speed)) {
        cfsetispeed(&raw, code);
        cfsetospeed(&raw, code);
      }
      raw.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB);
      raw.c_cflag |= data_bits == 7 ? CS7 : CS8;
      if (parity == 'E' || parity == 'e' || parity == 2) raw.c_cflag |= PARENB;
      if (parity == 'O' || parity == 'o' || parity == 1) raw.c_cflag |= PARENB | PARODD;
    }
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(found->fd, TCSANOW, &raw) != 0) {
      Restore(in_found);
      if (out_found.fd >= 0) Restore(out_found);
      return platform::kErrDeviceUnavailable;
    }
  }

  in_fd_ = in_fd;
  out_fd_ = out_fd;
  struct stat out_st {};
  out_is_socket_ = fstat(out_fd, &out_st) == 0 && S_ISSOCK(out_st.st_mode);
  owned_ = owned;
  lost_ = false;
  head_ = tail_ = 0;
  in_found_ = in_found;
  out_found_ = out_found;
  killed_valid_ = 0;
  killed_in_ = in_found;
  killed_out_ = out_found;
  killed_valid_ = 1;
  return platform::kErrNone;
}

void DescriptorLine::Restore(const FoundSettings& found) {
  if (found.is_tty) {
    // The settings found, except that closing must never hang up the call.
    termios settings = found.tty;
    settings.c_cflag &= ~HUPCL;
    tcsetattr(found.fd, TCSANOW, &settings);
  }
  if (found.has_modem_lines) {
    int dtr_rts = found.modem_lines & (TIOCM_DTR | TIOCM_RTS);
    int off = ~found.modem_lines & (TIOCM_DTR | TIOCM_RTS);
    if (dtr_rts) ioctl(found.fd, TIOCMBIS, &dtr_rts);
    if (off) ioctl(found.fd, TIOCMBIC, &off);
  }
  if (found.status_flags >= 0) fcntl(found.fd, F_SETFL, found.status_flags);
}

void DescriptorLine::Close() {
  if (in_fd_ < 0) return;
  if (killed_in_.fd == in_fd_) killed_valid_ = 0;
  if (out_found_.fd >= 0) Restore(out_found_);
  Restore(in_found_);
  if (owned_) {
    close(in_fd_);
    if (out_fd_ != in_fd_) close(out_fd_);
  }
  in_fd_ = out_fd_ = -1;
  in_found_ = out_found_ = FoundSettings{};
  lost_ = false;
  head_ = tail_ = 0;
}

// Moves what the line has received into the buffer without waiting. Returns
// false once the line is found gone (end of input, a hang-up, a reset).
bool DescriptorLine::Pump() {
  if (in_fd_ < 0) return true;
  if (platform::LineHangupRaised()) MarkLost();
  if (lost_) return false;
  if (head_ == tail_) head_ = tail_ = 0;
  if (head_ > 0 && tail_ == buffer_.size()) {
    std::memmove(buffer_.data(), buffer_.data() + head_, tail_ - head_);
    tail_ -= head_;
    head_ = 0;
  }
  while (tail_ < buffer_.size()) {
    ssize_t n = read(in_fd_, buffer_.data() + tail_, buffer_.size() - tail_);
    if (n > 0) {
      tail_ += static_cast<size_t>(n);
      continue;
    }
    if (n == 0) {
      MarkLost();
      break;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) MarkLost();
    break;
  }
  return !lost_;
}

bool DescriptorLine::CheckCarrierLost() {
  if (in_fd_ < 0) return false;
  if (platform::LineHangupRaised()) MarkLost();
  if (lost_) return true;
  if (in_found_.has_modem_lines) {
    int lines = 0;
    if (ioctl(in_fd_, TIOCMGET, &lines) == 0) {
      if (!(lines & TIOCM_CD)) MarkLost();
    } else if (IsLineGone(errno)) {
      MarkLost();
    }
  }
  pollfd polled[2] = {{in_fd_, POLLIN | POLLRDHUP, 0}, {out_fd_, 0, 0}};
  int count = out_fd_ != in_fd_ ? 2 : 1;
  if (poll(polled, count, 0) > 0) {
    for (int i = 0; i < count; ++i) {
      if (polled[i].revents & (POLLHUP | POLLERR | POLLNVAL | POLLRDHUP)) MarkLost();
    }
  }
  if (!lost_) Pump();
  return lost_;
}

void DescriptorLine::PurgeInput() {
  head_ = tail_ = 0;
  if (in_fd_ < 0) return;
  if (in_found_.is_tty) tcflush(in_fd_, TCIFLUSH);
  // What arrived on a socket or pipe is read and dropped: a bounded amount,
  // so a caller who floods the line cannot hold the door here.
  for (int rounds = 0; rounds < 16 && Pump() && tail_ > 0; ++rounds) head_ = tail_ = 0;
  head_ = tail_ = 0;
}

int16_t DescriptorLine::CharsWaiting() {
  if (in_fd_ < 0) return 0;
  if (head_ == tail_) Pump();
  if (CheckCarrierLost()) {
    RaiseCarrierNotice();
    return 0;
  }
  return head_ < tail_ ? 1 : 0;
}

uint8_t DescriptorLine::ReadByte() {
  if (in_fd_ < 0) return 0;
  if (head_ == tail_) Pump();
  if (head_ == tail_) return 0;
  return buffer_[head_++];
}

int16_t DescriptorLine::CarrierLost() { return CheckCarrierLost() ? 1 : 0; }

int DescriptorLine::WakeAfterMs() {
  constexpr int kModemWatchMs = 1000;
  return in_fd_ >= 0 && in_found_.has_modem_lines ? kModemWatchMs : -1;
}

// The carrier is judged by the write itself (a far side that is gone fails
// it) and by the input loop's look at the line, not by a look before every
// write: that cost two system calls for each piece of text.
void DescriptorLine::SendText(std::string_view text) {
  if (out_fd_ < 0 || text.empty()) return;
  if (platform::LineHangupRaised()) MarkLost();
  if (lost_) {
    RaiseCarrierNotice();
    return;
  }
  size_t done = 0;
  int64_t last_progress = platform::MonotonicMs();
  while (done < text.size()) {
    const char* from = text.data() + done;
    const size_t count = text.size() - done;
    ssize_t n =
        out_is_socket_ ? send(out_fd_, from, count, MSG_NOSIGNAL) : write(out_fd_, from, count);
    if (n > 0) {
      done += static_cast<size_t>(n);
      last_progress = platform::MonotonicMs();
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      WaitToSend();
      if (!lost_ && platform::MonotonicMs() - last_progress >= send_stall_limit_ms_) MarkLost();
      if (lost_) break;
      continue;
    }
    // Nothing taken and no reason to wait, or the far side is gone.
    MarkLost();
    break;
  }
  if (lost_) RaiseCarrierNotice();
}

// The line is full: waits a slice for room, looking at the carrier each time
// so a line that is gone never holds the door. The caller's input is read
// meanwhile: a caller who stopped the line with XOFF and kept typing has
// filled the input queue, and the XON that lets the send go on can only get
// through once that queue has room again. What does not fit in the door's own
// buffer is dropped, as keys typed into a full buffer always were.
void DescriptorLine::WaitToSend() {
  pollfd polled[2] = {{out_fd_, POLLOUT, 0}, {in_fd_, POLLIN, 0}};
  const int count = in_fd_ != out_fd_ ? 2 : 1;
  if (count == 1) polled[0].events |= POLLIN;
  const int ready = poll(polled, count, kSendPollSliceMs);
  if (platform::LineHangupRaised()) MarkLost();
  if (ready > 0 && (polled[0].revents & (POLLHUP | POLLERR | POLLNVAL))) MarkLost();
  if (lost_) return;
  const short in_events = count == 2 ? polled[1].revents : polled[0].revents;
  if (in_events & POLLIN) {
    if (Pump() && tail_ == buffer_.size() && head_ == 0) {
      char dropped[512];
      ssize_t n = read(in_fd_, dropped, sizeof dropped);
      if (n == 0) MarkLost();
    }
  }
  if (!lost_ && in_found_.has_modem_lines) CheckCarrierLost();
}

void DescriptorLine::SetDtr(int16_t on) {
  if (in_fd_ < 0 || !in_found_.has_modem_lines) return;
  int dtr = TIOCM_DTR;
  ioctl(in_fd_, on ? TIOCMBIS : TIOCMBIC, &dtr);
}

}  // namespace gatepass::line
