// The other end of a door's console: `gatepass --attach [NODE]`, which makes
// this terminal the node's sysop terminal, and `gatepass --list`, which names
// the nodes whose doors run, their callers, what each caller is doing and how
// many sysops are attached.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "src/console/console_socket.h"
#include "src/console/console_wire.h"

namespace gatepass::console {

// The detach key: Ctrl-], which is no sysop key and no key a caller's text needs.
inline constexpr char kDetachKey = 0x1D;

struct RunningNode {
  int node = 0;
  std::string path;
  std::string caller;
  std::string door_version;
  // What the door said the caller is doing, when it said.
  std::optional<ConsoleActivity> activity;
  // Why the node's console cannot be used from here (another user's socket,
  // another version), or that its door has not answered yet.
  std::string problem;
};

// The nodes whose sockets are in `directories` and answer, in node order;
// a node found twice counts once (the first directory wins). A directory that
// is not its user's own is not looked in; `untrusted` gets why.
std::vector<RunningNode> FindRunningNodes(const std::vector<ConsoleDirectory>& directories,
                                          std::vector<std::string>* untrusted = nullptr);

// Prints the running nodes on `out`. Returns the exit status.
int ListConsoles(std::FILE* out);

// Attaches to `node`, or to the only running node when none is named, until
// the sysop detaches. While no door runs on the node (or after its door has
// ended) it waits for one. `own_version` names this gatepass in messages.
// What stops it (no terminal, several nodes and none named, another user's
// socket, another version) is one line on standard error. Returns the exit
// status.
int AttachConsole(std::optional<int> node, const std::string& own_version);

}  // namespace gatepass::console
