#include "src/door/silence.h"

#include "src/dropfile/door_state.h"
#include "src/lintel/framework.h"
#include "src/lintel/time_checks.h"

namespace gatepass::door {

void CountSilence(int32_t& quiet_since) {
  lintel::FrameworkState& fw = lintel::Framework();
  if (dropfile::State().InputText != "-1") {
    quiet_since = 0;
    fw.SilenceSinceSeconds = 0;
    return;
  }
  // The prompt that just timed out began the silence, unless an earlier one did.
  if (quiet_since == 0) quiet_since = fw.LastActivitySeconds;
  lintel::CheckTime(quiet_since);
  // The prompt asked next counts its keyboard time-out from the same moment.
  fw.SilenceSinceSeconds = quiet_since;
}

}  // namespace gatepass::door
