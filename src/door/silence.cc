#include "src/door/silence.h"

#include "src/dropfile/door_state.h"
#include "src/lintel/framework.h"
#include "src/lintel/time_checks.h"

namespace gatepass::door {

void CountSilence(int32_t& quiet_since) {
  if (dropfile::State().InputText != "-1") {
    quiet_since = 0;
    return;
  }
  // The prompt that just timed out began the silence, unless an earlier one did.
  if (quiet_since == 0) quiet_since = lintel::Framework().LastActivitySeconds;
  lintel::CheckTime(quiet_since);
}

}  // namespace gatepass::door
