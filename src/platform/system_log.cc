#include "src/platform/system_log.h"

#include <syslog.h>

#include <string>

#include "src/platform/visible_text.h"

namespace gatepass::platform {

namespace {

SystemLogSink g_sink = nullptr;

}  // namespace

void SetSystemLogSink(SystemLogSink sink) { g_sink = sink; }

void WriteSystemLog(LogPriority priority, std::string_view message) {
  // A line-based log would split at a line feed, and a terminal that shows
  // the journal would act on an escape: the message is one visible line.
  const std::string text = VisibleText(message);
  if (g_sink != nullptr) {
    g_sink(priority, text);
    return;
  }
  openlog("gatepass", LOG_PID, LOG_USER);
  syslog(priority == LogPriority::kError ? LOG_ERR : LOG_INFO, "%s", text.c_str());
  closelog();
}

}  // namespace gatepass::platform
