// The system log (syslog(3), ident "gatepass"): journald and rsyslog keep what
// the door says there beside the board's own messages.
#pragma once

#include <string_view>

namespace gatepass::platform {

enum class LogPriority { kInfo, kError };

// One message, with the door's pid, its control characters shown as escapes
// (visible_text.h).
void WriteSystemLog(LogPriority priority, std::string_view message);

// Takes the place of syslog(3), so that tests see the message without a
// syslog daemon; null puts syslog back.
using SystemLogSink = void (*)(LogPriority priority, std::string_view message);
void SetSystemLogSink(SystemLogSink sink);

}  // namespace gatepass::platform
