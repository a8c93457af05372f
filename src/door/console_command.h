// What the door answers a sysop who asks for a node's console instead of
// starting it for a caller: gatepass --attach [NODE] and gatepass --list.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gatepass::door {

// A node number as a sysop types it: 1 to 32767, digits only.
std::optional<int> ParseNodeNumber(std::string_view text);

// Runs the console command these arguments (the program name left out) ask
// for and returns its exit status; nothing when they ask for none. --attach
// and --list must come first: a door's command line never starts with them.
std::optional<int> RunConsoleCommand(const std::vector<std::string>& args);

}  // namespace gatepass::door
