#include "src/platform/process_table.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace gatepass::platform {

void ForEachProcess(const std::function<bool(const ProcessEntry&)>& look) {
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return;
  while (dirent* entry = readdir(proc)) {
    char* end = nullptr;
    const long id = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0') continue;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%ld/stat", id);
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    char stat[512];
    const ssize_t got = read(fd, stat, sizeof stat - 1);
    close(fd);
    if (got <= 0) continue;
    stat[got] = '\0';
    // pid (comm) state ppid pgrp ...; the name may hold blanks and parens.
    const char* after_name = std::strrchr(stat, ')');
    if (after_name == nullptr) continue;
    char state = 0;
    long parent = 0;
    long group = 0;
    if (std::sscanf(after_name + 1, " %c %ld %ld", &state, &parent, &group) != 3) continue;
    if (look(ProcessEntry{static_cast<pid_t>(id), state, static_cast<pid_t>(parent),
                          static_cast<pid_t>(group)})) {
      break;
    }
  }
  closedir(proc);
}

namespace {

// What follows builds paths and reads numbers by hand: in a forked child of a
// process with threads, snprintf and opendir may take locks another thread
// held at the fork.
char* PutNumber(char* at, long value) {
  char digits[24];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  while (n > 0) *at++ = digits[--n];
  *at = '\0';
  return at;
}

char* PutText(char* at, const char* text) {
  while (*text != '\0') *at++ = *text++;
  *at = '\0';
  return at;
}

// A directory's entries that are numbers (pids, thread ids), in turn.
template <class Look>
bool ForEachNumberedEntry(const char* directory, Look look) {
  const int fd = open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  alignas(8) char buffer[8192];
  for (;;) {
    const long got = syscall(SYS_getdents64, fd, buffer, sizeof buffer);
    if (got <= 0) break;
    for (long at = 0; at < got;) {
      struct Entry {
        uint64_t inode;
        int64_t offset;
        unsigned short length;
        unsigned char type;
        char name[1];
      };
      const auto* entry = reinterpret_cast<const Entry*>(buffer + at);
      at += entry->length;
      long value = 0;
      const char* c = entry->name;
      if (*c < '0' || *c > '9') continue;
      for (; *c >= '0' && *c <= '9'; ++c) value = value * 10 + (*c - '0');
      if (*c == '\0') look(value);
    }
  }
  close(fd);
  return true;
}

// Appends the numbers of a file of blank-separated numbers (a children list).
bool ReadNumbers(const char* path, pid_t* out, int max, int& count) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[4096];
  long value = -1;
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    for (ssize_t i = 0; i < got; ++i) {
      const char c = buffer[i];
      if (c >= '0' && c <= '9') {
        value = (value < 0 ? 0 : value * 10) + (c - '0');
      } else if (value >= 0) {
        if (count < max) out[count++] = static_cast<pid_t>(value);
        value = -1;
      }
    }
  }
  if (value >= 0 && count < max) out[count++] = static_cast<pid_t>(value);
  close(fd);
  return true;
}

// The parent in /proc/PID/stat, -1 when it cannot be read.
long ParentOf(long pid) {
  char path[64];
  PutText(PutNumber(PutText(path, "/proc/"), pid), "/stat");
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char stat[512];
  const ssize_t got = read(fd, stat, sizeof stat - 1);
  close(fd);
  if (got <= 0) return -1;
  // pid (comm) state ppid ...: the name may hold blanks and parens.
  ssize_t at = got - 1;
  while (at >= 0 && stat[at] != ')') --at;
  at += 4;  // ") S "
  if (at >= got) return -1;
  long parent = 0;
  for (; at < got && stat[at] >= '0' && stat[at] <= '9'; ++at)
    parent = parent * 10 + (stat[at] - '0');
  return parent;
}

}  // namespace

int ChildrenOf(pid_t pid, pid_t* out, int max) {
  char tasks[64];
  PutText(PutNumber(PutText(tasks, "/proc/"), pid), "/task");
  int count = 0;
  bool listed = true;
  const bool found = ForEachNumberedEntry(tasks, [&](long tid) {
    char path[96];
    PutText(PutNumber(PutText(PutNumber(PutText(path, "/proc/"), pid), "/task/"), tid),
            "/children");
    if (!ReadNumbers(path, out, max, count)) listed = false;
  });
  if (found && listed) return count;
  // No children lists: every process is looked at.
  count = 0;
  if (!ForEachNumberedEntry("/proc", [&](long other) {
        if (ParentOf(other) == pid && count < max) out[count++] = static_cast<pid_t>(other);
      })) {
    return -1;
  }
  return count;
}

}  // namespace gatepass::platform
