// Tells the sysops who look at the node from outside (gatepass --list) which
// screen the caller is on, timed by the door's clock.
#pragma once

#include <string>

#include "src/console/node_activity.h"

namespace gatepass::lintel {

// The caller has come to `screen` now.
void ShowNodeScreen(const std::string& screen);

// `screen` for as long as this lives (a chat, the sysop's shell); then the
// screen before it again, with its own time and detail.
class ScopedNodeScreen {
 public:
  explicit ScopedNodeScreen(const std::string& screen);
  ~ScopedNodeScreen();
  ScopedNodeScreen(const ScopedNodeScreen&) = delete;
  ScopedNodeScreen& operator=(const ScopedNodeScreen&) = delete;

 private:
  console::NodeActivity before_;
};

}  // namespace gatepass::lintel
