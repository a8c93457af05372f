// Scripted sysop and caller for the input loop's tests: actions run at the
// first wait of the manual clock at or after their time, measured from the
// moment the script is installed.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "src/platform/clock.h"

namespace gatepass::lintel {

class WaitScript {
 public:
  explicit WaitScript(platform::ManualClock& clock) {
    clock.OnWait = [this](platform::ManualClock&, int timeout_ms) {
      timeouts.push_back(timeout_ms);
      if (next_ < events_.size() && events_[next_].first <= elapsed_ms_) {
        events_[next_++].second();  // acts at this wait; the time stands still
        return true;
      }
      elapsed_ms_ += timeout_ms < 0 ? 0 : timeout_ms;
      return false;
    };
  }

  // Several actions at the same time run at successive waits, in order.
  void At(int64_t seconds, std::function<void()> action) {
    events_.emplace_back(seconds * 1000, std::move(action));
  }
  void AtNextWait(std::function<void()> action) { At(elapsed_ms_ / 1000, std::move(action)); }

  int64_t elapsed_ms() const { return elapsed_ms_; }
  bool done() const { return next_ == events_.size(); }
  std::vector<int> timeouts;  // of every wait, in order

 private:
  std::vector<std::pair<int64_t, std::function<void()>>> events_;
  size_t next_ = 0;
  int64_t elapsed_ms_ = 0;
};

}  // namespace gatepass::lintel
