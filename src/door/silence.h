// The keyboard time-out across a menu that asks again after its own input
// time-out.
#pragma once

#include <cstdint>

namespace gatepass::door {

// Call after every key a menu reads, with a counter the menu keeps (0 at
// first). Each new prompt starts the framework's keyboard time-out afresh, so
// a menu whose own time-out is shorter would keep a caller who has walked away
// on the node until the time limit. A key ends the silence; an unanswered
// prompt ("-1") does not, and once the silence since the first unanswered
// prompt is longer than the keyboard time-out the door ends as the framework
// ends it: at the first second it is longer, inside the prompt asked again.
void CountSilence(int32_t& quiet_since);

}  // namespace gatepass::door
