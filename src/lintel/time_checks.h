// Time limit, keyboard time-out, idle line re-open and carrier loss.
#pragma once

#include <cstdint>

namespace gatepass::lintel {

int32_t SecondsNow();  // seconds since midnight of the platform clock
// Seconds from `start` to `now`, both seconds of the day, across midnight.
int32_t SecondsSince(int32_t start, int32_t now);
void CheckTime(int32_t& activity_seconds);  // returns only when the door goes on
// Whole seconds from `now` until CheckTime, given the same activity time, can
// next act (the keyboard time-out, a second of an idle re-open window); at
// least 1, and never more than a day.
int32_t SecondsUntilTimeCheck(int32_t activity_seconds, int32_t now);
[[noreturn]] void CarrierLost();

}  // namespace gatepass::lintel
