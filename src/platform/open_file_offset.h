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
#include <set>
#include <string_view>
#include <vector>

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

// Reads /proc. Only processes of the door's own user can be read. Until the
// sender is found, each call looks at a few more of `root`'s descendants
// (found through the kernel's lists of each process's children, never the
// whole process table); from then on only the sender is read, until it no
// longer has the file. Of a sender that maps the file, the pages of the
// mapping are counted every few seconds only (that costs in proportion to the
// mapping); in between, the bytes it has written since carry the figure on.
class ProcOpenFileOffsets : public OpenFileOffsets {
 public:
  static constexpr int kLookPerCall = 16;
  static constexpr int64_t kCountEveryMs = 8000;

  int64_t OffsetIn(pid_t root, const FileIdentity& file) override;

 private:
  int64_t Reach(pid_t pid, const FileIdentity& file);
  int64_t MappedReach(pid_t pid, const FileIdentity& file, int64_t now_ms);
  void Forget();

  pid_t root_ = 0;
  pid_t sender_ = 0;
  bool maps_ = false;  // the sender maps the file
  int64_t counted_ms_ = -1;
  int64_t mapped_at_count_ = 0;
  int64_t written_at_count_ = 0;
  double share_ = 1.0;        // of the sender's writes, the file's bytes
  std::vector<pid_t> queue_;  // the search's processes, breadth first
  size_t next_ = 0;
  std::set<pid_t> looked_at_;
};

}  // namespace gatepass::platform
