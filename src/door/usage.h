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

// The command lines in three lines, and where the rest is told: what a bare
// "gatepass" prints on standard error.
std::string ShortUsageText();

// The program's arguments as the options read them: "--attach=N" and
// "--history=N" are the option and its value.
std::vector<std::string> CommandWords(int argc, char** argv);

// The text to print for these arguments (the program name left out), or
// nothing when the door is to run. --help, -h, -? and /? ask for the usage,
// --version, -V and -v for the version, wherever they stand on the line: none of them
// can be a door option, and a sysop who typed one wants no door started.
std::optional<std::string> SelfDescription(const std::vector<std::string>& args);

// What to tell a sysop whose command line cannot start anything, for standard
// error with exit status 2: no argument at all (the short usage), --check with
// nothing to check, or a word that is no option of the door's though it
// looks like one (beginning with --, or a first word beginning with -): it is
// never taken for the configuration file. Nothing when the line may
// go on.
std::optional<std::string> CommandLineSlip(const std::vector<std::string>& args);
inline constexpr int kUsageExitStatus = 2;

}  // namespace gatepass::door
