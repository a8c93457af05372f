#include "src/platform/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

#include "src/platform/files.h"

namespace gatepass::platform {

namespace {

// mountinfo writes a blank, tab, newline and backslash in a path as \ooo.
std::string Unescaped(const std::string& field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3') {
      out.push_back(static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                      (field[i + 3] - '0')));
      i += 3;
    } else {
      out.push_back(field[i]);
    }
  }
  return out;
}

// True when `dir` is `mount_point` or lies below it.
bool Below(const std::string& dir, const std::string& mount_point) {
  if (mount_point == "/") return true;
  return dir.compare(0, mount_point.size(), mount_point) == 0 &&
         (dir.size() == mount_point.size() || dir[mount_point.size()] == '/');
}

bool HasOption(const std::string& options, const std::string& option) {
  std::stringstream list(options);
  std::string item;
  while (std::getline(list, item, ',')) {
    if (item == option) return true;
  }
  return false;
}

bool IsNetworkType(const std::string& type) {
  static const char* const kNetwork[] = {
      "nfs", "nfs4", "cifs",  "smb3",   "smbfs",      "ceph",        "fuse.glusterfs", "9p",
      "afs", "gfs2", "ocfs2", "lustre", "fuse.sshfs", "fuse.cephfs", "beegfs",         "glusterfs"};
  for (const char* name : kNetwork) {
    if (type == name) return true;
  }
  return false;
}

std::string WarningFor(const std::string& type, const std::string& options) {
  if ((type == "nfs" || type == "nfs4") &&
      (HasOption(options, "nolock") || HasOption(options, "local_lock=all") ||
       HasOption(options, "local_lock=posix"))) {
    return "NFS is mounted with nolock (or local_lock): the door's record locks stay on this "
           "machine, so nodes on other machines can overwrite each other's records";
  }
  if ((type == "cifs" || type == "smb3") && HasOption(options, "nobrl")) {
    return "SMB is mounted with nobrl: no byte-range lock reaches the server, so nodes on "
           "other machines can overwrite each other's records";
  }
  if (type == "fuse.sshfs") {
    return "sshfs takes no lock on the server, so nodes on other machines can overwrite "
           "each other's records";
  }
  return {};
}

}  // namespace

FileSystemFacts FileSystemIn(const std::string& mountinfo, unsigned major, unsigned minor,
                             const std::string& real_dir) {
  const std::string device = std::to_string(major) + ":" + std::to_string(minor);
  FileSystemFacts best;
  size_t best_length = 0;
  bool best_device = false;
  std::stringstream lines(mountinfo);
  std::string line;
  while (std::getline(lines, line)) {
    std::stringstream words(line);
    std::vector<std::string> fields;
    std::string word;
    while (words >> word) fields.push_back(word);
    // id parent major:minor root mount-point options [optional...] - type source super-options
    size_t dash = 6;
    while (dash < fields.size() && fields[dash] != "-") ++dash;
    if (fields.size() < 6 || dash + 2 >= fields.size()) continue;
    const std::string mount_point = Unescaped(fields[4]);
    if (!Below(real_dir, mount_point)) continue;
    const bool same_device = fields[2] == device;
    // The mount of the directory's own device wins over one that only holds
    // the path; among those, the deepest.
    if (best_device && !same_device) continue;
    if (same_device == best_device && mount_point.size() < best_length) continue;
    best_device = same_device;
    best_length = mount_point.size();
    best.type = fields[dash + 1];
    best.source = Unescaped(fields[dash + 2]);
    const std::string options =
        fields[5] + (dash + 3 < fields.size() ? "," + fields[dash + 3] : std::string());
    best.network = IsNetworkType(best.type);
    best.warning = WarningFor(best.type, options);
  }
  return best;
}

FileSystemFacts ExamineFileSystem(const std::string& dir) {
  struct stat st {};
  char real[PATH_MAX];
  if (::stat(dir.c_str(), &st) != 0 || ::realpath(dir.c_str(), real) == nullptr) return {};
  Result<std::string> mountinfo = ReadFile("/proc/self/mountinfo");
  if (!mountinfo.ok()) return {};
  return FileSystemIn(mountinfo.value, major(st.st_dev), minor(st.st_dev), real);
}

std::string RecordLockProblem(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return path + " cannot be opened: " + std::strerror(errno);
  struct flock lock {};
  lock.l_type = F_RDLCK;
  lock.l_whence = SEEK_SET;
  int rc = ::fcntl(fd, F_OFD_SETLK, &lock);
  if (rc != 0 && errno == EINVAL) {
    lock.l_pid = 0;
    rc = ::fcntl(fd, F_SETLK, &lock);
  }
  const int err = errno;
  ::close(fd);  // the lock goes with the descriptor
  if (rc == 0) return {};
  if (err == EAGAIN || err == EACCES) return {};  // another node holds it: locks work
  return std::string("a record lock cannot be taken on ") + path + ": " + std::strerror(err);
}

}  // namespace gatepass::platform
