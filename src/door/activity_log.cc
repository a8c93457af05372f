/*
 * Appends lines to the node's log, whose path is built from the door state at each write, so
 * GenDir and NodeNumber must be set first; LogActivity adds no time stamp of its own.
 */
#include "src/door/activity_log.h"

#include <cstdio>

#include "src/display/fatal_error.h"
#include "src/dropfile/door_state.h"
#include "src/platform/files.h"
#include "src/services/services.h"

namespace gatepass::door {

namespace {
constexpr int16_t kLocActivityLog = 421;
}  // namespace

std::string LogTime() {
  platform::DateTime now = services::Platform().clock->Now();
  char text[8];
  std::snprintf(text, sizeof text, "%02d:%02d", now.hour % 100, now.minute % 100);
  return text;
}

std::string ActivityLogPath() {
  const dropfile::DoorState& s = dropfile::State();
  return s.GenDir + "activity.00" + std::to_string(s.NodeNumber);
}

void LogActivity(std::string_view text) {
  std::string line(text);
  line += "\r\n";
  // A failed append goes to display::Trap, not to the caller.
  display::Trap(platform::AppendToFile(ActivityLogPath(), line).error, kLocActivityLog);
}

}  // namespace gatepass::door
