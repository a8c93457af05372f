#include "src/lintel/call_end.h"

#include <utility>

namespace gatepass::lintel {

namespace {

CallEnd g_how = CallEnd::kNone;
std::string g_detail;

}  // namespace

void NoteCallEnd(CallEnd how, std::string detail) {
  if (g_how != CallEnd::kNone) return;
  g_how = how;
  g_detail = std::move(detail);
}

CallEnd NotedCallEnd() { return g_how; }

const std::string& NotedCallEndDetail() { return g_detail; }

void ResetCallEnd() {
  g_how = CallEnd::kNone;
  g_detail.clear();
}

const char* CallEndWord(CallEnd how) {
  switch (how) {
    case CallEnd::kQuit:
      return "Q";
    case CallEnd::kLogOff:
      return "G";
    case CallEnd::kHangUp:
      return "hangup";
    case CallEnd::kStopped:
      return "stopped";
    case CallEnd::kKeyboardTimeout:
      return "timeout";
    case CallEnd::kTimeLimit:
      return "time-limit";
    case CallEnd::kSysopKey:
      return "sysop-key";
    case CallEnd::kNoFossil:
      return "no-fossil";
    case CallEnd::kNone:
      break;
  }
  return "start-up";
}

}  // namespace gatepass::lintel
