// Start-up of the door: environment, command line, configuration, drop file,
// status line and the caller's line; and the ANSI probe.
#pragma once

#include <string>

#include "src/platform/errors.h"

namespace gatepass::lintel {

// `command_line` is the door's arguments joined by blanks. Does not return when
// the environment is unusable.
void DoorStartup(const std::string& command_line);

// The two reading steps of DoorStartup, which touch neither the line nor the
// screen's status rows (the configuration check runs them alone).
// ReadCommandLine sets the start's time fields and takes the options, the
// interrupt and the configuration path from `command_line`. ReadStartupFiles
// then makes the local set-up, or reads the configuration's framework lines
// and the drop file, leaving the configuration file open at the door's
// first line.
void ReadCommandLine(const std::string& command_line);
void ReadStartupFiles();
void LocalSetup();
void DetectAnsi();

// The next line of the open configuration file; kErrInputPastEnd after its
// last line, kErrBadFileNumber when no configuration file is open.
platform::Result<std::string> ReadConfigLine();
void CloseConfigFile();

// Reads the configuration file at `path` and holds it open at its first line
// for ReadConfigLine (start-up does this itself; the door's local run, which
// start-up opens no file for, calls it with Framework().ConfigFilePath).
platform::Status OpenConfigFile(const std::string& path);

// Opens the caller's line on ComPort as start-up does: FOSSIL mode when
// Framework().UseFossil is 1 (and the "Fossil driver not initialized!" exit
// when no driver answers), else the UART with Framework().IrqNumber. Returns
// the kit's error number, 0 when the line is open. Does not arm the
// carrier-loss notice.
int16_t OpenCallerLine();

}  // namespace gatepass::lintel
