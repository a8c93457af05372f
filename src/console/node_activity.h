// What the caller on this node is doing now, for the sysops who look at the
// node from outside (gatepass --list, attached consoles): the screen the
// caller is on, since when, and a line of detail (a transfer's progress).
// The door sets it as the caller moves; the console reads it when asked.
#pragma once

#include <cstdint>
#include <string>

namespace gatepass::console {

struct NodeActivity {
  // One word or two: "title", "first level", "protocol", "transfer",
  // "information file", "chat", "shell", "leaving".
  std::string screen;
  // Unix time the caller came to this screen.
  int64_t since = 0;
  // Free text for the screen ("BOARD.ZIP 1.2 MB of 4.0 MB, 960 cps, 0:47 left").
  std::string detail;
};

// Sets the screen (and its time, and clears the detail) when it changes.
void SetNodeScreen(const std::string& screen, int64_t now_unix);
void SetNodeDetail(const std::string& detail);
const NodeActivity& CurrentNodeActivity();

}  // namespace gatepass::console
