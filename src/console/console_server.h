// A running door's console: the listening socket of its node and the sysops
// attached to it. The first client to attach is the controller, whose keys
// are the sysop's keys; later ones watch. Every client gets the rows of cells
// that changed since the last frame it took, but the door never waits for
// one: a client whose socket is full misses frames and is sent what differs
// from the newest screen once it drains. `gatepass --list` connects, asks what
// the node is doing, and goes.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "src/console/cell_screen.h"
#include "src/console/console_socket.h"
#include "src/console/console_wire.h"

namespace gatepass::console {

class ConsoleServer {
 public:
  ConsoleServer() = default;
  ~ConsoleServer() { Close(); }
  ConsoleServer(const ConsoleServer&) = delete;
  ConsoleServer& operator=(const ConsoleServer&) = delete;

  // Listens on the node's socket in `directory`; `door` names the node, the
  // caller and the door's version for the clients (its role is not used).
  // Returns why it does not listen, empty when it does.
  std::string Listen(const ConsoleDirectory& directory, const ConsoleHello& door);
  bool Listening() const { return listener_.fd >= 0; }
  const std::string& SocketPath() const { return listener_.path; }

  // The descriptor to wait on for the local keyboard's keys and everything
  // the console has to do: `local_fd` itself while nothing listens, else one
  // descriptor (an epoll set) over it, the socket and the clients.
  int WaitFd(int local_fd);

  // Takes new clients, reads what the clients sent, answers list requests,
  // and sends the newest frame of `screen` to those whose socket has drained;
  // drops a client that has not answered the door's hello within two
  // seconds. Never blocks.
  void Service(const CellScreen& screen);
  // When Service has work that no descriptor announces (a hello falling
  // overdue), as a platform::MonotonicMs time; -1 for none.
  int64_t NextServiceMs() const;
  // The controller's next key, empty when none is waiting.
  std::string TakeKey();

  // Sends `screen` to every client that has not seen its version yet.
  void Publish(const CellScreen& screen);
  void Beep();

  bool HasController() const;
  size_t ClientCount() const { return clients_.size(); }
  // The sysops attached: clients that answered the hello.
  int AttachedCount() const;

  // Has the controller run the sysop's shell on its own terminal and waits
  // until it says it is back, leaves, or the door is asked to end or hung
  // up. Meanwhile the other clients are served (frames of `screen`, new
  // clients, list requests), and so are the wait companions installed.
  // Returns the shell's status, -1 when it could not be started.
  int RunRemoteShell(const CellScreen& screen);

  // Drops every client and removes the socket.
  void Close();

 private:
  struct Client {
    int fd = -1;
    uint64_t id = 0;  // descriptors are reused; this is not
    ConsoleRole role = ConsoleRole::kWatcher;
    bool sent_any = false;
    uint64_t sent_version = 0;
    CellScreen seen;           // the screen as its last frame left it
    bool behind = false;       // its socket was full: the newest frame waits
    bool role_unsent = false;  // it became the controller while behind
    bool greeted = false;      // its hello came
    int64_t taken_ms = 0;      // when it was accepted
  };

  // Drops the connections whose hello is overdue.
  void DropSilent();

  void Accept(const CellScreen& screen);
  void PauseAccepting();
  void ResumeAccepting();
  // Reads what `client` sent; false when it is to be dropped (gone, or
  // garbage).
  bool ReadClient(Client& client);
  void Drop(int fd);
  Client* Find(int fd);
  bool Send(Client& client, const std::string& message);
  // Sends `client` what differs from the last frame it took; `encoded` is
  // that frame when the caller has it already.
  void SendFrame(Client& client, const CellScreen& screen, const std::string* encoded);
  // Answers a list request, on the socket's own room only.
  void AnswerList(const Client& client);
  void WatchWritable(Client& client, bool writable);

  ConsoleListener listener_;
  ConsoleHello door_;
  int epoll_fd_ = -1;
  int local_fd_ = -1;
  std::vector<Client> clients_;  // oldest first
  std::deque<std::string> keys_;
  uint64_t next_id_ = 1;
  // While the listener is out of the wait (see PauseAccepting): until when.
  int64_t accept_paused_until_ = -1;
  bool shell_done_ = false;
  int shell_status_ = 0;
};

}  // namespace gatepass::console
