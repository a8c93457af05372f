// What the transfer driver does with the caller's line around a sender it runs.
#pragma once

#include <string_view>

#include "tools/dsz/receiver_tail.h"

namespace gatepass::dsz {

// Reads and drops input on `fd` until the line has been quiet for as long as
// what came so far asks (see ReceiverTail), or for `times.max_ms` in all: a
// receiver's late frames must not reach the door as keys. On a serial line
// the short quiet lasts at least eight characters at the line's speed, since
// a UART passes on what it has received in bursts.
void DrainInput(int fd, bool session_over, DrainTimes times);

// True when `fd` is the slave side of a pseudo-terminal (a telnet or ssh
// session, a test harness) rather than a serial port.
bool IsPseudoTerminal(int fd);

// Writes all of `bytes` to `fd`; false when the line would not take them.
bool SendBytes(int fd, std::string_view bytes);

// True when the line on `fd` has hung up (the far side closed or reset it):
// a sender that failed then failed because the caller went away.
bool LineHungUp(int fd);

// For the rest of the program SIGPIPE is ignored and SIGHUP held blocked, so
// that neither ends it: a relay must live to log a lost line. The relay reads
// a held hang-up as the line gone (see RunRelayed); programs it starts get
// the signals as usual.
void HoldHangupSignals();

}  // namespace gatepass::dsz
