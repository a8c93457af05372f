#include "src/platform/process_table.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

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

}  // namespace gatepass::platform
