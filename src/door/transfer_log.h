// The transfer driver's log and what the door reads from it, and the retry
// menu after a failed download of the offered file.
#pragma once

#include <string>
#include <vector>

#include "src/door/navigation.h"

namespace gatepass::door {

inline constexpr const char* kDefaultTransferLog = "gpass.def";

// The transfer log of this node, in the current directory: dszlog.N.log for
// node N. The door hands it to the driver in DSZLOG, so that nodes sharing a
// directory never read, delete or overwrite each other's log.
std::string TransferLogName();

// True when no line of `lines` marks a failure: a line that is just the
// offered file's path, or one whose code (first character) is E or L, in any
// case of letters. An empty log is a success.
bool LogShowsSuccess(const std::vector<std::string>& lines, const std::string& offer_file);

// Reads the transfer log, put in place from the sysop's default log when the
// driver left none. With neither, the program ends through the fatal-error
// report.
bool TransferSucceeded();

// The failure screen and the retry menu: Y downloads again, N goes back to the
// first-level screen, G logs off.
Screen FailureStep();

}  // namespace gatepass::door
