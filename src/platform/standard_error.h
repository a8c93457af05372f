// Messages for the sysop on the door's standard error: why the door cannot go
// on, for a BBS that keeps what its doors say there.
#pragma once

#include <string_view>

namespace gatepass::platform {

// The program whose name begins each line (default "gatepass"): the transfer
// driver sets its own at start.
void SetStandardErrorName(std::string_view name);
std::string_view StandardErrorName();

// Writes the program's name, ": ", `message` and a line end with one write,
// so that the lines of several nodes sharing one log never interleave. Nothing is written
// when standard error is the caller's line (a board that runs its doors with
// the caller's socket or terminal on all three standard descriptors): a
// message for the sysop must never reach the caller.
void WriteStandardError(std::string_view message);

// While a full-screen display holds the terminal that standard error writes
// to, a line written there would be wiped when the screen is given back: from
// HoldStandardError(true) on, WriteStandardError keeps its lines, and
// HoldStandardError(false) writes them, in order, and writes directly again.
void HoldStandardError(bool hold);

// Passes `text` (what a program the door ran wrote on its standard error) on
// under the same rule, its lines kept and its control characters shown as
// escapes (visible_text.h). WriteStandardError escapes every control
// character of its message, line ends included: one message is one line.
void PassOnStandardError(std::string_view text);

// True when descriptors `a` and `b` (either may be -1, which is never the
// same) are one file, or one terminal reached through two names (a pty
// opened by its path and the one inherited as standard error).
bool SameFileOrDevice(int a, int b);

// True when standard error is the caller's line: the line the door has open,
// or, with GATEPASS_LINE=stdio, the door's standard input or output.
bool StandardErrorIsCallersLine();

// Where the caller's line is open, as the wiring of the services reports it:
// its input and output descriptors, -1 when it has none. Until a report is
// set, no line is open.
struct LineDescriptors {
  int in = -1;
  int out = -1;
};
void SetCallersLineDescriptors(LineDescriptors (*report)());

}  // namespace gatepass::platform
