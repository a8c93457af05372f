// Where a door's console socket lives, and the checks on both of its ends:
// the socket of node N is gatepass.N.sock in the console directory, a
// SOCK_SEQPACKET Unix socket of mode 0600 that only its user and root may use.
// Both ends trust a console directory only when it is a real directory (not
// a link) of the user it is meant for, closed to everyone else (0700); the
// socket in it must be that user's, and so must the process listening on it.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace gatepass::console {

struct ConsoleDirectory {
  std::string path;
  // The user whose doors publish here: the directory, its sockets and the
  // doors listening on them must all be this user's.
  uid_t owner = 0;
};

// Where a door publishes: $GATEPASS_CONSOLE_DIR when set, else
// $XDG_RUNTIME_DIR/gatepass when that is set, else /tmp/gatepass-<uid>; the
// door's own user's in every case.
ConsoleDirectory DoorConsoleDirectory();

// Where `gatepass --attach` looks: $GATEPASS_CONSOLE_DIR alone when set, else
// both $XDG_RUNTIME_DIR/gatepass (when set) and /tmp/gatepass-<uid>, so that a
// door started by a service without a login session is found from one. They
// are this user's directories; root's $GATEPASS_CONSOLE_DIR is the directory
// of the user who owns it, so that root attaches to that user's doors there
// and to nobody else's.
std::vector<ConsoleDirectory> ClientConsoleDirectories();

// Empty when `directory` may be trusted; else why not (a link, not a
// directory, another owner, open to others). A missing directory is "".
std::string UntrustedDirectory(const ConsoleDirectory& directory);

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

// A client's connection to `node`'s socket in `directory`.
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
ConsoleConnection ConnectToConsole(const ConsoleDirectory& directory, int node);

// The name of user `uid`, or the number when it has none.
std::string UserName(uid_t uid);

}  // namespace gatepass::console
