#include "src/lintel/hang_up.h"

#include <string>

#include "src/console/local_console.h"
#include "src/display/fatal_error.h"
#include "src/dropfile/door_state.h"
#include "src/platform/errors.h"
#include "src/platform/files.h"
#include "src/platform/process.h"
#include "src/platform/standard_error.h"
#include "src/services/services.h"

namespace gatepass::lintel {

namespace {

// Drops DTR so the modem hangs up, then puts it off hook so no new call rings
// in before the BBS has taken the node back.
void HangUpModem() {
  line::Line& line = *services::Platform().line;
  services::DisarmCarrierNotice();
  services::DelaySeconds(2);
  line.SetDtr(0);
  services::DelaySeconds(2);
  line.SetDtr(1);
  services::DelaySeconds(2);
  services::KitSend("ATH1" + dropfile::State().CrLf);
  services::DelaySeconds(2);
}

// The board ends the call. Synchronet, for one, hangs up when the door
// leaves its node's hangup.now behind; a file that cannot be made costs the
// caller nothing the exit code does not already say, so it is only reported.
void LeaveHangUpToBoard() {
  const std::string marker = platform::GetEnv("GATEPASS_HANGUP_FILE");
  if (marker.empty()) return;
  const platform::Status written = platform::WriteFileAtomic(marker, "");
  if (!written.ok()) {
    platform::WriteStandardError("GATEPASS_HANGUP_FILE=" + marker + " cannot be created (" +
                                 display::ErrorMessage(written.error) +
                                 "); the exit code still tells the board the caller logged off");
  }
}

}  // namespace

void HangUp() {
  if (services::Platform().line->HasModem()) {
    HangUpModem();
  } else {
    LeaveHangUpToBoard();
  }
}

}  // namespace gatepass::lintel
