#include "src/platform/open_file_offset.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "src/platform/clock.h"
#include "src/platform/files.h"
#include "src/platform/process_table.h"

namespace gatepass::platform {

namespace {

// True when descriptor `fd` of process `pid` is `file` (stat follows the
// /proc link to the open file itself, even one renamed or deleted since).
bool DescriptorIs(pid_t pid, int fd, const FileIdentity& file) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/fd/%d", static_cast<int>(pid), fd);
  struct stat st {};
  if (stat(path, &st) != 0) return false;
  return S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_dev) == file.device &&
         static_cast<uint64_t>(st.st_ino) == file.inode;
}

// The "pos:" line of the descriptor's fdinfo; -1 when it cannot be read.
int64_t DescriptorOffset(pid_t pid, int fd) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/fdinfo/%d", static_cast<int>(pid), fd);
  const int info = open(path, O_RDONLY | O_CLOEXEC);
  if (info < 0) return -1;
  char text[256];
  const ssize_t got = read(info, text, sizeof text - 1);
  close(info);
  if (got <= 0) return -1;
  text[got] = '\0';
  if (std::strncmp(text, "pos:", 4) != 0) return -1;
  char* end = nullptr;
  const long long pos = std::strtoll(text + 4, &end, 10);
  if (end == text + 4 || pos < 0) return -1;
  return pos;
}

// How far `pid` has read `file` through its descriptors; -1 for none.
int64_t DescriptorsReach(pid_t pid, const FileIdentity& file) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/fd", static_cast<int>(pid));
  DIR* dir = opendir(path);
  if (dir == nullptr) return -1;  // gone, or another user's
  int64_t best = -1;
  while (dirent* entry = readdir(dir)) {
    char* end = nullptr;
    const long fd = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0') continue;
    if (!DescriptorIs(pid, static_cast<int>(fd), file)) continue;
    best = std::max(best, DescriptorOffset(pid, static_cast<int>(fd)));
  }
  closedir(dir);
  return best;
}

// Calls `line` for each line of a /proc file, read in large pieces, until it
// returns true (the rest is not asked of the kernel); false when the file
// cannot be opened.
template <class Line>
bool ForEachLine(const char* path, Line line) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::string buffer(16384, '\0');
  size_t held = 0;  // bytes of buffer not yet handed out, from its start
  bool done = false;
  while (!done) {
    if (held == buffer.size()) buffer.resize(buffer.size() * 2);  // one long line
    const ssize_t got = read(fd, buffer.data() + held, buffer.size() - held);
    if (got <= 0) break;
    held += static_cast<size_t>(got);
    const std::string_view text(buffer.data(), held);
    size_t begin = 0;
    for (size_t end; !done && (end = text.find('\n', begin)) != std::string_view::npos;
         begin = end + 1) {
      done = line(text.substr(begin, end - begin));
    }
    std::memmove(buffer.data(), buffer.data() + begin, held - begin);
    held -= begin;
  }
  close(fd);
  return true;
}

// A mapping's first line in maps and smaps: start-end perms offset
// major:minor inode [path]. Its offset in the file when it maps `file`.
std::optional<uint64_t> MappingOf(std::string_view line, const FileIdentity& file) {
  if (line.empty() || !std::isxdigit(static_cast<unsigned char>(line[0]))) return std::nullopt;
  const std::string text(line.substr(0, std::min<size_t>(line.size(), 160)));
  unsigned long long start = 0, end = 0, offset = 0, inode = 0;
  unsigned int major = 0, minor = 0;
  char perms[8];
  if (std::sscanf(text.c_str(), "%llx-%llx %7s %llx %x:%x %llu", &start, &end, perms, &offset,
                  &major, &minor, &inode) != 7) {
    return std::nullopt;
  }
  if (inode != file.inode || makedev(major, minor) != file.device) return std::nullopt;
  return offset;
}

// True when `pid` maps `file`: /proc/PID/maps, which names the mappings
// without looking at their pages.
bool Maps(pid_t pid, const FileIdentity& file) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/maps", static_cast<int>(pid));
  bool found = false;
  ForEachLine(path, [&](std::string_view line) {
    found = MappingOf(line, file).has_value();
    return found;
  });
  return found;
}

// How far `pid` has read `file` through its mappings of it: the mapping's
// start in the file and its resident bytes (a sender that reads its mapping
// from the start has touched that much); -1 for none. The kernel counts a
// mapping's pages when its smaps entry is read, which costs in proportion to
// the mapping: this is read seldom.
int64_t MappingsReach(pid_t pid, const FileIdentity& file) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/smaps", static_cast<int>(pid));
  int64_t best = -1;
  std::optional<uint64_t> in_file;  // the lines below belong to a mapping of the file
  ForEachLine(path, [&](std::string_view line) {
    if (line.size() > 4 && line.compare(0, 4, "Rss:") == 0) {
      if (in_file) {
        const int64_t kilobytes = std::strtoll(std::string(line.substr(4)).c_str(), nullptr, 10);
        best = std::max(best, static_cast<int64_t>(*in_file) + kilobytes * 1024);
      }
      return false;
    }
    if (line.find(':') != std::string_view::npos && line.find('-') == std::string_view::npos) {
      return false;  // one of the mapping's counts
    }
    in_file = MappingOf(line, file);
    return false;
  });
  return best;
}

// The bytes `pid` has handed to write() so far ("wchar:" in /proc/PID/io);
// -1 when the kernel does not say.
int64_t BytesWritten(pid_t pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/io", static_cast<int>(pid));
  FILE* io = std::fopen(path, "re");
  if (io == nullptr) return -1;
  int64_t written = -1;
  char line[128];
  while (std::fgets(line, sizeof line, io) != nullptr) {
    unsigned long long bytes = 0;
    if (std::sscanf(line, "wchar: %llu", &bytes) == 1) {
      written = static_cast<int64_t>(bytes);
      break;
    }
  }
  std::fclose(io);
  return written;
}

// True when `pid` has `file` open or mapped: what is looked at of each
// process while the sender is searched for.
bool HasFile(pid_t pid, const FileIdentity& file) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/fd", static_cast<int>(pid));
  if (DIR* dir = opendir(path)) {
    bool open_on_it = false;
    while (dirent* entry = readdir(dir)) {
      char* end = nullptr;
      const long fd = std::strtol(entry->d_name, &end, 10);
      if (end == entry->d_name || *end != '\0') continue;
      if (DescriptorIs(pid, static_cast<int>(fd), file)) {
        open_on_it = true;
        break;
      }
    }
    closedir(dir);
    if (open_on_it) return true;
  }
  return Maps(pid, file);
}

}  // namespace

Result<FileIdentity> IdentifyFile(std::string_view path) {
  const Result<std::string> resolved = ResolvePath(path);
  if (!resolved.ok()) return Result<FileIdentity>::Fail(resolved.error);
  struct stat st {};
  if (stat(resolved.value.c_str(), &st) != 0) {
    return Result<FileIdentity>::Fail(ErrorFromErrno(errno));
  }
  return Result<FileIdentity>::Ok(
      {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)});
}

int64_t ProcOpenFileOffsets::MappedReach(pid_t pid, const FileIdentity& file, int64_t now_ms) {
  const int64_t written = BytesWritten(pid);
  // A mapping's pages are counted seldom; in between, what the sender wrote
  // since then stands for what it read, at the share of its writes that
  // file bytes made up last time (the protocol's framing is the rest).
  if (counted_ms_ < 0 || now_ms - counted_ms_ >= kCountEveryMs || written < 0) {
    int64_t mapped = MappingsReach(pid, file);
    if (mapped < 0) return -1;
    if (written >= 0) {
      mapped = std::min(mapped, written);
      if (counted_ms_ >= 0 && written > written_at_count_) {
        share_ = std::clamp(static_cast<double>(mapped - mapped_at_count_) /
                                static_cast<double>(written - written_at_count_),
                            0.0, 1.0);
      }
    }
    counted_ms_ = now_ms;
    mapped_at_count_ = mapped;
    written_at_count_ = written;
    return mapped;
  }
  const int64_t since = std::max<int64_t>(written - written_at_count_, 0);
  return std::min(written,
                  mapped_at_count_ + static_cast<int64_t>(static_cast<double>(since) * share_));
}

int64_t ProcOpenFileOffsets::Reach(pid_t pid, const FileIdentity& file) {
  const int64_t by_descriptor = DescriptorsReach(pid, file);
  if (by_descriptor >= 0 && !maps_) return by_descriptor;
  const int64_t mapped = maps_ ? MappedReach(pid, file, MonotonicMs()) : -1;
  return std::max(by_descriptor, mapped);
}

void ProcOpenFileOffsets::Forget() {
  sender_ = 0;
  maps_ = false;
  counted_ms_ = -1;
  share_ = 1.0;
  queue_.clear();
  next_ = 0;
  looked_at_.clear();
}

int64_t ProcOpenFileOffsets::OffsetIn(pid_t root, const FileIdentity& file) {
  // The sender, once found, is all that is read, while it has the file.
  if (sender_ > 0) {
    const int64_t reach = Reach(sender_, file);
    if (reach >= 0) return reach;
    Forget();
  }
  if (root != root_) {
    Forget();
    root_ = root;
  }
  // The search walks the tree below `root` breadth first (a driver's sender
  // is a few levels down), a few processes a call, so that a driver with
  // thousands of descendants costs no more each second than one with three.
  if (next_ >= queue_.size()) {
    queue_.assign(1, root);
    next_ = 0;
    looked_at_.clear();
  }
  for (int looked = 0; looked < kLookPerCall && next_ < queue_.size(); ++looked) {
    const pid_t pid = queue_[next_++];
    if (!looked_at_.insert(pid).second) continue;
    if (HasFile(pid, file)) {
      sender_ = pid;
      maps_ = Maps(pid, file);
      queue_.clear();
      next_ = 0;
      return Reach(pid, file);
    }
    // However many children a process has: the sender may be the last.
    std::vector<pid_t> children(64);
    int count = 0;
    while ((count = ChildrenOf(pid, children.data(), static_cast<int>(children.size()))) ==
               static_cast<int>(children.size()) &&
           children.size() < (1u << 20)) {
      children.resize(children.size() * 4);
    }
    queue_.insert(queue_.end(), children.begin(), children.begin() + std::max(count, 0));
  }
  return -1;
}

}  // namespace gatepass::platform
