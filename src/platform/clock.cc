#include "src/platform/clock.h"

#include <poll.h>
#include <time.h>

#include <cerrno>
#include <vector>

#include "src/platform/process.h"

namespace gatepass::platform {

int64_t MonotonicMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

int32_t SecondsOfDay(const DateTime& t) { return t.hour * 3600 + t.minute * 60 + t.second; }

DateTime SystemClock::Now() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm local{};
  localtime_r(&ts.tv_sec, &local);
  return DateTime{local.tm_year + 1900,
                  local.tm_mon + 1,
                  local.tm_mday,
                  local.tm_hour,
                  local.tm_min,
                  local.tm_sec,
                  static_cast<int>(ts.tv_nsec / 1000000)};
}

bool SystemClock::Wait(std::span<const int> fds, int timeout_ms) {
  std::vector<pollfd> polled;
  for (int fd : fds) {
    if (fd >= 0) polled.push_back(pollfd{fd, POLLIN, 0});
  }
  const int wake_fd = WaitWakeFd();
  if (wake_fd >= 0) polled.push_back(pollfd{wake_fd, POLLIN, 0});
  if (timeout_ms < 0) timeout_ms = 0;
  int n = poll(polled.data(), polled.size(), timeout_ms);
  // A kill or hang-up that came just before the wait ends it at once.
  if (n > 0 && wake_fd >= 0 && (polled.back().revents & POLLIN)) ClearWaitWake();
  // A signal (the carrier-loss hang-up among them) that cuts the wait short
  // counts as an event, so the caller looks at the line at once; a hang-up or
  // error on a descriptor wakes the wait the same way.
  return n > 0 || (n < 0 && errno == EINTR);
}

void ManualClock::SetTime(int hour, int minute, int second) {
  now_.hour = hour;
  now_.minute = minute;
  now_.second = second;
  now_.millisecond = 0;
}

namespace {

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysIn(int y, int m) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

}  // namespace

void ManualClock::AdvanceMs(int64_t ms) {
  int64_t total = static_cast<int64_t>(SecondsOfDay(now_)) * 1000 + now_.millisecond + ms;
  // Floor division, so that a step back before midnight lands on the day before.
  int64_t days = total / 86400000;
  total %= 86400000;
  if (total < 0) {
    total += 86400000;
    --days;
  }
  now_.hour = static_cast<int>(total / 3600000);
  now_.minute = static_cast<int>(total / 60000 % 60);
  now_.second = static_cast<int>(total / 1000 % 60);
  now_.millisecond = static_cast<int>(total % 1000);
  for (; days > 0; --days) {
    if (++now_.day > DaysIn(now_.year, now_.month)) {
      now_.day = 1;
      if (++now_.month > 12) {
        now_.month = 1;
        ++now_.year;
      }
    }
  }
  for (; days < 0; ++days) {
    if (--now_.day < 1) {
      if (--now_.month < 1) {
        now_.month = 12;
        --now_.year;
      }
      now_.day = DaysIn(now_.year, now_.month);
    }
  }
}

bool ManualClock::Wait(std::span<const int>, int timeout_ms) {
  ++wait_count_;
  if (OnWait && OnWait(*this, timeout_ms)) return true;
  AdvanceMs(timeout_ms < 0 ? 0 : timeout_ms);
  return false;
}

}  // namespace gatepass::platform
