// What the door answers a sysop who asks it about itself on the command line
// (--help, --version) instead of starting it for a caller.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace gatepass::door {

// The usage text: the command line, the options and the environment.
std::string UsageText();

// The door's name and version, as the status line shows them.
std::string VersionText();

// The text to print for these arguments (the program name left out), or
// nothing when the door is to run. --help, -h, -? and /? ask for the usage,
// --version for the version, wherever they stand on the line: none of them
// can be a door option, and a sysop who typed one wants no door started.
std::optional<std::string> SelfDescription(const std::vector<std::string>& args);

}  // namespace gatepass::door
