// Which line the caller is on, settled once at start-up right after the drop
// file is read: the descriptor a DOOR32.SYS hands over, the line GATEPASS_LINE
// names, or the port the drop file gives.
#pragma once

#include <functional>
#include <string>

#include "src/dropfile/door_state.h"

namespace gatepass::lintel {

struct CallerLineChoice {
  // "fd:N" for the system line; empty leaves the line to GATEPASS_LINE or,
  // without it, to the port number.
  std::string setting;
  // The drop file gives a local call but GATEPASS_LINE names a line: the
  // caller is remote on it.
  bool make_remote = false;
  // Why the line the drop file names cannot be used; empty when it can.
  std::string problem;
};

// The decision alone, on the record as the reader left it. `line_env` is the
// value of GATEPASS_LINE; `descriptor_problem` tells why a handle is no
// socket or terminal (empty when it is one).
CallerLineChoice ChooseCallerLine(const dropfile::DoorState& state, const std::string& line_env,
                                  const std::function<std::string(int)>& descriptor_problem);

// Turns the local call of the record into a remote one: LocalMode 0, a port
// the system line opens, and the speed the drop file gives instead of
// "LOCAL". The port and speed as read are kept for the write-back.
void MakeCallRemote(dropfile::DoorState& state);

// Start-up's step after the drop file of a BBS call (not a LOCAL run): hands
// a DOOR32.SYS descriptor to the system line and makes a local call remote
// when GATEPASS_LINE names the line. A line that cannot be used ends the door
// through the fatal-error report, "Device unavailable", with the reason on
// standard error.
void SettleCallerLine();

}  // namespace gatepass::lintel
