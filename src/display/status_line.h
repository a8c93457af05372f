// The sysop's rows 24 and 25: the status line (with the time accounting) or
// the sysop key legend. Nothing here reaches the caller.
#pragma once

#include <string_view>

#include "src/display/transfer_figures.h"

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

// While a transfer runs, rows 24 and 25 show its progress instead of the
// status line, when the local display is on: row 24 the node, the file and
// its figures, row 25 a bar, the share sent, the time so far, the caller's
// minutes left and the clock. Each row has the figures that matter on its
// own, so an 80x24 terminal shows them on whichever row it shows. The time
// model moves on as with the status line.
void DrawTransferProgress(const TransferFigures& figures);

}  // namespace gatepass::display
