// The machine's processes as /proc lists them: enough of each to find a
// command's descendants and process group.
#pragma once

#include <sys/types.h>

#include <functional>

namespace gatepass::platform {

// One process as /proc/PID/stat gives it.
struct ProcessEntry {
  pid_t pid = 0;
  char state = 0;
  pid_t parent = 0;
  pid_t group = 0;
};

// Calls `look` for every process on the machine until it returns true.
void ForEachProcess(const std::function<bool(const ProcessEntry&)>& look);

}  // namespace gatepass::platform
