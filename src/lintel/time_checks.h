// Time limit, keyboard time-out, idle line re-open and carrier loss.
#pragma once

#include <cstdint>

namespace gatepass::lintel {

int32_t SecondsNow();  // seconds since midnight of the platform clock
void CheckTime(int32_t& activity_seconds);  // returns only when the door goes on
[[noreturn]] void CarrierLost();

}  // namespace gatepass::lintel
