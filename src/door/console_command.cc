/*
 * Tells a console request from a door start by the first argument alone and hands a valid one to
 * the console client, whose result is returned. Wrong arguments after that word give a usage
 * message on standard error and status 2, never an empty result.
 */
#include "src/door/console_command.h"

#include <cstdio>

#include "src/console/console_client.h"
#include "src/door/door_start.h"
#include "src/platform/visible_text.h"

namespace gatepass::door {

namespace {

constexpr int kMaxNode = 32767;
constexpr int kUsageStatus = 2;

int SayUsage(const std::string& why) {
  const std::string line = "gatepass: " + platform::VisibleText(why) +
                           "\nUsage: gatepass --attach [NODE] | gatepass --list\n";
  std::fputs(line.c_str(), stderr);
  return kUsageStatus;
}

}  // namespace

std::optional<int> ParseNodeNumber(std::string_view text) {
  // Five characters at most keep the sum within 99999, so it cannot overflow before the range
  // test: 00012 gives 12, 32768 is refused.
  if (text.empty() || text.size() > 5) return std::nullopt;
  int node = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    node = node * 10 + (c - '0');
  }
  if (node < 1 || node > kMaxNode) return std::nullopt;
  return node;
}

std::optional<int> RunConsoleCommand(const std::vector<std::string>& args) {
  if (args.empty() || (args[0] != "--attach" && args[0] != "--list")) return std::nullopt;
  // --attach --list asks for the list too, hence the limit of two words below.
  const bool list = args[0] == "--list" || (args.size() == 2 && args[1] == "--list");
  if (list) {
    if (args.size() > (args[0] == "--list" ? 1u : 2u)) return SayUsage("--list takes no node");
    return console::ListConsoles(stdout);
  }
  if (args.size() > 2) return SayUsage("--attach takes one node number");
  // Stays empty for a bare --attach and is passed on that way.
  std::optional<int> node;
  if (args.size() == 2) {
    node = ParseNodeNumber(args[1]);
    if (!node) {
      return SayUsage("--attach: \"" + args[1] + "\" is not a node number (1 to " +
                      std::to_string(kMaxNode) + ")");
    }
  }
  return console::AttachConsole(node, std::string(kProgramName) + kProgramVersion);
}

}  // namespace gatepass::door
