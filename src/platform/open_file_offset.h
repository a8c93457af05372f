// How far a running program has read a file, as the kernel shows it in /proc:
// the offset of a descriptor open on it (/proc/PID/fdinfo), or, for a program
// that maps the file instead of reading it (lrzsz's sz does), how much of the
// mapping it has touched (the mapping's resident pages in /proc/PID/smaps,
// from the mapping's start in the file). The transfer's progress is taken so,
// from outside the sender, which is never slowed down or asked for anything.
// Both run a little ahead of what has gone out: a reader's buffer, the pages
// the kernel maps around the one touched.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string_view>

#include "src/platform/errors.h"

namespace gatepass::platform {

// A file as the kernel knows it, whatever name or link it is opened by.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The identity of the file a (DOS or Linux) path names.
Result<FileIdentity> IdentifyFile(std::string_view path);

class OpenFileOffsets {
 public:
  virtual ~OpenFileOffsets() = default;
  // How far `root` or one of its descendants has read `file` (the furthest,
  // when several have it open or mapped); -1 when none has.
  virtual int64_t OffsetIn(pid_t root, const FileIdentity& file) = 0;
};

// Reads /proc. Only processes of the door's own user can be read; the
// process found is looked at first on the next call, so a long transfer
// walks the process table only until its sender has opened the file.
class ProcOpenFileOffsets : public OpenFileOffsets {
 public:
  int64_t OffsetIn(pid_t root, const FileIdentity& file) override;

 private:
  pid_t last_pid_ = 0;
};

}  // namespace gatepass::platform
