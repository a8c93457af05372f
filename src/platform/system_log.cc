#include "src/platform/system_log.h"

#include <syslog.h>

#include <string>

namespace gatepass::platform {

namespace {

SystemLogSink g_sink = nullptr;

}  // namespace

void SetSystemLogSink(SystemLogSink sink) { g_sink = sink; }

void WriteSystemLog(LogPriority priority, std::string_view message) {
  if (g_sink != nullptr) {
    g_sink(priority, message);
    return;
  }
  const std::string text(message);
  openlog("gatepass", LOG_PID, LOG_USER);
  syslog(priority == LogPriority::kError ? LOG_ERR : LOG_INFO, "%s", text.c_str());
  closelog();
}

}  // namespace gatepass::platform
