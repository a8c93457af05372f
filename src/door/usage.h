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

// What to tell a sysop whose command line cannot start anything, for standard
// error with exit status 2: no argument at all (the usage), or an option
// beginning with -- that the door does not know (never taken for the
// configuration file). Nothing when the line may go on.
std::optional<std::string> CommandLineSlip(const std::vector<std::string>& args);
inline constexpr int kUsageExitStatus = 2;

}  // namespace gatepass::door
