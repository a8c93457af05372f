// The per-node activity log of the door and the time stamp its lines carry.
#pragma once

#include <string>
#include <string_view>

namespace gatepass::door {

// The time of day as "hh:mm" (24-hour clock).
std::string LogTime();

// GenDir + "activity.00" + node number. GenDir is a plain prefix: a directory
// without its closing backslash is glued to the file name, as BBSes expect.
std::string ActivityLogPath();

// Appends `text` and CR LF to the node's activity log (one write per line, so
// nodes sharing a directory never tear each other's lines).
void LogActivity(std::string_view text);

}  // namespace gatepass::door
