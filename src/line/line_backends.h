// The backends behind MakeSystemLine, open to the platform tests: a line over
// descriptors (the shared working), a tty device opened by path, a line on
// inherited descriptors (the door's standard input and output, or fd:N), and
// a connection the door makes itself.
#pragma once

#include <signal.h>
#include <termios.h>

#include <array>
#include <cstdint>
#include <string>

#include "src/line/line.h"
#include "src/line/line_choice.h"
#include "src/line/line_connect.h"

namespace gatepass::line {

// A caller's line over one descriptor for input and one for output (often the
// same). Reads are buffered and never wait; sends wait for the line to take
// every byte. Carrier: the modem's carrier-detect signal where the device
// reports modem lines, else a hang-up, end of input or reset of the far side;
// a SIGHUP counts as a hang-up on every backend.
class DescriptorLine : public Line {
 public:
  ~DescriptorLine() override;

  void PurgeInput() override;
  int16_t CharsWaiting() override;
  uint8_t ReadByte() override;
  int16_t CarrierLost() override;
  void SendText(std::string_view text) override;
  void SetDtr(int16_t on) override;
  bool HasModem() const override { return in_fd_ >= 0 && in_found_.has_modem_lines; }
  void Close() override;
  int InputFd() const override { return in_fd_; }
  int OutputFd() const override { return out_fd_; }
  // A line with modem signals is looked at once a second: a carrier that
  // drops there wakes no poll. Sockets, pipes and pseudo-terminals report a
  // hang-up on the descriptor itself.
  int WakeAfterMs() override;

  // How long a send may pass no byte at all (the far side holds the line but
  // never reads) before the line counts as gone.
  void set_send_stall_limit_ms(int ms) { send_stall_limit_ms_ = ms; }

  // Puts the line that is open now back as found; safe inside a signal
  // handler (the door being killed).
  static void RestoreAtKill();

 protected:
  // Takes over `in_fd` and `out_fd`: non-blocking, a tty in raw mode with the
  // flow control asked for (speed 0 keeps speed and format). `owned` fds are
  // closed by Close(); inherited ones are only put back as found.
  int16_t Attach(int in_fd, int out_fd, bool owned, int16_t data_bits, int16_t parity,
                 int32_t speed, int16_t flow);

 private:
  // What Attach changed on one descriptor, to put back at Close.
  struct FoundSettings {
    int fd = -1;
    int status_flags = -1;
    bool is_tty = false;
    termios tty{};
    bool has_modem_lines = false;
    int modem_lines = 0;
  };

  bool Pump();
  void WaitToSend();
  void MarkLost() { lost_ = true; }
  bool CheckCarrierLost();
  static void Restore(const FoundSettings& found);
  // Copies of the open line's settings for RestoreAtKill.
  static FoundSettings killed_in_;
  static FoundSettings killed_out_;
  static volatile sig_atomic_t killed_valid_;

  int in_fd_ = -1;
  int out_fd_ = -1;
  bool owned_ = false;
  bool lost_ = false;
  // A socket is written with send(MSG_NOSIGNAL): a far side that is gone
  // fails the write rather than raising SIGPIPE.
  bool out_is_socket_ = false;
  FoundSettings in_found_;
  FoundSettings out_found_;  // fd -1 when output shares the input's descriptor
  std::array<uint8_t, 4096> buffer_{};
  size_t head_ = 0;
  size_t tail_ = 0;
  int send_stall_limit_ms_ = 120000;
};

// A tty device (a serial port or a pseudo-terminal) opened by path with
// O_NOCTTY | O_NONBLOCK, so neither the open nor a read waits for carrier.
class DeviceLine : public DescriptorLine {
 public:
  explicit DeviceLine(std::string path) : path_(std::move(path)) {}
  int16_t Open(int16_t port, int16_t& irq_or_status, int16_t data_bits, int16_t parity,
               int32_t speed, int16_t flow, int16_t fossil) override;

 private:
  std::string path_;
};

// Descriptors the door was given: 0 and 1 for stdio, N and N for fd:N. They
// stay open at Close so the idle check can open the line again.
class InheritedLine : public DescriptorLine {
 public:
  InheritedLine(int in_fd, int out_fd) : in_(in_fd), out_(out_fd) {}
  int16_t Open(int16_t port, int16_t& irq_or_status, int16_t data_bits, int16_t parity,
               int32_t speed, int16_t flow, int16_t fossil) override;

 private:
  int in_;
  int out_;
};

// A socket the door connects to (connect:HOST:PORT, unix:PATH), for a board
// that listens for its door. The connection is made by the first open and
// lives for the whole call: Close keeps it, so the idle check's re-open finds
// the same call, and the program's end shuts it down. On the connection the
// line is what fd:N on a socket is: carrier is the far side ending or
// resetting it, and a transfer driver gets it as its standard input and output.
class ConnectedLine : public DescriptorLine {
 public:
  explicit ConnectedLine(ConnectTarget target) : target_(std::move(target)) {}
  int16_t Open(int16_t port, int16_t& irq_or_status, int16_t data_bits, int16_t parity,
               int32_t speed, int16_t flow, int16_t fossil) override;

  void set_connect_timeout_ms(int ms) { connect_timeout_ms_ = ms; }

 private:
  ConnectTarget target_;
  int connect_timeout_ms_ = kConnectTimeoutMs;
};

// A line that cannot be opened for a reason the sysop must read: says why on
// standard error and records it for the fatal-error report and LINTEL.ERR.
void ReportUnopenableLine(const std::string& problem);

// The device a port number names when GATEPASS_LINE is unset: 1..15 and the
// base addresses 3F8, 2F8, 3E8, 2E8; empty for any other number.
std::string DeviceForPort(int16_t port);

// SIGPIPE ignored, SIGHUP recorded (platform::NoteLineHangup), and a kill puts
// the line back before the program ends (MakeSystemLine installs them).
void InstallLineSignals();

}  // namespace gatepass::line
