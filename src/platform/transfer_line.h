// What the transfer driver does with the caller's line around a sender it runs.
#pragma once

#include <string_view>

namespace gatepass::platform {

// Reads and drops input on `fd` until none has come for `quiet_ms`, or for
// `max_ms` in all: a receiver's late frames must not reach the door as keys.
void DrainInput(int fd, int quiet_ms, int max_ms);

// True when `fd` is the slave side of a pseudo-terminal (a telnet or ssh
// session, a test harness) rather than a serial port.
bool IsPseudoTerminal(int fd);

// Writes all of `bytes` to `fd`; false when the line would not take them.
bool SendBytes(int fd, std::string_view bytes);

// True when the line on `fd` has hung up (the far side closed or reset it):
// a sender that failed then failed because the caller went away.
bool LineHungUp(int fd);

// Ignores SIGPIPE and SIGHUP for the rest of the program: a relay that sees
// the hang-up on the line itself must live to log it.
void IgnoreHangupSignals();

}  // namespace gatepass::platform
