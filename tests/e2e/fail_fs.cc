// A file layer that fails on request, preloaded into the door by the
// failure-injection tests. It counts the calls the door makes on files inside
// one directory (the node's) and fails one of them with a chosen errno.
//
//   GATEPASS_FAIL_DIR    the node's directory, absolute; a relative path counts
//                        as inside it (the door runs there)
//   GATEPASS_FAIL_LOG    every counted call, one line each of tab-separated
//                        number, function and path (and for a write, the
//                        first bytes written)
//   GATEPASS_FAIL_AFTER  counting starts after the first write of this text (the
//                        activity log's success line); unset: from the start
//   GATEPASS_FAIL_AT     the number of the counted call to fail (none when 0)
//   GATEPASS_FAIL_ERRNO  its errno (EIO when unset)
//   GATEPASS_SLOW_MS     each read and fsync of a file inside the directory
//                        first sleeps up to this long, a random time, as a
//                        busy disk would: it widens and staggers the moments
//                        in which doors of several nodes meet, failing nothing
//
// The failed call does nothing, except close(), which closes and then reports
// the failure, as a file system that loses data at close does.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

constexpr int kMaxFds = 4096;
constexpr int kMaxDirs = 64;

struct Shim {
  bool ready = false;
  char dir[4096] = {};
  size_t dir_length = 0;
  long fail_at = 0;
  int fail_errno = EIO;
  int slow_read_ms = 0;  // GATEPASS_SLOW_MS
  int log_fd = -1;
  long count = 0;
  char after[128] = {};
  bool armed = true;
  char* fd_paths[kMaxFds] = {};
  struct {
    DIR* dir;
    char* path;
    bool read;  // a listing is counted at its first readdir, which reads it in
  } dirs[kMaxDirs] = {};
};

Shim g;
std::recursive_mutex g_lock;
thread_local int t_depth = 0;  // calls made by the shim itself are not counted

template <class F>
F Real(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

void Init() {
  if (g.ready) return;
  g.ready = true;
  const char* dir = getenv("GATEPASS_FAIL_DIR");
  if (dir != nullptr) {
    std::snprintf(g.dir, sizeof g.dir, "%s", dir);
    g.dir_length = std::strlen(g.dir);
    while (g.dir_length > 1 && g.dir[g.dir_length - 1] == '/') g.dir[--g.dir_length] = '\0';
  }
  if (const char* at = getenv("GATEPASS_FAIL_AT")) g.fail_at = std::atol(at);
  if (const char* after = getenv("GATEPASS_FAIL_AFTER")) {
    std::snprintf(g.after, sizeof g.after, "%s", after);
    g.armed = g.after[0] == '\0';
  }
  if (const char* err = getenv("GATEPASS_FAIL_ERRNO")) g.fail_errno = std::atoi(err);
  if (const char* slow = getenv("GATEPASS_SLOW_MS")) g.slow_read_ms = std::atoi(slow);
  if (const char* log = getenv("GATEPASS_FAIL_LOG")) {
    g.log_fd = static_cast<int>(
        syscall(SYS_openat, AT_FDCWD, log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
  }
}

bool Inside(const char* path) {
  if (g.dir_length == 0 || path == nullptr) return false;
  if (path[0] != '/') return true;
  return std::strncmp(path, g.dir, g.dir_length) == 0 &&
         (path[g.dir_length] == '/' || path[g.dir_length] == '\0');
}

const char* FdPath(int fd) { return fd >= 0 && fd < kMaxFds ? g.fd_paths[fd] : nullptr; }

void TrackFd(int fd, const char* path) {
  if (fd < 0 || fd >= kMaxFds) return;
  std::free(g.fd_paths[fd]);
  g.fd_paths[fd] = path != nullptr ? strdup(path) : nullptr;
}

// Counts a call on `path`; true when this is the one to fail (errno is set).
bool Count(const char* function, const char* path, const void* data = nullptr, size_t size = 0) {
  if (t_depth > 0 || path == nullptr) return false;
  if (!g.armed) {
    if (data != nullptr && memmem(data, size, g.after, std::strlen(g.after)) != nullptr) {
      g.armed = true;
    }
    return false;
  }
  ++t_depth;
  const long number = ++g.count;
  if (g.log_fd >= 0) {
    char line[512];
    int n = std::snprintf(line, sizeof line, "%ld\t%s\t%s", number, function, path);
    if (data != nullptr && n > 0 && n < static_cast<int>(sizeof line) - 64) {
      line[n++] = '\t';
      const char* bytes = static_cast<const char*>(data);
      for (size_t i = 0; i < size && i < 48; ++i) {
        const char c = bytes[i];
        line[n++] = (c >= 32 && c < 127) ? c : '.';
      }
    }
    if (n > 0 && n < static_cast<int>(sizeof line) - 1) {
      line[n++] = '\n';
      syscall(SYS_write, g.log_fd, line, static_cast<size_t>(n));
    }
  }
  --t_depth;
  if (number == g.fail_at) {
    errno = g.fail_errno;
    return true;
  }
  return false;
}

bool CountPath(const char* function, const char* path) {
  return Inside(path) && Count(function, path);
}

bool CountFd(const char* function, int fd, const void* data = nullptr, size_t size = 0) {
  return Count(function, FdPath(fd), data, size);
}

bool CountAt(const char* function, int dirfd, const char* path) {
  if (path != nullptr && path[0] != '/' && dirfd != AT_FDCWD) {
    return FdPath(dirfd) != nullptr && Count(function, path);
  }
  return CountPath(function, path);
}

// The busy disk's pause before a read or fsync of one of the node's files.
void Dawdle(int fd) {
  if (g.slow_read_ms <= 0 || t_depth > 0 || FdPath(fd) == nullptr) return;
  static unsigned seed = static_cast<unsigned>(getpid());
  usleep(static_cast<useconds_t>(rand_r(&seed) % (g.slow_read_ms * 1000)));
}

int OpenCommon(const char* function, int dirfd, const char* path, int flags, mode_t mode) {
  using OpenAt = int (*)(int, const char*, int, ...);
  static OpenAt real = Real<OpenAt>("openat");
  std::lock_guard<std::recursive_mutex> hold(g_lock);
  Init();
  const bool counted = dirfd == AT_FDCWD ? Inside(path) : FdPath(dirfd) != nullptr;
  // A file opened without a name shows as the temporary it is.
  char unnamed[4200];
  const char* name = path;
  if ((flags & O_TMPFILE) == O_TMPFILE) {
    std::snprintf(unnamed, sizeof unnamed, "%s/(unnamed temporary)", path);
    name = unnamed;
  }
  if (counted && Count(function, name)) return -1;
  const int fd = real(dirfd, path, flags, mode);
  if (fd >= 0 && t_depth == 0) TrackFd(fd, counted ? name : nullptr);
  return fd;
}

mode_t ModeArgument(int flags, va_list args) {
  return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(args, mode_t) : 0;
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeArgument(flags, args);
  va_end(args);
  return OpenCommon("open", AT_FDCWD, path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeArgument(flags, args);
  va_end(args);
  return OpenCommon("open", AT_FDCWD, path, flags, mode);
}

int openat(int dirfd, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeArgument(flags, args);
  va_end(args);
  return OpenCommon("open", dirfd, path, flags, mode);
}

int openat64(int dirfd, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeArgument(flags, args);
  va_end(args);
  return OpenCommon("open", dirfd, path, flags, mode);
}

#define GATEPASS_PATH_CALL(ret, name, params, args, path_expr) \
  ret name params {                                            \
    using Fn = ret(*) params;                                  \
    static Fn real = Real<Fn>(#name);                          \
    std::lock_guard<std::recursive_mutex> hold(g_lock);        \
    Init();                                                    \
    if (path_expr) return static_cast<ret>(-1);                \
    return real args;                                          \
  }

GATEPASS_PATH_CALL(int, stat, (const char* p, struct stat* s), (p, s), CountPath("stat", p))
GATEPASS_PATH_CALL(int, stat64, (const char* p, struct stat64* s), (p, s), CountPath("stat", p))
GATEPASS_PATH_CALL(int, lstat, (const char* p, struct stat* s), (p, s), CountPath("lstat", p))
GATEPASS_PATH_CALL(int, lstat64, (const char* p, struct stat64* s), (p, s), CountPath("lstat", p))
GATEPASS_PATH_CALL(int, fstat, (int fd, struct stat* s), (fd, s), CountFd("fstat", fd))
GATEPASS_PATH_CALL(int, fstat64, (int fd, struct stat64* s), (fd, s), CountFd("fstat", fd))
GATEPASS_PATH_CALL(int, fstatat, (int d, const char* p, struct stat* s, int f), (d, p, s, f),
                   CountAt("stat", d, p))
GATEPASS_PATH_CALL(int, fstatat64, (int d, const char* p, struct stat64* s, int f), (d, p, s, f),
                   CountAt("stat", d, p))
GATEPASS_PATH_CALL(int, unlink, (const char* p), (p), CountPath("unlink", p))
GATEPASS_PATH_CALL(int, unlinkat, (int d, const char* p, int f), (d, p, f), CountAt("unlink", d, p))
GATEPASS_PATH_CALL(int, rename, (const char* a, const char* b), (a, b), CountPath("rename", b))
GATEPASS_PATH_CALL(int, renameat, (int da, const char* a, int db, const char* b), (da, a, db, b),
                   CountAt("rename", db, b))
GATEPASS_PATH_CALL(int, linkat, (int da, const char* a, int db, const char* b, int f),
                   (da, a, db, b, f), CountAt("link", db, b))
GATEPASS_PATH_CALL(int, mkdir, (const char* p, mode_t m), (p, m), CountPath("mkdir", p))
ssize_t read(int fd, void* buffer, size_t count) {
  using Fn = ssize_t (*)(int, void*, size_t);
  static Fn real = Real<Fn>("read");
  {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    Init();
    if (CountFd("read", fd)) return -1;
  }
  Dawdle(fd);
  return real(fd, buffer, count);
}

int fsync(int fd) {
  using Fn = int (*)(int);
  static Fn real = Real<Fn>("fsync");
  {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    Init();
    if (CountFd("fsync", fd)) return -1;
  }
  Dawdle(fd);
  return real(fd);
}
GATEPASS_PATH_CALL(ssize_t, pread, (int fd, void* b, size_t n, off_t o), (fd, b, n, o),
                   CountFd("pread", fd))
GATEPASS_PATH_CALL(ssize_t, pread64, (int fd, void* b, size_t n, off_t o), (fd, b, n, o),
                   CountFd("pread", fd))
GATEPASS_PATH_CALL(ssize_t, write, (int fd, const void* b, size_t n), (fd, b, n),
                   CountFd("write", fd, b, n))
GATEPASS_PATH_CALL(ssize_t, pwrite, (int fd, const void* b, size_t n, off_t o), (fd, b, n, o),
                   CountFd("pwrite", fd, b, n))
GATEPASS_PATH_CALL(ssize_t, pwrite64, (int fd, const void* b, size_t n, off_t o), (fd, b, n, o),
                   CountFd("pwrite", fd, b, n))
GATEPASS_PATH_CALL(int, fdatasync, (int fd), (fd), CountFd("fdatasync", fd))
GATEPASS_PATH_CALL(int, ftruncate, (int fd, off_t l), (fd, l), CountFd("ftruncate", fd))
GATEPASS_PATH_CALL(int, ftruncate64, (int fd, off_t l), (fd, l), CountFd("ftruncate", fd))
GATEPASS_PATH_CALL(off_t, lseek, (int fd, off_t o, int w), (fd, o, w), CountFd("lseek", fd))
GATEPASS_PATH_CALL(off_t, lseek64, (int fd, off_t o, int w), (fd, o, w), CountFd("lseek", fd))
GATEPASS_PATH_CALL(int, fchmod, (int fd, mode_t m), (fd, m), CountFd("fchmod", fd))
GATEPASS_PATH_CALL(int, fchown, (int fd, uid_t u, gid_t g), (fd, u, g), CountFd("fchown", fd))

int fcntl(int fd, int command, ...) {
  using Fn = int (*)(int, int, ...);
  static Fn real = Real<Fn>("fcntl");
  va_list args;
  va_start(args, command);
  void* argument = va_arg(args, void*);
  va_end(args);
  std::lock_guard<std::recursive_mutex> hold(g_lock);
  Init();
  // Only the record locks are file-system calls worth failing here.
  const bool lock = command == F_SETLK || command == F_SETLKW || command == F_GETLK ||
                    command == F_OFD_SETLK || command == F_OFD_SETLKW || command == F_OFD_GETLK;
  if (lock && CountFd("fcntl-lock", fd)) return -1;
  return real(fd, command, argument);
}

int fcntl64(int fd, int command, ...) {
  va_list args;
  va_start(args, command);
  void* argument = va_arg(args, void*);
  va_end(args);
  return fcntl(fd, command, argument);
}

int close(int fd) {
  using Fn = int (*)(int);
  static Fn real = Real<Fn>("close");
  std::lock_guard<std::recursive_mutex> hold(g_lock);
  Init();
  const bool fail = CountFd("close", fd);
  const int saved = errno;
  TrackFd(fd, nullptr);
  const int result = real(fd);
  if (fail) {
    errno = saved;
    return -1;
  }
  return result;
}

DIR* opendir(const char* path) {
  using Fn = DIR* (*)(const char*);
  static Fn real = Real<Fn>("opendir");
  std::lock_guard<std::recursive_mutex> hold(g_lock);
  Init();
  const bool counted = Inside(path);
  if (counted && Count("opendir", path)) return nullptr;
  ++t_depth;  // its own open is part of this call
  DIR* d = real(path);
  --t_depth;
  if (d != nullptr && counted) {
    for (auto& slot : g.dirs) {
      if (slot.dir == nullptr) {
        slot.dir = d;
        slot.path = strdup(path);
        slot.read = false;
        break;
      }
    }
  }
  return d;
}

// The path of a listing not read yet; null once read, or for one not counted.
static const char* FirstRead(DIR* d) {
  for (auto& slot : g.dirs) {
    if (slot.dir == d && !slot.read) {
      slot.read = true;
      return slot.path;
    }
  }
  return nullptr;
}

struct dirent* readdir(DIR* d) {
  using Fn = struct dirent* (*)(DIR*);
  static Fn real = Real<Fn>("readdir");
  std::lock_guard<std::recursive_mutex> hold(g_lock);
  Init();
  if (Count("readdir", FirstRead(d))) return nullptr;
  return real(d);
}

struct dirent64* readdir64(DIR* d) {
  using Fn = struct dirent64* (*)(DIR*);
  static Fn real = Real<Fn>("readdir64");
  std::lock_guard<std::recursive_mutex> hold(g_lock);
  Init();
  if (Count("readdir", FirstRead(d))) return nullptr;
  return real(d);
}

int closedir(DIR* d) {
  using Fn = int (*)(DIR*);
  static Fn real = Real<Fn>("closedir");
  std::lock_guard<std::recursive_mutex> hold(g_lock);
  for (auto& slot : g.dirs) {
    if (slot.dir == d) {
      std::free(slot.path);
      slot.dir = nullptr;
      slot.path = nullptr;
    }
  }
  ++t_depth;
  const int result = real(d);
  --t_depth;
  return result;
}

}  // extern "C"
