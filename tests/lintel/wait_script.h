// Scripted sysop and caller for the input loop's tests: actions run at their
// time, measured from the moment the script is installed, as input would
// arrive on a real line. A wait that the action's time falls inside ends
// there (the clock moved on to it) and reports input; an action already due
// when a wait begins runs at once.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "src/platform/clock.h"

namespace gatepass::lintel {

class WaitScript {
 public:
  explicit WaitScript(platform::ManualClock& clock) {
    clock.OnWait = [this](platform::ManualClock& manual, int timeout_ms) {
      timeouts.push_back(timeout_ms);
      const int64_t wait_ms = timeout_ms < 0 ? 0 : timeout_ms;
      if (next_ < events_.size() && events_[next_].first <= elapsed_ms_ + wait_ms) {
        const int64_t due = std::max(events_[next_].first, elapsed_ms_);
        manual.AdvanceMs(due - elapsed_ms_);
        elapsed_ms_ = due;
        events_[next_++].second();  // the wait ends here, with input
        return true;
      }
      elapsed_ms_ += wait_ms;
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
