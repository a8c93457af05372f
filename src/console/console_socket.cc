/*
 * Publishes a door's console as a Unix socket file and lets a client find and connect to it, with
 * ownership checks at both ends. A door goes through ListenOnConsole, which prepares the
 * directory, clears a stale entry, binds, and records the new file's device and inode. Those two
 * numbers later let CloseConsoleListener or RemoveConsoleSocketAtKill delete the file only while
 * the path still names it. A client passes each candidate directory to ConnectToConsole, which
 * checks directory, file and listening process in turn. Failures come back as text or an outcome,
 * not as exceptions.
 */
#include "src/console/console_socket.h"

#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "src/platform/process.h"

namespace gatepass::console {

namespace {

// Connections the door has not accepted yet wait in this queue; once it is full, a non-blocking
// connect fails with EAGAIN, which ConnectToConsole reports as kBusy.
constexpr int kBacklog = 8;
constexpr mode_t kSocketMode = 0600;

std::string Reason(int error) { return std::strerror(error); }

// The mask drops the file type bits that st_mode also carries, so a directory of mode 040755 reads
// "0755". Four octal digits and the NUL fit the buffer.
std::string OctalMode(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

bool FillAddress(const std::string& path, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  // The terminating NUL needs a byte too, so a path exactly as long as sun_path is refused, not
  // cut short: a cut path would name another file.
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// Makes the directory when it is missing; the empty text when it can hold the
// socket.
std::string PrepareDirectory(const ConsoleDirectory& directory) {
  // Trying mkdir first leaves no gap between a test and the creation. The umask can only take bits
  // away from 0700, so a new directory is never open to others; one that already exists has to
  // pass UntrustedDirectory.
  if (mkdir(directory.path.c_str(), 0700) == 0) return {};
  if (errno != EEXIST) return "cannot make the directory " + directory.path + ": " + Reason(errno);
  return UntrustedDirectory(directory);
}

// True when a door listens on the socket at `path`.
bool SomeoneListens(const sockaddr_un& address) {
  // Non-blocking, so that a door with a full queue answers EAGAIN at once instead of holding up
  // the start of this one. That answer still proves a listener.
  const int probe = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (probe < 0) return false;
  const int result = connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  // Evaluated before close, which may overwrite errno.
  const bool listening = result == 0 || errno == EAGAIN || errno == EINPROGRESS;
  close(probe);
  return listening;
}

// Clears what a door before us left at the path; the empty text when the
// path is free now.
std::string ClearStaleEntry(const std::string& path, const sockaddr_un& address) {
  struct stat found {};
  if (lstat(path.c_str(), &found) != 0) {
    return errno == ENOENT ? std::string() : path + ": " + Reason(errno);
  }
  // Ownership is tested before the type, so another user's entry is neither probed nor removed,
  // whatever it is.
  if (found.st_uid != geteuid()) {
    return path + " belongs to user " + UserName(found.st_uid) + " and is left alone";
  }
  if (S_ISSOCK(found.st_mode)) {
    if (SomeoneListens(address)) return "another door already publishes its console on " + path;
  } else if (!S_ISLNK(found.st_mode)) {
    return path + " is not a socket and is left alone";
  }
  // Our own stale socket, or a link of ours (removed, never followed).
  if (unlink(path.c_str()) != 0 && errno != ENOENT) return path + ": " + Reason(errno);
  return {};
}

// The last listener's path, for the kill-time removal.
char g_kill_path[sizeof(sockaddr_un::sun_path)] = {};
// Together with the device, the inode identifies the file itself, not just its name. Both are
// meaningful only while g_kill_path is not empty.
volatile dev_t g_kill_device = 0;
volatile ino_t g_kill_inode = 0;

// A path can be unlinked and bound again by another door, which gives it a new inode. Comparing
// device and inode keeps us from deleting that door's socket under the same name.
bool StillOurs(const char* path, dev_t device, ino_t inode) {
  struct stat found {};
  return lstat(path, &found) == 0 && S_ISSOCK(found.st_mode) && found.st_dev == device &&
         found.st_ino == inode;
}

}  // namespace

std::string UserName(uid_t uid) {
  char buffer[1024];
  passwd entry{};
  passwd* result = nullptr;
  // A user without an entry gives 0 with a null result, and a record too long for the buffer gives
  // an error; both fall back to the bare number, as in "uid 1000" instead of "root (uid 0)".
  if (getpwuid_r(uid, &entry, buffer, sizeof buffer, &result) == 0 && result != nullptr) {
    return std::string(entry.pw_name) + " (uid " + std::to_string(uid) + ")";
  }
  return "uid " + std::to_string(uid);
}

ConsoleDirectory DoorConsoleDirectory() {
  const uid_t me = geteuid();
  if (const std::string chosen = platform::GetEnv("GATEPASS_CONSOLE_DIR"); !chosen.empty()) {
    return ConsoleDirectory{chosen, me};
  }
  if (const std::string runtime = platform::GetEnv("XDG_RUNTIME_DIR"); !runtime.empty()) {
    return ConsoleDirectory{runtime + "/gatepass", me};
  }
  return ConsoleDirectory{"/tmp/gatepass-" + std::to_string(me), me};
}

std::vector<ConsoleDirectory> ClientConsoleDirectories() {
  const uid_t me = geteuid();
  if (const std::string chosen = platform::GetEnv("GATEPASS_CONSOLE_DIR"); !chosen.empty()) {
    // Root may look into any user's directory; it trusts there only that
    // user, whose directory it is.
    struct stat found {};
    // lstat does not follow a link, so for a link the owner stays root and UntrustedDirectory then
    // refuses it by its type.
    const bool owned = me == 0 && lstat(chosen.c_str(), &found) == 0 && S_ISDIR(found.st_mode);
    return {ConsoleDirectory{chosen, owned ? found.st_uid : me}};
  }
  std::vector<ConsoleDirectory> directories;
  if (const std::string runtime = platform::GetEnv("XDG_RUNTIME_DIR"); !runtime.empty()) {
    directories.push_back(ConsoleDirectory{runtime + "/gatepass", me});
  }
  // Comes after the runtime directory, so a caller that goes through the list in order looks there
  // first.
  directories.push_back(ConsoleDirectory{"/tmp/gatepass-" + std::to_string(me), me});
  return directories;
}

std::string UntrustedDirectory(const ConsoleDirectory& directory) {
  struct stat found {};
  if (lstat(directory.path.c_str(), &found) != 0) {
    // A missing directory is no ground for distrust: ConnectToConsole goes on, finds no socket in
    // it and reports kNoDoor.
    return errno == ENOENT ? std::string() : directory.path + ": " + Reason(errno);
  }
  if (S_ISLNK(found.st_mode)) return directory.path + " is a symbolic link, not a directory";
  if (!S_ISDIR(found.st_mode)) return directory.path + " is not a directory";
  // Any group or other bit is enough to refuse: 0750 & 077 is 050, while 0700 & 077 is 0. The
  // owner's own bits are not examined.
  if (found.st_uid != directory.owner || (found.st_mode & 077) != 0) {
    return directory.path + " is not a private directory of " + UserName(directory.owner) +
           " (owner " + UserName(found.st_uid) + ", mode " + OctalMode(found.st_mode) + ")";
  }
  return {};
}

std::string ConsoleSocketPath(const std::string& directory, int node) {
  return directory + "/gatepass." + std::to_string(node) + ".sock";
}

// The steps build on each other: the address must fit before anything on disk is touched, the
// directory must pass before an entry in it is removed, and the path must be free because bind
// fails on an existing name. Each early return leaves fd at -1 and the reason in `problem`.
ConsoleListener ListenOnConsole(const ConsoleDirectory& directory, int node) {
  ConsoleListener listener;
  listener.path = ConsoleSocketPath(directory.path, node);
  sockaddr_un address{};
  if (!FillAddress(listener.path, address)) {
    listener.problem = "the socket path " + listener.path + " is " +
                       std::to_string(listener.path.size()) + " bytes long, more than the " +
                       std::to_string(sizeof address.sun_path - 1) +
                       " a socket path may have (set GATEPASS_CONSOLE_DIR to a shorter directory)";
    return listener;
  }
  if (listener.problem = PrepareDirectory(directory); !listener.problem.empty()) return listener;
  if (listener.problem = ClearStaleEntry(listener.path, address); !listener.problem.empty()) {
    return listener;
  }
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    listener.problem = "no socket: " + Reason(errno);
    return listener;
  }
  // The socket is made with its final mode: a chmod afterwards would leave a
  // moment in which others could connect, and would follow a link.
  const mode_t old_mask = umask(0777 & ~kSocketMode);
  const int bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  const int bind_error = errno;
  umask(old_mask);
  struct stat made {};
  // The conditions run in order and stop at the first failure, so listen is tried only on a bound
  // socket. The lstat fetches the identity that the later removal depends on.
  if (bound != 0 || listen(fd, kBacklog) != 0 || lstat(listener.path.c_str(), &made) != 0) {
    const int error = bound != 0 ? bind_error : errno;
    // Only after a successful bind is the file ours to delete; after a failed one the path may
    // hold somebody else's entry.
    if (bound == 0) unlink(listener.path.c_str());
    close(fd);
    listener.problem = "cannot create " + listener.path + ": " + Reason(error);
    return listener;
  }
  listener.fd = fd;
  listener.device = made.st_dev;
  listener.inode = made.st_ino;
  // FillAddress has already limited the length, so the path and its NUL fit this array of the same
  // size. A later listener in this process overwrites the three values.
  std::memcpy(g_kill_path, listener.path.c_str(), listener.path.size() + 1);
  g_kill_device = made.st_dev;
  g_kill_inode = made.st_ino;
  return listener;
}

void CloseConsoleListener(ConsoleListener& listener) {
  // Makes a second call, or a call on a listener that never opened, do nothing.
  if (listener.fd < 0) return;
  // Unlinked while the socket still listens, so another door starting now finds either a live
  // listener or a free path, not a stale socket to replace.
  if (StillOurs(listener.path.c_str(), listener.device, listener.inode)) {
    unlink(listener.path.c_str());
  }
  close(listener.fd);
  listener.fd = -1;
  g_kill_path[0] = '\0';
}

// Uses just a fixed array, two numbers, lstat and unlink: no heap and no std::string, which a
// signal handler could find in a half-changed state. The descriptor is left for the kernel to
// close when the process ends.
void RemoveConsoleSocketAtKill() {
  if (g_kill_path[0] == '\0') return;
  if (StillOurs(g_kill_path, g_kill_device, g_kill_inode)) unlink(g_kill_path);
  g_kill_path[0] = '\0';
}

bool PeerIsTrusted(int fd) {
  ucred peer{};
  socklen_t length = sizeof peer;
  // The kernel fills in these credentials, so the peer cannot choose them. If they cannot be read,
  // the peer is turned away.
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) return false;
  return peer.uid == geteuid() || peer.uid == 0;
}

// The outcome starts as kNoDoor, so the returns that set nothing mean that no door was found;
// refusals also fill in `problem`. On kConnected the caller owns the descriptor.
ConsoleConnection ConnectToConsole(const ConsoleDirectory& directory, int node) {
  ConsoleConnection connection;
  const std::string path = ConsoleSocketPath(directory.path, node);
  if (std::string untrusted = UntrustedDirectory(directory); !untrusted.empty()) {
    connection.outcome = ConsoleConnection::Outcome::kRefused;
    connection.problem = untrusted + ": not looked in";
    return connection;
  }
  sockaddr_un address{};
  if (!FillAddress(path, address)) {
    connection.outcome = ConsoleConnection::Outcome::kRefused;
    connection.problem = "the socket path " + path + " is too long";
    return connection;
  }
  struct stat found {};
  if (lstat(path.c_str(), &found) != 0) return connection;
  if (!S_ISSOCK(found.st_mode)) {
    connection.outcome = ConsoleConnection::Outcome::kRefused;
    connection.problem = path + " is not a door's socket";
    return connection;
  }
  // The door's user, whoever attaches: root's client trusts no one else's
  // socket in this directory either.
  const uid_t owner = directory.owner;
  if (found.st_uid != owner) {
    connection.outcome = ConsoleConnection::Outcome::kRefused;
    connection.problem = path + " belongs to user " + UserName(found.st_uid) + ", not to " +
                         UserName(owner) + ": attach as that user or as root";
    return connection;
  }
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    connection.outcome = ConsoleConnection::Outcome::kRefused;
    connection.problem = "no socket: " + Reason(errno);
    return connection;
  }
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // Saved because close may change errno before the cases below look at it.
    const int error = errno;
    close(fd);
    if (error == EAGAIN) connection.outcome = ConsoleConnection::Outcome::kBusy;
    if (error == EACCES || error == EPERM) {
      connection.outcome = ConsoleConnection::Outcome::kRefused;
      connection.problem = path + ": " + Reason(error);
    }
    return connection;  // ECONNREFUSED, ENOENT: a stale socket or none
  }
  // Whoever listens there must be that user's door.
  ucred peer{};
  socklen_t length = sizeof peer;
  // On the connecting side, SO_PEERCRED tells who called listen. The file's owner alone does not
  // show which user's process is behind the socket, so both are compared with the directory's
  // owner.
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != owner) {
    close(fd);
    connection.outcome = ConsoleConnection::Outcome::kRefused;
    connection.problem = "the process listening on " + path + " runs as user " +
                         UserName(peer.uid) + ", not as " + UserName(owner);
    return connection;
  }
  connection.outcome = ConsoleConnection::Outcome::kConnected;
  connection.fd = fd;
  return connection;
}

}  // namespace gatepass::console
