#include "src/platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "src/platform/clock.h"
#include "src/platform/last_failure.h"
#include "src/platform/process.h"

namespace gatepass::platform {

namespace {

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// A look that found nothing: no such entry, or a component on the way that is
// not a directory. Any other failure (an I/O error, a loop of links) is not
// absence, and is never taken for it.
bool Absent(int err) { return err == ENOENT || err == ENOTDIR; }

// 1 when `path` names an entry, 0 when there is none, -1 with errno set when
// the look itself failed.
int EntryExists(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0) return 1;
  return Absent(errno) ? 0 : -1;
}

// The entry of `dir` that equals `name` without regard to case; the first in
// sorted order when several do (FILE.TXT before file.txt). Empty when none;
// false with errno set when the directory could not be listed whole.
bool FindCaseVariant(const std::string& dir, std::string_view name, std::string& variant) {
  variant.clear();
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return Absent(errno);
  std::vector<std::string> matches;
  for (;;) {
    errno = 0;
    dirent* entry = readdir(d);
    if (entry == nullptr) break;
    if (SameIgnoringCase(entry->d_name, name)) matches.emplace_back(entry->d_name);
  }
  const int err = errno;
  closedir(d);
  if (err != 0) {
    errno = err;
    return false;
  }
  if (!matches.empty()) variant = *std::min_element(matches.begin(), matches.end());
  return true;
}

std::string JoinPath(const std::string& dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  if (dir.back() == '/') return dir + std::string(name);
  return dir + "/" + std::string(name);
}

// The drive letter's mapping: "C:\BBS" with GATEPASS_DRIVE_C=/srv/bbs gives
// "/srv/bbs/BBS"; without the variable the drive is dropped and "\BBS" stays.
std::string MapDrive(std::string_view path) {
  if (path.size() < 2 || path[1] != ':' || !std::isalpha(static_cast<unsigned char>(path[0]))) {
    return std::string(path);
  }
  char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(path[0])));
  std::string root = GetEnv(std::string("GATEPASS_DRIVE_") + letter);
  std::string_view rest = path.substr(2);
  if (root.empty()) return std::string(rest);
  // "C:FILE" (the drive's current directory) is taken as the drive's root.
  return root + "/" + std::string(rest);
}

// A directory named where a file is expected is DOS's "Path/File access
// error", not a device fault.
int16_t LastError() {
  return errno == EISDIR ? static_cast<int16_t>(kErrPathFileAccess) : ErrorFromErrno(errno);
}

// The same for a failed open of `path`: a missing file in a directory that is
// not there either is "Path not found", as DOS told the two apart.
int16_t OpenError(std::string_view path) {
  int saved = errno;
  if (saved == ENOENT) {
    std::string resolved = ResolvePath(path).value;
    size_t slash = resolved.find_last_of('/');
    if (slash != std::string::npos && slash > 0) {
      struct stat parent;
      if (stat(resolved.substr(0, slash).c_str(), &parent) != 0 || !S_ISDIR(parent.st_mode)) {
        return kErrPathNotFound;
      }
    }
  }
  errno = saved;
  return LastError();
}

// -1 with errno set when the path could not be resolved or opened.
int OpenResolved(std::string_view path, int flags, mode_t mode = 0) {
  Result<std::string> resolved_path = ResolvePath(path);
  if (!resolved_path.ok()) return -1;
  const std::string& resolved = resolved_path.value;
  int fd;
  do {
    fd = open(resolved.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

Status WriteAll(int fd, std::string_view data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Status{LastError()};
    }
    if (n == 0) return Status{kErrDiskFull};
    done += static_cast<size_t>(n);
  }
  return Status{};
}

Status CloseChecked(int fd) {
  // A close that fails (EINTR aside) may mean data did not reach the disk.
  if (close(fd) != 0 && errno != EINTR) return Status{LastError()};
  return Status{};
}

std::string BaseNameOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The name of a temporary beside the file `base`: ".", the name, ".gp", the
// door's process id, "-" and a counter. Only the door makes names of this
// shape, so a stale one is told apart from anything the sysop keeps there.
std::string TemporaryName(const std::string& dir, const std::string& base) {
  static std::atomic<unsigned> counter{0};
  return JoinPath(dir,
                  "." + base + ".gp" + std::to_string(getpid()) + "-" + std::to_string(counter++));
}

// The process id in a name of the temporaries' shape, or 0 for any other name.
pid_t TemporaryOwner(std::string_view name) {
  if (name.size() < 2 || name[0] != '.') return 0;
  const size_t gp = name.rfind(".gp");
  if (gp == std::string_view::npos || gp < 2) return 0;
  const size_t dash = name.find('-', gp + 3);
  if (dash == std::string_view::npos) return 0;
  const std::string_view pid_digits = name.substr(gp + 3, dash - gp - 3);
  const std::string_view count_digits = name.substr(dash + 1);
  auto all_digits = [](std::string_view digits) {
    return !digits.empty() && digits.size() <= 10 &&
           std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (!all_digits(pid_digits) || !all_digits(count_digits)) return 0;
  const long long pid = std::stoll(std::string(pid_digits));
  return pid > 0 && pid <= INT_MAX ? static_cast<pid_t>(pid) : 0;
}

bool ProcessRunning(pid_t pid) { return kill(pid, 0) == 0 || errno == EPERM; }

// The new contents, flushed, with the mode and owner of the file they replace.
Status FillTemporary(int fd, std::string_view data, const struct stat* old) {
  Status status = WriteAll(fd, data);
  if (status.ok() && old != nullptr) {
    // Keep what the sysop set on the old file: its mode and, where allowed,
    // its owner (a door run as root must not take a BBS file from its user).
    fchmod(fd, old->st_mode & 07777);
    if (old->st_uid != geteuid() || old->st_gid != getegid()) {
      [[maybe_unused]] int ignored = fchown(fd, old->st_uid, old->st_gid);
    }
  }
  if (status.ok() && fsync(fd) != 0) status = Status{LastError()};
  return status;
}

// Puts `data` into a temporary file in `dir` and names it (`temp`), ready to
// be renamed over the target. The file is written without a name (O_TMPFILE)
// and linked only once it is whole, so a kill while it is written leaves
// nothing behind; a file system without unnamed files, or a system without
// /proc to link one through, gets a named temporary from the start, which
// RemoveStaleTemporariesBeside clears after a kill.
Status WriteTemporary(std::string_view path, const std::string& dir, const std::string& base,
                      std::string_view data, const struct stat* old, std::string& temp) {
  int fd = open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd >= 0) {
    Status status = FillTemporary(fd, data, old);
    if (!status.ok()) {
      close(fd);  // it never had a name: nothing is left
      return status;
    }
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
      temp = TemporaryName(dir, base);
      if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        status = CloseChecked(fd);
        if (!status.ok()) unlink(temp.c_str());
        return status;
      }
      if (errno != EEXIST) break;
    }
    close(fd);
  }

  fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = TemporaryName(dir, base);
    fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST && errno != EINTR) break;
  }
  if (fd < 0) return Status{OpenError(path)};
  Status status = FillTemporary(fd, data, old);
  Status closed = CloseChecked(fd);
  if (status.ok()) status = closed;
  if (!status.ok()) unlink(temp.c_str());
  return status;
}

}  // namespace

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

namespace {

// The resolution itself; false with errno set when a look on the way failed
// for a reason other than absence.
bool Resolve(std::string_view dos_path, std::string& resolved) {
  std::string path(dos_path);
  std::replace(path.begin(), path.end(), '\\', '/');
  path = MapDrive(path);
  resolved.clear();
  if (path.empty()) return true;

  resolved = path.front() == '/' ? "/" : "";
  size_t pos = 0;
  bool matching = true;
  while (pos <= path.size()) {
    size_t end = path.find('/', pos);
    if (end == std::string::npos) end = path.size();
    std::string_view component(path.data() + pos, end - pos);
    pos = end + 1;
    if (component.empty()) continue;
    if (matching && component != "." && component != "..") {
      std::string exact = JoinPath(resolved, component);
      const int exists = EntryExists(exact);
      if (exists < 0) return false;
      if (exists == 0) {
        // A directory that cannot be listed is not one without the name: a
        // file created now could land beside the one that was not seen.
        std::string variant;
        if (!FindCaseVariant(resolved, component, variant)) return false;
        if (!variant.empty()) {
          resolved = JoinPath(resolved, variant);
          continue;
        }
        // Nothing matches: the rest is kept as given, so a file created here
        // gets the name as written and an open reports it missing.
        matching = false;
      }
    }
    resolved = JoinPath(resolved, component);
  }
  if (path.back() == '/' && resolved.back() != '/') resolved.push_back('/');
  return true;
}

}  // namespace

Result<std::string> ResolvePath(std::string_view dos_path) {
  std::string resolved;
  if (!Resolve(dos_path, resolved)) return Result<std::string>::Fail(LastError());
  return Result<std::string>::Ok(std::move(resolved));
}

// DOS copied the name into an 80-byte buffer and tested only its first 79
// characters; Linux paths are longer, so the whole path is tested here.
static Result<int16_t> FileExistsUnnoted(std::string_view name) {
  if (name.empty()) return Result<int16_t>::Ok(0);
  // Non-blocking so that a FIFO or a device never holds the door up.
  int fd = OpenResolved(name, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    // A socket or a device without its driver answers with ENXIO or ENODEV:
    // something is there, but no file.
    if (Absent(errno) || errno == ENXIO || errno == ENODEV) return Result<int16_t>::Ok(0);
    return Result<int16_t>::Fail(LastError());
  }
  // Only a regular file counts: reading a FIFO or a device would hold the
  // node up, or never end.
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    const int16_t error = LastError();
    close(fd);
    return Result<int16_t>::Fail(error);
  }
  close(fd);
  return Result<int16_t>::Ok(S_ISREG(st.st_mode) ? -1 : 0);
}

// Opens a regular file for reading. Non-blocking, so that a FIFO named where
// a file belongs is refused at once rather than waited on.
static int16_t OpenForReading(std::string_view path, int& fd, int64_t* size = nullptr) {
  fd = OpenResolved(path, O_RDONLY | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return OpenError(path);
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    const int16_t error = LastError();
    close(fd);
    fd = -1;
    return error;
  }
  if (!S_ISREG(st.st_mode)) {
    // A directory, FIFO or device named where a file belongs.
    close(fd);
    fd = -1;
    return kErrPathFileAccess;
  }
  if (size != nullptr) *size = static_cast<int64_t>(st.st_size);
  return kErrNone;
}

// One open and read of the whole file. `vanished` is set when a read found
// the open file gone (ENOENT or ESTALE): on a network file system a client
// may open the file a name had a moment before, which another rename has
// since replaced.
static Result<std::string> ReadWholeFile(std::string_view path, bool& vanished) {
  vanished = false;
  int fd = -1;
  if (int16_t error = OpenForReading(path, fd); error != kErrNone) {
    return Result<std::string>::Fail(error);
  }
  std::string data;
  char chunk[65536];
  for (;;) {
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      vanished = errno == ENOENT || errno == ESTALE;
      int16_t error = LastError();
      close(fd);
      return Result<std::string>::Fail(error);
    }
    if (n == 0) break;
    data.append(chunk, static_cast<size_t>(n));
  }
  close(fd);
  return Result<std::string>::Ok(std::move(data));
}

static Result<std::string> ReadFileUnnoted(std::string_view path) {
  // A file that vanished under its descriptor is read again from its name,
  // which by then names the file that replaced it.
  constexpr int kAttempts = 8;
  bool vanished = false;
  Result<std::string> read = ReadWholeFile(path, vanished);
  for (int attempt = 1, pause_ms = 20; vanished && attempt < kAttempts; ++attempt) {
    poll(nullptr, 0, pause_ms);
    pause_ms *= 2;
    read = ReadWholeFile(path, vanished);
  }
  return read;
}

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    // The CR of a CR LF end (and a stray CR left at the end of the file) is
    // not part of the value; a CR inside a line is data and stays.
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    pos = next;
  }
  return lines;
}

Result<std::vector<std::string>> ReadLines(std::string_view path) {
  Result<std::string> text = ReadFile(path);
  if (!text.ok()) return Result<std::vector<std::string>>::Fail(text.error);
  // A DOS text file ends at its first Ctrl-Z: editors and BBSes wrote one at
  // the end, and ANSI screens keep their SAUCE record behind it.
  std::string_view lines = text.value;
  lines = lines.substr(0, lines.find('\x1a'));
  return Result<std::vector<std::string>>::Ok(SplitLines(lines));
}

static Result<int64_t> FileLengthUnnoted(std::string_view path) {
  Result<std::string> resolved = ResolvePath(path);
  if (!resolved.ok()) return Result<int64_t>::Fail(resolved.error);
  struct stat st {};
  if (stat(resolved.value.c_str(), &st) != 0) return Result<int64_t>::Fail(LastError());
  return Result<int64_t>::Ok(static_cast<int64_t>(st.st_size));
}

static Result<std::string> ReadAtUnnoted(std::string_view path, int64_t offset, size_t count) {
  if (offset < 0) return Result<std::string>::Fail(kErrBadRecordNumber);
  int fd = OpenResolved(path, O_RDONLY | O_NOCTTY);
  if (fd < 0) return Result<std::string>::Fail(OpenError(path));
  std::string data(count, '\0');
  size_t done = 0;
  while (done < count) {
    ssize_t n = pread(fd, data.data() + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      int16_t error = LastError();
      close(fd);
      return Result<std::string>::Fail(error);
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  close(fd);
  if (done < count) return Result<std::string>::Fail(kErrInputPastEnd);
  return Result<std::string>::Ok(std::move(data));
}

static Status WriteFileAtomicUnnoted(std::string_view path, std::string_view data) {
  Result<std::string> resolved = ResolvePath(path);
  if (!resolved.ok()) return Status{resolved.error};
  std::string target = resolved.value;
  if (target.empty()) return Status{kErrFileNotFound};
  // Through a symbolic link the file it points at is replaced, not the link.
  struct stat link_st {};
  if (lstat(target.c_str(), &link_st) == 0 && S_ISLNK(link_st.st_mode)) {
    if (char* real = realpath(target.c_str(), nullptr)) {
      target = real;
      std::free(real);
    }
  }
  struct stat old {};
  bool had_old = stat(target.c_str(), &old) == 0;
  if (!had_old && !Absent(errno)) return Status{LastError()};
  if (had_old && S_ISDIR(old.st_mode)) return Status{kErrPathFileAccess};

  // The temporary file sits beside the target so the rename stays on one file
  // system; 0666 lets the umask decide as for any new file.
  const std::string dir = DirectoryOf(target);
  std::string temp;
  Status status =
      WriteTemporary(path, dir, BaseNameOf(target), data, had_old ? &old : nullptr, temp);
  if (!status.ok()) return status;
  if (rename(temp.c_str(), target.c_str()) != 0) {
    status = Status{LastError()};
    unlink(temp.c_str());
    return status;
  }
  // Make the rename itself durable; a failure here leaves a whole file anyway.
  int dir_fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd >= 0) {
    fsync(dir_fd);
    close(dir_fd);
  }
  return Status{};
}

static Status WriteAtUnnoted(std::string_view path, int64_t offset, std::string_view data) {
  if (offset < 0) return Status{kErrBadRecordNumber};
  int fd = OpenResolved(path, O_WRONLY | O_NOCTTY);
  if (fd < 0) return Status{OpenError(path)};
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n =
        pwrite(fd, data.data() + done, data.size() - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      int16_t error = LastError();
      close(fd);
      return Status{error};
    }
    if (n == 0) {
      close(fd);
      return Status{kErrDiskFull};
    }
    done += static_cast<size_t>(n);
  }
  return CloseChecked(fd);
}

static Status AppendToFileUnnoted(std::string_view path, std::string_view data) {
  int fd = OpenResolved(path, O_WRONLY | O_APPEND | O_CREAT | O_NOCTTY, 0666);
  if (fd < 0) return Status{OpenError(path)};
  // The whole line goes in one write(), so lines that several nodes append at
  // once never interleave. A line the file system takes only in part (a full
  // disk, a file-size limit) is taken back while nothing has come after it:
  // a torn line would run into the next one appended.
  Status status;
  ssize_t n;
  do {
    n = write(fd, data.data(), data.size());
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    status = Status{LastError()};
  } else if (static_cast<size_t>(n) < data.size()) {
    const off_t end = lseek(fd, 0, SEEK_CUR);
    struct stat st {};
    if (end >= n && fstat(fd, &st) == 0 && st.st_size == end) {
      [[maybe_unused]] int ignored = ftruncate(fd, end - n);
    }
    status = Status{kErrDiskFull};
  }
  if (!status.ok()) {
    // A file left empty by a line that could not be written goes (this
    // append, or the lock of a caller list before it, made it): an empty
    // file beside none would read the same, but is not the file that was.
    // Only while nothing is in it: another node may have appended meanwhile.
    struct stat st {};
    if (fstat(fd, &st) == 0 && st.st_size == 0) {
      if (Result<std::string> resolved = ResolvePath(path); resolved.ok()) {
        unlink(resolved.value.c_str());
      }
    }
  }
  Status closed = CloseChecked(fd);
  return status.ok() ? closed : status;
}

static Result<int> RemoveStaleTemporariesUnnoted(std::string_view dos_file) {
  const Result<std::string> target = ResolvePath(dos_file);
  if (!target.ok()) return Result<int>::Fail(target.error);
  if (target.value.empty()) return Result<int>::Ok(0);
  const std::string dir = DirectoryOf(target.value);
  DIR* d = opendir(dir.c_str());
  // A directory that is not there holds no temporaries.
  if (d == nullptr) return Absent(errno) ? Result<int>::Ok(0) : Result<int>::Fail(LastError());
  std::vector<std::string> stale;
  for (;;) {
    errno = 0;
    dirent* entry = readdir(d);
    if (entry == nullptr) break;
    const pid_t owner = TemporaryOwner(entry->d_name);
    // Another node's door in the same directory may be writing its own.
    if (owner != 0 && owner != getpid() && !ProcessRunning(owner)) {
      stale.push_back(JoinPath(dir, entry->d_name));
    }
  }
  const int listed = errno;
  closedir(d);
  if (listed != 0) {
    errno = listed;
    return Result<int>::Fail(LastError());
  }
  int removed = 0;
  for (const std::string& name : stale) {
    struct stat st {};
    if (lstat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode) && unlink(name.c_str()) == 0) {
      ++removed;
    }
  }
  return Result<int>::Ok(removed);
}

static Status RemoveFileUnnoted(std::string_view path) {
  Result<std::string> resolved = ResolvePath(path);
  if (!resolved.ok()) return Status{resolved.error};
  if (unlink(resolved.value.c_str()) != 0) return Status{LastError()};
  return Status{};
}

Status CopyFile(std::string_view from, std::string_view to) {
  Result<std::string> data = ReadFile(from);
  if (!data.ok()) return Status{data.error};
  return WriteFileAtomic(to, data.value);
}

// Each operation notes what it failed on (the path as the door named it), or
// that it succeeded, for the fatal-error report.
template <class Outcome>
Outcome Noted(std::string_view path, Outcome outcome) {
  if (outcome.ok()) {
    NoteSuccess();
  } else {
    NoteFailure(outcome.error, path);
  }
  return outcome;
}

Result<std::string> ReadFile(std::string_view path) { return Noted(path, ReadFileUnnoted(path)); }

Result<int64_t> FileLength(std::string_view path) { return Noted(path, FileLengthUnnoted(path)); }

Result<std::string> ReadAt(std::string_view path, int64_t offset, size_t count) {
  return Noted(path, ReadAtUnnoted(path, offset, count));
}

Status WriteFileAtomic(std::string_view path, std::string_view data) {
  return Noted(path, WriteFileAtomicUnnoted(path, data));
}

Status WriteAt(std::string_view path, int64_t offset, std::string_view data) {
  return Noted(path, WriteAtUnnoted(path, offset, data));
}

Status AppendToFile(std::string_view path, std::string_view data) {
  return Noted(path, AppendToFileUnnoted(path, data));
}

Status RemoveFile(std::string_view path) { return Noted(path, RemoveFileUnnoted(path)); }

namespace {

// One attempt at the lock on `fd`; false with errno EAGAIN while another
// holds it. Locks of the open file itself, where the kernel has them: those
// stay when the door opens and closes the same file for its reads and
// appends, which would drop a classic process lock.
bool TryLock(int fd) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;  // the whole file, however long it grows
  for (;;) {
    if (fcntl(fd, F_OFD_SETLK, &lock) == 0) return true;
    if (errno == EINTR) continue;
    if (errno != EINVAL) break;
    // A kernel without them: a classic lock.
    lock.l_pid = 0;
    if (fcntl(fd, F_SETLK, &lock) == 0) return true;
    if (errno != EINTR) break;
  }
  if (errno == EACCES) errno = EAGAIN;
  return false;
}

// True when `fd` is still the file `path` names: a node that removed and
// made the file again while this one waited took the lock with it.
bool StillNamed(int fd, const std::string& path) {
  struct stat held {};
  struct stat named {};
  return fstat(fd, &held) == 0 && stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

}  // namespace

Status FileLock::Acquire(std::string_view path, int wait_ms) {
  Release();
  const int64_t deadline = MonotonicMs() + wait_ms;
  constexpr int kPollMs = 20;
  for (;;) {
    Result<std::string> resolved = ResolvePath(path);
    if (!resolved.ok()) return Noted(path, Status{resolved.error});
    bool created = true;
    int fd = OpenResolved(path, O_RDWR | O_CREAT | O_EXCL | O_NOCTTY, 0666);
    if (fd < 0 && errno == EEXIST) {
      created = false;
      fd = OpenResolved(path, O_RDWR | O_NOCTTY);
    }
    if (fd < 0) return Noted(path, Status{OpenError(path)});
    for (;;) {
      if (TryLock(fd)) break;
      if (errno != EAGAIN || MonotonicMs() >= deadline) {
        const Status failed{errno == EAGAIN ? static_cast<int16_t>(kErrPermissionDenied)
                                            : LastError()};
        struct stat st {};
        if (created && fstat(fd, &st) == 0 && st.st_size == 0) unlink(resolved.value.c_str());
        close(fd);
        return Noted(path, failed);
      }
      // Sleeps, not spins: the holder is another node's door writing a few
      // lines.
      poll(nullptr, 0, kPollMs);
    }
    if (StillNamed(fd, resolved.value)) {
      fd_ = fd;
      path_ = path;
      linux_ = resolved.value;
      created_ = created;
      return Noted(path, Status{});
    }
    close(fd);
    if (MonotonicMs() >= deadline) return Noted(path, Status{kErrPermissionDenied});
  }
}

void FileLock::Release() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

Status FileLock::Append(std::string_view data) {
  if (fd_ < 0) return Status{kErrBadFileNumber};
  // A descriptor of its own for the write: the lock's was opened without
  // O_APPEND, and a network file system honours the flag as opened. It must
  // still be the locked file.
  Status status;
  int append_fd;
  do {
    append_fd = open(linux_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY);
  } while (append_fd < 0 && errno == EINTR);
  if (append_fd < 0) {
    status = Status{LastError()};
  } else {
    struct stat held {};
    struct stat opened {};
    if (fstat(fd_, &held) != 0 || fstat(append_fd, &opened) != 0) {
      status = Status{LastError()};
    } else if (held.st_dev != opened.st_dev || held.st_ino != opened.st_ino) {
      status = Status{kErrPathFileAccess};
    } else if (const int err = AppendDurably(append_fd, data); err != 0) {
      status = Status{ErrorFromErrno(err)};
    }
    close(append_fd);
  }
  struct stat st {};
  if (!status.ok() && created_ && fstat(fd_, &st) == 0 && st.st_size == 0) {
    unlink(linux_.c_str());
  }
  if (status.ok()) created_ = false;
  return Noted(path_, status);
}

int AppendDurably(int append_fd, std::string_view data) {
  ssize_t written;
  do {
    written = write(append_fd, data.data(), data.size());
  } while (written < 0 && errno == EINTR);
  if (written >= 0 && static_cast<size_t>(written) == data.size()) {
    return fsync(append_fd) == 0 ? 0 : errno;
  }
  const int err = written < 0 ? errno : ENOSPC;
  struct stat st {};
  if (written > 0 && fstat(append_fd, &st) == 0 && st.st_size >= written) {
    // What the disk took of the line goes again: a reader must never meet
    // half a line, and the next door's line must start on a line of its own.
    [[maybe_unused]] const int cut = ftruncate(append_fd, st.st_size - written);
  }
  return err;
}

Result<int16_t> FileExists(std::string_view name) { return Noted(name, FileExistsUnnoted(name)); }

Result<int> RemoveStaleTemporariesBeside(std::string_view dos_file) {
  return Noted(dos_file, RemoveStaleTemporariesUnnoted(dos_file));
}

TextFileReader::TextFileReader(size_t buffer_size, TextEnd end)
    : buffer_limit_(std::max<size_t>(buffer_size, 1)), text_end_(end) {}

TextFileReader::~TextFileReader() {
  if (fd_ >= 0) close(fd_);
}

Status TextFileReader::Open(std::string_view path) {
  if (fd_ >= 0) close(fd_);
  path_ = path;
  Rewind();
  int64_t size = 0;
  Status status = Noted(path, Status{OpenForReading(path, fd_, &size)});
  // A small file needs no more room than itself (and one byte to see its end).
  buffer_.assign(std::min<uint64_t>(buffer_limit_, static_cast<uint64_t>(size) + 1), '\0');
  return status;
}

void TextFileReader::Rewind() {
  begin_ = end_ = 0;
  offset_ = 0;
  at_end_ = false;
  in_line_ = false;
  held_crs_ = 0;
}

// Moves what is left to the front of the buffer and reads after it; one read,
// which may bring fewer bytes than there is room for.
Status TextFileReader::Fill() {
  if (begin_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  ssize_t n;
  do {
    n = pread(fd_, buffer_.data() + end_, buffer_.size() - end_, static_cast<off_t>(offset_));
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    Status failed{LastError()};
    NoteFailure(failed.error, path_);
    return failed;
  }
  if (n == 0) {
    at_end_ = true;
    return Status{};
  }
  offset_ += n;
  const size_t read_from = end_;
  end_ += static_cast<size_t>(n);
  // A DOS text file ends at its first Ctrl-Z, as in ReadLines.
  if (text_end_ == TextEnd::kFileEnd) return Status{};
  const void* ctrl_z = std::memchr(buffer_.data() + read_from, '\x1a', end_ - read_from);
  if (ctrl_z != nullptr) {
    end_ = static_cast<size_t>(static_cast<const char*>(ctrl_z) - buffer_.data());
    at_end_ = true;
  }
  return Status{};
}

Result<TextPiece> TextFileReader::Next() {
  // A run of carriage returns this long goes out in one piece.
  static const std::string kCrs(256, '\r');
  auto piece = [this](std::string_view text, bool ends_line) {
    TextPiece p{text, !in_line_, ends_line, false};
    in_line_ = !ends_line;
    return Result<TextPiece>::Ok(p);
  };
  auto without_trailing_crs = [](std::string_view text) {
    while (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    return text;
  };
  if (fd_ < 0) return Result<TextPiece>::Fail(kErrBadFileNumber);
  for (;;) {
    if (held_crs_ > 0) {
      if (begin_ == end_ && !at_end_) {
        if (Status read = Fill(); !read.ok()) return Result<TextPiece>::Fail(read.error);
        continue;
      }
      if (begin_ < end_ && buffer_[begin_] == '\r') {
        ++held_crs_;
        ++begin_;
        continue;
      }
      if (begin_ == end_ || buffer_[begin_] == '\n') {
        // They ended the line: no part of it.
        held_crs_ = 0;
        if (begin_ < end_) ++begin_;
        return piece({}, true);
      }
      const size_t count =
          static_cast<size_t>(std::min<uint64_t>(held_crs_, std::min(kCrs.size(), buffer_.size())));
      held_crs_ -= count;
      return piece(std::string_view(kCrs).substr(0, count), false);
    }

    const std::string_view rest(buffer_.data() + begin_, end_ - begin_);
    const size_t line_end = rest.find('\n');
    if (line_end != std::string_view::npos) {
      begin_ += line_end + 1;
      return piece(without_trailing_crs(rest.substr(0, line_end)), true);
    }
    if (!at_end_ && rest.size() < buffer_.size()) {
      if (Status read = Fill(); !read.ok()) return Result<TextPiece>::Fail(read.error);
      continue;
    }
    begin_ = end_;
    if (at_end_) {
      // The last line, without a line end; or nothing left at all.
      if (rest.empty() && !in_line_) {
        return Result<TextPiece>::Ok(TextPiece{{}, false, false, true});
      }
      return piece(without_trailing_crs(rest), true);
    }
    // A full buffer and still no line end: this much of a long line.
    const std::string_view text = without_trailing_crs(rest);
    held_crs_ = rest.size() - text.size();
    if (text.empty() && in_line_) continue;
    return piece(text, false);
  }
}

}  // namespace gatepass::platform
