// Reading the BBS's drop file into the Door state record at start-up: the
// choice of the reader from the drop-file name, the presence check every reader
// makes, and the completion step that runs after every reader.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "src/platform/errors.h"

namespace gatepass::dropfile {

// The next line of the door's configuration file; fails once the file has ended.
using ConfigLineSource = std::function<platform::Result<std::string>()>;

// Chooses the reader from the end of State().DropFilePath, fills the record and
// runs the completion step. GTUSER.BBS carries no port and node, so for it two
// more configuration lines are taken from `next_config_line`. Returns only when
// the record is filled; every failure ends the program.
void ReadDropFile(const ConfigLineSource& next_config_line);

// After every reader: the first name from UserName when the drop file gave none,
// and LocalMode = 1 exactly when ConnectSpeed is "LOCAL", else 0.
void CompleteDropFileRecord();

// The DropFileKind whose reader a drop-file path selects (kKindNone when the
// name is of no supported kind). The path is compared as given (upper case).
int16_t DropFileKindForPath(std::string_view path);

// Returns when DropFilePath names a readable file; otherwise shows "Error
// reading System File!!" on the local screen, waits 4 seconds and ends the
// program through the fatal-error report (error 53 at `location`).
void RequireDropFile(int16_t location);

}  // namespace gatepass::dropfile
