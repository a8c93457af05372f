// A caller's line the door connects to: a board that listens for its door on a
// TCP port or a UNIX socket and relays the call over the connection it takes.
#pragma once

#include <sys/types.h>

#include <string>

#include "src/line/line_choice.h"

namespace gatepass::line {

// How long a connection may take to be made before the line counts as
// unavailable; a board that listens for its door waits about twice that.
constexpr int kConnectTimeoutMs = 10000;

struct Connection {
  int fd = -1;          // a connected stream socket, blocking, close-on-exec
  std::string problem;  // when there is none: why, naming the address
};

// Connects to `target` (a well-formed TCP or UNIX target), trying each address
// a name resolves to in turn, all within `timeout_ms`; connect() itself never
// waits. The process on the far side of a UNIX socket must run as this
// door's user or as root.
Connection Connect(const ConnectTarget& target, int timeout_ms);

// Why a peer run by `peer` may not carry a call for a door run by `self`:
// empty for the door's own user and for root.
std::string PeerProblem(uid_t peer, uid_t self, const std::string& what);

// Empty when the host of a TCP target resolves; otherwise why not.
std::string ResolveProblem(const ConnectTarget& target);

// The call's connection: made by the first open, and the same one for every
// later open of the same target (it is the call, and the idle check closes
// and re-opens the line). -1 with `problem` set when it cannot be made.
int CallConnection(const ConnectTarget& target, int timeout_ms, std::string& problem);

// Ends the call's connection, if one is held: input the door never read is
// dropped, the far side gets an orderly end of stream after everything sent,
// and the socket is closed. Runs at the program's end.
void EndCallConnection();

}  // namespace gatepass::line
