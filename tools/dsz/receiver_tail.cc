#include "tools/dsz/receiver_tail.h"

namespace gatepass::dsz {

namespace {

constexpr unsigned char kPad = '*';
constexpr unsigned char kZdle = 0x18;  // also CAN: a run of them cancels
constexpr unsigned char kHexHeader = 'B';
// Frame type, four flag bytes and a 16-bit check.
constexpr int kHeaderHexDigits = 14;

bool IsHexDigit(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The receivers' one-byte words: ACK, NAK, the CRC and streaming requests of
// XMODEM and YMODEM, the backspaces after a cancel, XON and XOFF (with or
// without the parity bit set).
bool IsOneByteWord(unsigned char c) {
  switch (c) {
    case 0x06:
    case 0x15:
    case 'C':
    case 'G':
    case 0x08:
    case 0x11:
    case 0x13:
    case 0x91:
    case 0x93:
      return true;
    default:
      return false;
  }
}

}  // namespace

ReceiverTail::ReceiverTail(bool session_over, const DrainTimes& times)
    : session_over_(session_over), times_(times) {}

void ReceiverTail::Take(std::string_view bytes) {
  for (char c : bytes) TakeByte(static_cast<unsigned char>(c));
}

void ReceiverTail::TakeByte(unsigned char c) {
  switch (state_) {
    case State::kBetween:
      if (c == kZdle) {
        // XMODEM takes two CANs as a cancel, ZMODEM five; receivers send more.
        if (++cans_in_a_row_ >= 2) cancelled_ = true;
        return;
      }
      cans_in_a_row_ = 0;
      if (c == kPad) {
        state_ = State::kPad;
      } else if (!IsOneByteWord(c)) {
        state_ = State::kUnknown;
      }
      return;
    case State::kPad:
      if (c == kZdle) {
        state_ = State::kZdle;
      } else if (c != kPad) {
        state_ = State::kUnknown;
      }
      return;
    case State::kZdle:
      hex_digits_ = 0;
      state_ = c == kHexHeader ? State::kHex : State::kUnknown;
      return;
    case State::kHex:
      if (!IsHexDigit(c)) {
        state_ = State::kUnknown;
      } else if (++hex_digits_ == kHeaderHexDigits) {
        state_ = State::kCr;
      }
      return;
    case State::kCr:
      state_ = c == '\r' ? State::kLf : State::kUnknown;
      return;
    case State::kLf:
      state_ = (c & 0x7F) == '\n' ? State::kBetween : State::kUnknown;
      return;
    case State::kUnknown:
      return;
  }
}

int ReceiverTail::QuietMs() const {
  const bool over = session_over_ || cancelled_;
  return over && state_ == State::kBetween ? times_.settled_quiet_ms : times_.quiet_ms;
}

}  // namespace gatepass::dsz
