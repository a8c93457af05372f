// The sysop's rows 24 and 25: the status line (with the time accounting) or
// the sysop key legend. Nothing here reaches the caller.
#pragma once

namespace gatepass::display {

// Recomputes MinutesUsed and MinutesLeft, and draws the status line when the
// local display is on.
void DrawStatusLine();

// Switches rows 24-25 between the status line and the key legend.
void ToggleSysopHelp();

}  // namespace gatepass::display
