// What the door is for: the security change after a successful download of the
// offered file, the admission rule in front of it and the marker that keeps a
// granted change if the door is left abnormally.
#pragma once

#include <string>

#include "src/door/navigation.h"
#include "src/door/upgrade_marker.h"

namespace gatepass::door {

// The configured security, applied to the record (nothing for NOCHANGE): the
// profile text for a USERINFO.DAT caller, the level number for every other.
void SetConfiguredSecurity();

// An admission line holding NONE is replaced, at the first check, by the
// caller's profile of that moment and keeps it for the rest of the run.
bool AdmissionCheck();

// Tells a caller outside the admitted profiles why the door is closed.
void ShowRefusal();

// After a transfer log without failure: the upgrade and its records, then the
// success screen and its key; returns to the first-level screen.
Screen SuccessStep();

// The upgrade and its records, without the screen. `log_time` is the time of
// the success line, repeated in the notice.
void ApplyUpgrade(const std::string& log_time);

}  // namespace gatepass::door
