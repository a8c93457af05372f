// The start of the door: identity, framework start-up, the door's own
// configuration, a pending upgrade, the entry log line, the screen file and the
// title screen.
#pragma once

#include <string>

namespace gatepass::door {

inline constexpr const char* kProgramName = "Gatepass StandAlone";
inline constexpr const char* kProgramVersion = " v4.0sa";

// `command_line` is the door's arguments joined by blanks. Returns after the
// title, ready for the first-level screen.
void StartDoor(const std::string& command_line);

// The part after the framework's start-up (tests run it on a prepared record
// with the configuration already open).
void StartAfterFramework();

}  // namespace gatepass::door
