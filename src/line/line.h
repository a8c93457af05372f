// Folder src/line: the caller's line as a stack of layers (device, descriptor,
// output buffer, telnet, character set, cursor reports). It may use src/platform only.
//
// The caller's line: the operations of the serial-port kit, over a tty device,
// the door's standard input and output, or an inherited descriptor.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace gatepass::line {

constexpr int16_t kFossilPresent = 6484;  // the driver's answer, hex 1954

// The pace WaitSent assumes where nothing tells how far the far end has read:
// a 38400 bps line's.
constexpr int kAssumedCharsPerSecond = 3840;

// A terminal's answer to the cursor-position request: ESC [ row ; column R.
struct CursorReport {
  int row = 0;
  int column = 0;
};

class Line {
 public:
  virtual ~Line() = default;

  // Opens `port` (0 = no port: every later operation does nothing and reports
  // no carrier loss). With fossil = 0, `irq_or_status` is the interrupt number;
  // with fossil = 1 it receives the status word, kFossilPresent when the line
  // opened and 0 when it did not. Speed 0 keeps the speed and character format
  // the BBS set. Flow 1 = XON/XOFF, 2 = RTS/CTS, 3 = both. Returns 0, or
  // kErrDeviceUnavailable when the line cannot be opened.
  virtual int16_t Open(int16_t port, int16_t& irq_or_status, int16_t data_bits, int16_t parity,
                       int32_t speed, int16_t flow, int16_t fossil) = 0;
  virtual void PurgeInput() = 0;
  // 1 when a received byte is waiting, else 0. Raises the carrier notice when
  // it finds the carrier gone.
  virtual int16_t CharsWaiting() = 0;
  // The next received byte, or 0 at once when none is waiting; never waits.
  virtual uint8_t ReadByte() = 0;
  // Non-zero when the carrier is gone; 0 when no port is open.
  virtual int16_t CarrierLost() = 0;
  // Sends every byte in order. Raises the carrier notice (and stops) when the
  // carrier goes or a byte cannot be passed. A line may keep the text until
  // Flush (or until it has gathered a lot): the bytes and their order are the
  // same, they only go out in fewer, larger writes.
  virtual void SendText(std::string_view text) = 0;
  // Passes on everything SendText has kept back. Called before every wait
  // (for input, a delay, a command) and before the line closes, so the caller
  // has seen all that was sent before the door stops to wait.
  virtual void Flush() {}
  // Waits, at most `limit_ms`, until what was sent has left this end of the
  // line: a board that relays the line slowly, or stops relaying once the
  // door has ended, must still get the screen the door sent last. Where the
  // kernel counts the bytes not yet taken (a socket's send queue, a serial
  // port's output queue, a pipe) the line waits for that count to reach
  // zero; a pseudo-terminal counts nothing on the door's side, so there the
  // line waits as long as its own bytes take at kAssumedCharsPerSecond. A
  // line that is gone, or has nothing in flight, returns at once.
  virtual void WaitSent(int limit_ms) { (void)limit_ms; }
  virtual void SetDtr(int16_t on) = 0;
  // True when the open line is a serial port whose modem signals the kernel
  // reports: the door can drop DTR and command the modem. A pseudo-terminal,
  // a socket, a pipe or no line at all has no modem, and hanging up is then
  // the board's job.
  virtual bool HasModem() const = 0;
  // Puts back the settings found at open; never hangs up the call.
  virtual void Close() = 0;

  // Descriptors for poll() and for a child process; -1 when there is none.
  virtual int InputFd() const = 0;
  virtual int OutputFd() const = 0;

  // How long a wait for input may last before the line must be looked at
  // again even though its descriptor stayed quiet: a held byte falls due, or
  // a carrier signal that no descriptor reports needs watching. -1 when
  // nothing but input or a hang-up on InputFd() can change what it reports.
  virtual int WakeAfterMs() { return -1; }

  // Cursor-position answers that a filter layer took out of the caller's
  // input since the last call, oldest first. A line without that layer never
  // has any: the answers then stay in the input as bytes.
  virtual std::vector<CursorReport> TakeCursorReports() { return {}; }

  // Switches a character-set layer to UTF-8 for the caller (true) or back to
  // the classic CP437 bytes. Returns false when the line has no such layer.
  virtual bool SetCallerUtf8(bool) { return false; }

  // The carrier-loss notice: raised inside an operation, taken (and cleared)
  // by the framework when the operation has returned.
  bool TakeCarrierNotice() {
    bool raised = carrier_notice_;
    carrier_notice_ = false;
    return raised;
  }

 protected:
  void RaiseCarrierNotice() { carrier_notice_ = true; }

 private:
  bool carrier_notice_ = false;
};

// The real line: at Open it picks the backend from GATEPASS_LINE ("stdio",
// "fd:N", a device path) or, when unset, from the port number (/dev/ttySn).
std::unique_ptr<Line> MakeSystemLine();

}  // namespace gatepass::line
