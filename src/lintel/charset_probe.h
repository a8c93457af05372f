// The start-up's look at the caller's character set (GATEPASS_CHARSET=auto):
// inside the ANSI probe's wait, a zero-width no-break space and a second
// cursor-position request. A UTF-8 terminal shows nothing for the space's
// three bytes; a CP437 terminal draws three glyphs and its cursor moves on.
#pragma once

#include <vector>

#include "src/line/line.h"

namespace gatepass::lintel {

// True when the door's settings ask for the probe.
bool CharsetProbeWanted();

// Sends the space and the second request, right after the first request.
void SendCharsetProbe();

// True when the two answers show a UTF-8 terminal: the first two answers, on
// the same row, with the column moved by less than 3 (and not back, which a
// CP437 terminal wrapping at the right edge would show). Fewer answers say
// nothing, and the caller stays on CP437.
bool AnswersShowUtf8(const std::vector<line::CursorReport>& reports);

}  // namespace gatepass::lintel
