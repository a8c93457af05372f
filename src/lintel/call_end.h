// How the call is ending, noted by the path that ends it, for the call's
// record. The first note of a call wins: an exit that runs into a second one
// on its way out (a carrier that drops while the farewell goes out) ended the
// call the first way.
#pragma once

#include <string>

namespace gatepass::lintel {

enum class CallEnd {
  kNone,             // nothing noted (the door stopped during its start-up)
  kQuit,             // Q: back to the board
  kLogOff,           // G: logged off from inside the door
  kHangUp,           // carrier loss, the line gone, the local terminal closed
  kStopped,          // a kill from outside (the board, a service manager)
  kKeyboardTimeout,  // five minutes without a key
  kTimeLimit,        // fewer than 2 minutes left
  kSysopKey,         // a sysop key sent the caller back (its name is the detail)
  kNoFossil,         // FOSSIL mode asked for and no driver answered
};

void NoteCallEnd(CallEnd how, std::string detail = {});
CallEnd NotedCallEnd();
const std::string& NotedCallEndDetail();
// Forgets the note (tests run several calls in one process).
void ResetCallEnd();

// The word the call's record uses: "Q", "G", "hangup", "stopped", "timeout",
// "time-limit", "sysop-key", "no-fossil", "start-up".
const char* CallEndWord(CallEnd how);

}  // namespace gatepass::lintel
