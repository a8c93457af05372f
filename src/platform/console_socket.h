// Where a door's console socket lives, and the checks on both of its ends:
// the socket of node N is gatepass.N.sock in the console directory, a
// SOCK_SEQPACKET Unix socket of mode 0600 that only its user and root may use.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace gatepass::platform {

struct ConsoleDirectory {
  std::string path;
  // A directory the door makes for itself: it must be a real directory (not a
  // link) of the door's user, closed to everyone else (0700). A directory the
  // sysop names is used as it is.
  bool private_dir = true;
};

// Where a door publishes: $GATEPASS_CONSOLE_DIR when set, else
// $XDG_RUNTIME_DIR/gatepass when that is set, else /tmp/gatepass-<uid>.
ConsoleDirectory DoorConsoleDirectory();

// Where `gatepass --attach` looks: $GATEPASS_CONSOLE_DIR alone when set, else
// both $XDG_RUNTIME_DIR/gatepass (when set) and /tmp/gatepass-<uid>, so that a
// door started by a service without a login session is found from one.
std::vector<ConsoleDirectory> ClientConsoleDirectories();

std::string ConsoleSocketPath(const std::string& directory, int node);

// The listening socket of a door, or why there is none.
struct ConsoleListener {
  int fd = -1;
  std::string path;
  dev_t device = 0;
  ino_t inode = 0;
  std::string problem;  // empty when listening
};

// Creates the node's socket (non-blocking, close-on-exec) in `directory`,
// making the directory (0700) when it is missing. A stale socket of this user
// that nobody listens on (a door that was killed) is replaced, as is a link
// of this user at the path, which is removed and never followed. Anything
// else at the path (a live door's socket, another user's entry, a file) is
// left alone and reported.
ConsoleListener ListenOnConsole(const ConsoleDirectory& directory, int node);

// Removes the listener's socket when the path still names it (a door that
// replaced a stale one of ours keeps its own), and closes it.
void CloseConsoleListener(ConsoleListener& listener);

// The same removal, safe inside a signal handler, for the socket of the last
// listener opened in this process: a door killed at once leaves nothing.
void RemoveConsoleSocketAtKill();

// True when the process on the other end of connected socket `fd` runs as
// this process's user or as root.
bool PeerIsTrusted(int fd);

// A client's connection to node's socket at `path`.
struct ConsoleConnection {
  enum class Outcome {
    kConnected,
    kNoDoor,   // nothing there, or a stale socket nobody listens on
    kBusy,     // a door that has not taken the connections before this one yet
    kRefused,  // a socket this client may not or must not use; `problem` says why
  } outcome = Outcome::kNoDoor;
  int fd = -1;  // non-blocking, when connected
  std::string problem;
};
ConsoleConnection ConnectToConsole(const std::string& path);

// The name of user `uid`, or the number when it has none.
std::string UserName(uid_t uid);

}  // namespace gatepass::platform
