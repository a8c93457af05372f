// The clock: time of day, date, and every wait of the door. The real clock
// waits in poll(); the manual clock of the tests jumps instead of sleeping.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

namespace gatepass::platform {

struct DateTime {
  int year = 1993;
  int month = 12;
  int day = 21;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual DateTime Now() = 0;
  // Blocks until one of `fds` is readable (true) or `timeout_ms` has passed
  // (false). With no descriptors it is a plain wait. Negative fds are ignored.
  virtual bool Wait(std::span<const int> fds, int timeout_ms) = 0;
};

class SystemClock : public Clock {
 public:
  DateTime Now() override;
  bool Wait(std::span<const int> fds, int timeout_ms) override;
};

// A clock that stands still until told to move. Wait() advances it by the
// timeout and reports no input; OnWait lets a test act at each wait (inject
// input, drop the carrier) before the time moves on.
class ManualClock : public Clock {
 public:
  DateTime Now() override { return now_; }
  bool Wait(std::span<const int> fds, int timeout_ms) override;

  void Set(const DateTime& now) { now_ = now; }
  void SetTime(int hour, int minute, int second);
  void AdvanceMs(int64_t ms);
  int wait_count() const { return wait_count_; }

  // Called at the start of every Wait with the requested timeout; returning
  // true reports input as ready and leaves the clock where it is.
  std::function<bool(ManualClock&, int timeout_ms)> OnWait;

 private:
  DateTime now_;
  int wait_count_ = 0;
};

// Milliseconds of a monotonic clock, for deadlines inside the platform that
// must not move with the time of day.
int64_t MonotonicMs();

// Seconds since midnight of a reading.
int32_t SecondsOfDay(const DateTime& t);

}  // namespace gatepass::platform
