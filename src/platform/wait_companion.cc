#include "src/platform/wait_companion.h"

#include <algorithm>

namespace gatepass::platform {

namespace {

std::vector<WaitCompanion*>& Installed() {
  static std::vector<WaitCompanion*> installed;
  return installed;
}

}  // namespace

ScopedWaitCompanion::ScopedWaitCompanion(WaitCompanion& companion) : companion_(companion) {
  Installed().push_back(&companion_);
}

ScopedWaitCompanion::~ScopedWaitCompanion() {
  std::vector<WaitCompanion*>& installed = Installed();
  installed.erase(std::remove(installed.begin(), installed.end(), &companion_), installed.end());
}

const std::vector<WaitCompanion*>& WaitCompanions() { return Installed(); }

}  // namespace gatepass::platform
