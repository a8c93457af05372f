// Start-up of the door: environment, command line, configuration, drop file,
// status line and the caller's line; and the ANSI probe.
#pragma once

#include <string>

#include "src/platform/errors.h"

namespace gatepass::lintel {

// `command_line` is the door's arguments joined by blanks. Does not return when
// the environment is unusable.
void DoorStartup(const std::string& command_line);
void LocalSetup();
void DetectAnsi();

// The next line of the open configuration file; kErrInputPastEnd after its
// last line, kErrBadFileNumber when no configuration file is open.
platform::Result<std::string> ReadConfigLine();
void CloseConfigFile();

}  // namespace gatepass::lintel
