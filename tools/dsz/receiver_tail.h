// What the caller's receiver still sends once the sender has ended, and how
// long the transfer driver must keep reading it so that none of it reaches
// the door as keys.
#pragma once

#include <string_view>

namespace gatepass::dsz {

// How long a quiet line ends the drain after a transfer.
struct DrainTimes {
  // Once the receiver's session is over and everything it sent since was
  // whole closing frames: only what is already on its way can follow.
  int settled_quiet_ms;
  // Otherwise: the receiver may be halfway through a frame, or in a state the
  // driver cannot tell.
  int quiet_ms;
  // The drain's limit, for a caller who never stops sending.
  int max_ms;
};

// Follows the receiver's bytes after the sender's end. A receiver frames all
// it says to a ZMODEM sender as hex headers (ZFIN repeated, ZRINIT, ZNAK);
// the XMODEM and YMODEM receivers answer with single bytes (ACK, NAK, C, G);
// any of them may cancel (a run of CAN, then backspaces that wipe it from a
// terminal's screen) or send flow control (XON, XOFF). Anything else is
// something the driver cannot place: a frame it does not know, noise, or the
// caller typing.
class ReceiverTail {
 public:
  // `session_over`: the sender ended the session the way its protocol ends
  // one (it has had the receiver's last answer).
  ReceiverTail(bool session_over, const DrainTimes& times);

  void Take(std::string_view bytes);

  // How long a quiet line now ends the drain: the short quiet while the
  // session is over (or the receiver has cancelled it) and every byte so far
  // belongs to a finished frame, the long one otherwise.
  int QuietMs() const;

 private:
  enum class State {
    kBetween,  // every frame so far is finished
    kPad,      // one or more '*' of a header
    kZdle,     // the header's ZDLE; its kind comes next
    kHex,      // the header's type, flags and check, in hex
    kCr,       // the CR after them
    kLf,       // and the LF (sent with or without the high bit)
    kUnknown,  // a byte none of those; nothing more can be placed
  };

  void TakeByte(unsigned char byte);

  bool session_over_;
  DrainTimes times_;
  State state_ = State::kBetween;
  int hex_digits_ = 0;
  int cans_in_a_row_ = 0;
  bool cancelled_ = false;
};

}  // namespace gatepass::dsz
