#include "src/platform/open_file_offset.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "src/platform/files.h"
#include "src/platform/process_table.h"

namespace gatepass::platform {

namespace {

// `root` and every process below it, parents before their children.
std::vector<pid_t> SelfAndDescendants(pid_t root) {
  std::vector<ProcessEntry> all;
  ForEachProcess([&](const ProcessEntry& p) {
    if (p.state != 'Z') all.push_back(p);
    return false;
  });
  std::vector<pid_t> found = {root};
  for (size_t i = 0; i < found.size(); ++i) {
    for (const ProcessEntry& p : all) {
      if (p.parent == found[i] && p.pid != root) found.push_back(p.pid);
    }
  }
  return found;
}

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

// How far `pid` has read `file` through its mappings of it: the mapping's
// start in the file and its resident bytes (a sender that reads its mapping
// from the start has touched that much); -1 for none.
int64_t MappingsReach(pid_t pid, const FileIdentity& file) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/smaps", static_cast<int>(pid));
  FILE* smaps = std::fopen(path, "re");
  if (smaps == nullptr) return -1;
  int64_t best = -1;
  bool in_file = false;  // the lines below belong to a mapping of the file
  unsigned long long file_offset = 0;
  char line[512];
  while (std::fgets(line, sizeof line, smaps) != nullptr) {
    unsigned long long start = 0, end = 0, offset = 0, inode = 0;
    unsigned int major = 0, minor = 0;
    char perms[8];
    // A mapping's first line: start-end perms offset major:minor inode [path].
    if (std::sscanf(line, "%llx-%llx %7s %llx %x:%x %llu", &start, &end, perms, &offset, &major,
                    &minor, &inode) == 7) {
      in_file = inode == file.inode && makedev(major, minor) == file.device;
      file_offset = offset;
      continue;
    }
    unsigned long long kilobytes = 0;
    if (in_file && std::sscanf(line, "Rss: %llu kB", &kilobytes) == 1) {
      best = std::max(best, static_cast<int64_t>(file_offset + kilobytes * 1024));
    }
  }
  std::fclose(smaps);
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

// How far `pid` has read `file`, either way. A mapping's resident pages can
// run far ahead of what was touched (a file the page cache holds in large
// folios comes in 2 MB at a time), but a sender sends what it read: no more
// of the mapping counts than it has written, framing and all.
int64_t Reach(pid_t pid, const FileIdentity& file) {
  int64_t mapped = MappingsReach(pid, file);
  if (mapped > 0) {
    const int64_t written = BytesWritten(pid);
    if (written >= 0) mapped = std::min(mapped, written);
  }
  return std::max(DescriptorsReach(pid, file), mapped);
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

int64_t ProcOpenFileOffsets::OffsetIn(pid_t root, const FileIdentity& file) {
  // The sender found last time, while it still has the file.
  if (last_pid_ > 0) {
    const int64_t reach = Reach(last_pid_, file);
    if (reach >= 0) return reach;
    last_pid_ = 0;
  }
  int64_t best = -1;
  for (pid_t pid : SelfAndDescendants(root)) {
    const int64_t reach = Reach(pid, file);
    if (reach > best) {
      best = reach;
      last_pid_ = pid;
    }
  }
  return best;
}

}  // namespace gatepass::platform
