// Which line the system line opens. GATEPASS_LINE names it, unless start-up
// has learnt it from the drop file (a DOOR32.SYS handle, as "fd:N") and handed
// that setting over here.
#pragma once

#include <cstdint>
#include <string>

namespace gatepass::line {

// The setting the system line uses from its next open on, in place of
// GATEPASS_LINE; an empty setting gives the choice back to the environment.
void SetCallerLineSetting(std::string setting);

// The setting handed over by start-up, else GATEPASS_LINE; empty when neither
// names a line (the port number then chooses the device).
std::string CallerLineSetting();

// The descriptor a "fd:N" setting names (N up to six digits, nothing else);
// -1 for any other setting or a malformed one.
int DescriptorOfSetting(const std::string& setting);

// A line the door connects to itself: "connect:HOST:PORT" (TCP; HOST a name
// or a numeric address, an IPv6 address in brackets) or "unix:PATH" (a UNIX
// stream socket), for a board that listens for its door.
struct ConnectTarget {
  enum class Kind { kNone, kTcp, kUnix };
  Kind kind = Kind::kNone;  // kNone: the setting names another kind of line
  std::string host;         // kTcp, without brackets
  std::string port;         // kTcp, 1..65535 in digits
  std::string path;         // kUnix
  std::string setting;      // as given
  // Why a "connect:" or "unix:" setting is malformed; empty when it is not.
  std::string problem;

  // "127.0.0.1 port 5000", "[::1] port 5000", "the UNIX socket /run/x.sock".
  std::string Name() const;
};
ConnectTarget ConnectTargetOfSetting(const std::string& setting);

// Empty when `fd` is an open socket or terminal, the two kinds of descriptor a
// BBS hands a door as the caller's line; otherwise what it is instead, in words
// for the sysop ("descriptor 5 is a regular file, not a socket or a terminal").
std::string DescriptorLineProblem(int fd);

// Empty when the door's standard stream `fd` ("standard input", its `name`)
// can carry a caller (a terminal, a socket, a pipe); otherwise why not: it is
// closed, /dev/null, a file or a directory.
std::string StandardStreamProblem(int fd, const std::string& name);

// The caller's line that the system line would open for `setting` (the line
// start-up hands over, else GATEPASS_LINE; empty for the port's device) and
// `port`, in words, and why it could not be opened (empty when it could).
// Nothing is opened, and no connection made.
struct LineProbe {
  std::string line;
  std::string problem;
};
LineProbe ProbeCallerLine(const std::string& setting, int16_t port);

}  // namespace gatepass::line
