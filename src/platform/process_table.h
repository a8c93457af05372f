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

// The children of process `pid` (those of all its threads), at most `max` of
// them into `out`; the count, or -1 when /proc cannot tell. It reads the
// kernel's list of each thread's children, so its cost is that of the
// children, not of the machine's processes; on a kernel without that list it
// looks at every process. Allocates nothing and calls only what is safe in a
// child forked from a process with threads.
int ChildrenOf(pid_t pid, pid_t* out, int max);

}  // namespace gatepass::platform
