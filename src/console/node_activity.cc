/*
 * Keeps one process-wide record of the caller's screen, which the setters change in place and
 * readers get by reference, so a held reference shows later changes.
 */
#include "src/console/node_activity.h"

namespace gatepass::console {

namespace {

NodeActivity& Current() {
  static NodeActivity activity;
  return activity;
}

}  // namespace

void SetNodeScreen(const std::string& screen, int64_t now_unix) {
  NodeActivity& activity = Current();
  // Naming the same screen again keeps its start time and detail.
  if (activity.screen == screen) return;
  activity.screen = screen;
  activity.since = now_unix;
  activity.detail.clear();
}

void SetNodeDetail(const std::string& detail) { Current().detail = detail; }

const NodeActivity& CurrentNodeActivity() { return Current(); }

}  // namespace gatepass::console
