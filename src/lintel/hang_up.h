// Hanging up a caller who logs off from the door.
#pragma once

namespace gatepass::lintel {

// On a serial port the door hangs the modem up itself: DTR dropped and
// raised, then the modem put off hook, two seconds around each step. Any
// other line (a pseudo-terminal, a socket, standard input and output) has no
// modem to command: nothing is sent and nothing waited for; the exit code
// tells the board to end the call, and when GATEPASS_HANGUP_FILE names a
// file, the door creates it empty for a board that hangs up on seeing it.
void HangUp();

}  // namespace gatepass::lintel
