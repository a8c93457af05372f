// The dsz adapter's relay for a telnet line. lrzsz knows nothing of telnet:
// an unescaped 0xFF in a ZMODEM frame reads as IAC to the caller's client,
// and the client's negotiation would reach the sender as data. So the sender
// runs on pipes of the adapter's own, and the relay carries its bytes
// to the caller with telnet's escaping and the caller's back without it.
#pragma once

#include <cstdint>
#include <string>

#include "src/line/telnet_codec.h"
#include "tools/dsz/receiver_tail.h"

namespace gatepass::dsz {

class TelnetRelay {
 public:
  enum class End {
    kSenderDone,  // the sender's side has closed and all it sent is out
    kLineGone,    // the caller hung up (end of input, a hang-up, a reset)
  };

  // How much may wait in each direction before the relay stops reading the
  // side that fills it, and how long the last bytes for the caller may take
  // once the sender is done.
  static constexpr size_t kHighWater = 64 * 1024;
  static constexpr int kFlushLimitMs = 5000;

  // The caller's line on `caller_in` and `caller_out` (often one socket),
  // already negotiated by the door to `binary`. The descriptors stay open;
  // the relay sets them non-blocking only while it works.
  TelnetRelay(int caller_in, int caller_out, line::TelnetBinary binary);

  // Carries bytes between the caller and the sender, which writes to
  // `from_sender` and reads `to_sender` (one socket, or two pipes), until the
  // sender's output reaches end of file and everything it sent has reached
  // the caller, or the line goes. When the line goes, what the caller sent
  // last still goes to the sender, and then a socket is shut for writing (a
  // pipe is for its owner to close): the sender reads end of file, and
  // whoever watches its end sees the hang-up.
  End Run(int from_sender, int to_sender);

  // After the transfers: reads the caller's input through the decoder and
  // drops it, answering negotiation, until the line has been quiet for as
  // long as the data that came so far asks (see ReceiverTail), or
  // `times.max_ms` have passed. A receiver's late frames must not reach the
  // door as keys, and a telnet command must not be cut in half.
  void Drain(bool session_over, const DrainTimes& times);

 private:
  // Reads what the caller has sent, until it has no more or `to_sender` is
  // full; false when the line is gone.
  bool ReadCaller(std::string& to_sender);
  // Writes what waits for the caller; false when the line is gone.
  bool WriteCaller();
  // Encodes what the sender has written for the caller, until it has no more
  // or the caller's side is full; false at the sender's end of file.
  bool ReadSender(int from_sender);

  int caller_in_;
  int caller_out_;
  line::TelnetCodec codec_;
  std::string to_caller_;
};

// Runs `command` (through the command runner) with a pipe as its standard
// input and another as its standard output while `relay` carries its bytes to
// and from the caller. Returns the command's status as the runner reports it;
// `line_gone` says whether the caller hung up meanwhile. When that happens the
// relay's end of the sender's input is closed, and the runner, which watches
// the sender's ends as it would watch the line, ends the sender.
int RunRelayed(const std::string& command, TelnetRelay& relay, bool& line_gone);

}  // namespace gatepass::dsz
