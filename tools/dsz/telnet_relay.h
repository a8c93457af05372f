// The dsz adapter's relay for a line that needs the sender's bytes escaped.
// lrzsz knows nothing of telnet: an unescaped 0xFF in a ZMODEM frame reads as
// IAC to the caller's client, and on the door's own telnet line the client's
// negotiation would reach the sender as data. So the sender runs on pipes of
// the adapter's own, and the relay carries its bytes to the caller encoded
// and the caller's back decoded, the encoding being the line's.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "src/line/telnet_codec.h"
#include "tools/dsz/receiver_tail.h"

namespace gatepass::dsz {

// What crosses the relay, each way.
class RelayEncoding {
 public:
  virtual ~RelayEncoding() = default;
  // The caller's bytes: data for the sender goes to `to_sender`, whatever the
  // line itself answers (telnet negotiation) to `to_caller`. State carries
  // over between calls.
  virtual void FromCaller(std::string_view raw, std::string& to_sender, std::string& to_caller) = 0;
  // The sender's bytes, encoded for the caller and appended to `wire`.
  virtual void ToCaller(std::string_view data, std::string& wire) = 0;
};

// The door's own telnet line (GATEPASS_TELNET=1): the session the door
// negotiated to `binary`, carried on with the codec the door speaks.
std::unique_ptr<RelayEncoding> MakeTelnetEncoding(line::TelnetBinary binary);

// A board that keeps the telnet session and copies the door's output to it
// raw (GATEPASS_TELNET=escape): 0xFF doubled towards the caller and nothing
// else; the caller's bytes reach the sender as the board passed them on.
std::unique_ptr<RelayEncoding> MakeIacEscapeEncoding();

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
  // spoken with `encoding`. The descriptors stay open; the relay sets them
  // non-blocking only while it works.
  TelnetRelay(int caller_in, int caller_out, std::unique_ptr<RelayEncoding> encoding);
  // The door's telnet line, already negotiated by the door to `binary`.
  TelnetRelay(int caller_in, int caller_out, line::TelnetBinary binary)
      : TelnetRelay(caller_in, caller_out, MakeTelnetEncoding(binary)) {}

  // Carries bytes between the caller and the sender, which writes to
  // `from_sender` and reads `to_sender` (one socket, or two pipes), until the
  // sender's output reaches end of file and everything it sent has reached
  // the caller, or the line goes. When the line goes, what the caller sent
  // last still goes to the sender, and then a socket is shut for writing (a
  // pipe is for its owner to close): the sender reads end of file, and
  // whoever watches its end sees the hang-up. `hangups`, when not -1, is a
  // signalfd for SIGHUP: a hang-up the door passes down is the line gone
  // too, for a line a board keeps open after its caller has gone.
  End Run(int from_sender, int to_sender, int hangups = -1);

  // After the transfers: reads the caller's input through the decoder and
  // drops it, answering negotiation (on a telnet line), until the line has been quiet for as
  // long as the data that came so far asks (see ReceiverTail), or
  // `times.max_ms` have passed. A receiver's late frames must not reach the
  // door as keys, and a telnet command must not be cut in half. After a Run
  // that ended with the line gone there is nothing to wait for.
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
  std::unique_ptr<RelayEncoding> encoding_;
  std::string to_caller_;
  bool line_gone_ = false;
};

// Runs `command` (through the command runner) with a pipe as its standard
// input and another as its standard output while `relay` carries its bytes to
// and from the caller. Returns the command's status as the runner reports it;
// `line_gone` says whether the caller hung up meanwhile (or the door passed a
// hang-up down: SIGHUP must be held blocked, see HoldHangupSignals, for the
// relay to read it). When that happens the
// relay's ends of both pipes are closed: the sender reads end of file, and its
// next write, even one it is blocked in on a full pipe, ends it with SIGPIPE
// (the runner also watches the sender's ends as it would watch the line, and
// ends the sender when they hang up).
int RunRelayed(const std::string& command, TelnetRelay& relay, bool& line_gone);

}  // namespace gatepass::dsz
