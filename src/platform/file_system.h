// What a directory sits on: the file system, whether it is one that other
// machines share, and whether the record locks the nodes take on their shared
// records reach every machine. Asked by the set-up check; nothing is changed.
#pragma once

#include <string>

namespace gatepass::platform {

struct FileSystemFacts {
  std::string type;    // as the kernel names it: "ext4", "nfs4", "fuse.glusterfs"; empty if unknown
  std::string source;  // what is mounted: a device, "server:/export"
  bool network = false;  // a file system that several machines can mount
  // Empty, or why the shared records may not stay whole across machines there
  // (a mount that keeps its locks to this machine).
  std::string warning;
};

// The mount that holds `real_dir` (an absolute path without symbolic links),
// device `major`:`minor`, as /proc/self/mountinfo's text `mountinfo` lists it.
FileSystemFacts FileSystemIn(const std::string& mountinfo, unsigned major, unsigned minor,
                             const std::string& real_dir);

// The same for directory `dir` of this machine.
FileSystemFacts ExamineFileSystem(const std::string& dir);

// Empty when a shared lock can be taken on the existing file `path`, the kind
// of lock the nodes take on their records; otherwise why not.
std::string RecordLockProblem(const std::string& path);

}  // namespace gatepass::platform
