// The sysop's rows 24 and 25: the status line (with the time accounting) or
// the sysop key legend. Nothing here reaches the caller.
#pragma once

#include <string_view>

namespace gatepass::display {

// Recomputes MinutesUsed and MinutesLeft, and draws the status line when the
// local display is on.
void DrawStatusLine();

// Switches rows 24-25 between the status line and the key legend.
void ToggleSysopHelp();

// Shows `text` (one line; cut at 80 columns, control bytes as blanks) on row
// 25 in white on red, for the sysop only, for a minute: why a command the
// door ran did not do its job.
void ShowSysopNotice(std::string_view text);

}  // namespace gatepass::display
