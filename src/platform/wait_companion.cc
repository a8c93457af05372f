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

void AddCompanionFds(const std::vector<WaitCompanion*>& companions, std::vector<pollfd>& polled) {
  for (WaitCompanion* companion : companions) polled.push_back({companion->Fd(), POLLIN, 0});
}

int64_t EarliestCompanionService(const std::vector<WaitCompanion*>& companions, int64_t due) {
  for (WaitCompanion* companion : companions) {
    const int64_t next = companion->NextServiceMs();
    if (next >= 0 && (due < 0 || next < due)) due = next;
  }
  return due;
}

void ServeCompanions(const std::vector<WaitCompanion*>& companions, const pollfd* companion_fds,
                     int64_t now_ms) {
  for (size_t i = 0; i < companions.size(); ++i) {
    const int64_t due = companions[i]->NextServiceMs();
    if (companion_fds[i].revents != 0 || (due >= 0 && now_ms >= due)) {
      companions[i]->Service(now_ms);
    }
  }
}

}  // namespace gatepass::platform
