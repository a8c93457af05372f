#include "src/platform/locked_append.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "src/platform/errors.h"
#include "src/platform/files.h"

namespace gatepass::platform {

namespace {

std::string ErrnoText(const char* what, int err) {
  return std::string(what) + ": " + std::strerror(err);
}

// Closes the descriptor whichever way the append ends.
struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) close(fd);
  }
};

}  // namespace

std::string AppendLineLocked(const std::string& path, std::string_view line, int wait_ms) {
  Descriptor file;
  do {
    file.fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0640);
  } while (file.fd < 0 && errno == EINTR);
  if (file.fd < 0) return ErrnoText("cannot be opened", errno);
  struct stat st {};
  if (fstat(file.fd, &st) != 0) return ErrnoText("cannot be examined", errno);
  if (!S_ISREG(st.st_mode)) return "is not a regular file";

  // The lock is the one the door takes on every file the nodes share (an
  // open file description's lock, which NFS and SMB carry to other machines).
  FileLock lock;
  const Status locked = lock.Acquire(path, wait_ms);
  if (!locked.ok()) {
    return locked.error == kErrPermissionDenied ? "stayed locked by another door"
                                                : "cannot be locked";
  }
  const int err = AppendDurably(file.fd, line);
  return err == 0 ? std::string() : ErrnoText("cannot be written", err);
}

}  // namespace gatepass::platform
