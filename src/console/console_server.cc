#include "src/console/console_server.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "src/console/node_activity.h"
#include "src/platform/clock.h"
#include "src/platform/process.h"
#include "src/platform/wait_companion.h"

namespace gatepass::console {

namespace {

// Sysops watching one node at once; a further client is closed at once.
constexpr size_t kMaxClients = 8;
// Connections not greeted yet; a further one pushes out the oldest, so that
// connections held open without a word never keep a sysop out.
constexpr size_t kMaxUngreeted = 8;
// How long a new connection has for its hello.
constexpr int64_t kHelloMs = 2000;
// How long the listener stays out of the wait after a connection could not
// be taken for want of descriptors or memory.
constexpr int64_t kAcceptPauseMs = 1000;
// Keys of the controller not taken yet; a flood beyond is dropped.
constexpr size_t kMaxQueuedKeys = 64;
// A client's socket holds a few frames at most: a slow one falls behind by
// frames, which it never needs, rather than by seconds.
constexpr int kClientSendBuffer = 16 * 1024;
// How long the shell request may wait for room on the controller's socket.
constexpr int kShellRequestWaitMs = 2000;
constexpr int kEventsPerCall = 16;

}  // namespace

std::string ConsoleServer::Listen(const ConsoleDirectory& directory, const ConsoleHello& door) {
  Close();
  door_ = door;
  listener_ = ListenOnConsole(directory, door.node);
  if (!Listening()) return listener_.problem;
  epoll_fd_ = epoll_create1(EPOLL_CLOEXEC);
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.fd = listener_.fd;
  if (epoll_fd_ < 0 || epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, listener_.fd, &event) != 0) {
    const std::string problem = "no event set: " + std::string(strerror(errno));
    Close();
    return problem;
  }
  return {};
}

int ConsoleServer::WaitFd(int local_fd) {
  if (!Listening()) return local_fd;
  if (local_fd != local_fd_) {
    // The local keyboard's descriptor comes and goes (a terminal that is too
    // small, suspended or hung up has none).
    if (local_fd_ >= 0) epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, local_fd_, nullptr);
    local_fd_ = -1;
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = local_fd;
    if (local_fd >= 0 && epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, local_fd, &event) == 0) {
      local_fd_ = local_fd;
    }
  }
  return epoll_fd_;
}

void ConsoleServer::Service(const CellScreen& screen) {
  if (!Listening()) return;
  ResumeAccepting();
  epoll_event events[kEventsPerCall];
  const int ready = epoll_wait(epoll_fd_, events, kEventsPerCall, 0);
  for (int i = 0; i < ready; ++i) {
    const int fd = events[i].data.fd;
    if (fd == listener_.fd) {
      Accept(screen);
      continue;
    }
    Client* client = Find(fd);
    if (client == nullptr) continue;  // the local keyboard, read by the caller of Service
    if ((events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) && !ReadClient(*client)) {
      Drop(fd);
      continue;
    }
    if ((events[i].events & EPOLLOUT) && client->behind) {
      client->behind = false;
      WatchWritable(*client, false);
      if (client->role_unsent) {
        client->role_unsent = false;
        if (!Send(*client, EncodeRole(client->role))) continue;
      }
      SendFrame(*client, screen, nullptr);
    }
  }
  DropSilent();
}

int64_t ConsoleServer::NextServiceMs() const {
  int64_t due = accept_paused_until_;
  for (const Client& client : clients_) {
    if (client.greeted) continue;
    const int64_t overdue = client.taken_ms + kHelloMs + 1;
    if (due < 0 || overdue < due) due = overdue;
  }
  return due;
}

int ConsoleServer::AttachedCount() const {
  return static_cast<int>(
      std::count_if(clients_.begin(), clients_.end(), [](const Client& c) { return c.greeted; }));
}

void ConsoleServer::DropSilent() {
  const int64_t now = platform::MonotonicMs();
  std::vector<int> overdue;
  for (const Client& client : clients_) {
    if (!client.greeted && now - client.taken_ms > kHelloMs) overdue.push_back(client.fd);
  }
  for (int fd : overdue) Drop(fd);
}

// A connection the door cannot take (out of descriptors or memory) stays in
// the queue, and the listener would stay ready: the wait would wake at once,
// again and again. The listener leaves the wait for a while instead; the
// sysop's client waits in the queue meanwhile.
void ConsoleServer::PauseAccepting() {
  if (accept_paused_until_ >= 0) return;
  epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, listener_.fd, nullptr);
  accept_paused_until_ = platform::MonotonicMs() + kAcceptPauseMs;
}

void ConsoleServer::ResumeAccepting() {
  if (accept_paused_until_ < 0 || platform::MonotonicMs() < accept_paused_until_) return;
  accept_paused_until_ = -1;
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.fd = listener_.fd;
  epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, listener_.fd, &event);
}

void ConsoleServer::Accept(const CellScreen& screen) {
  for (;;) {
    const int fd = accept4(listener_.fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) PauseAccepting();
      return;
    }
    // Besides the socket's mode: only this user and root.
    const size_t greeted = static_cast<size_t>(
        std::count_if(clients_.begin(), clients_.end(), [](const Client& c) { return c.greeted; }));
    if (!PeerIsTrusted(fd) || greeted >= kMaxClients) {
      close(fd);
      continue;
    }
    if (clients_.size() - greeted >= kMaxUngreeted) {
      auto oldest = std::find_if(clients_.begin(), clients_.end(),
                                 [](const Client& c) { return !c.greeted; });
      Drop(oldest->fd);
    }
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kClientSendBuffer, sizeof kClientSendBuffer);
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = fd;
    if (epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &event) != 0) {
      close(fd);
      continue;
    }
    Client client;
    client.fd = fd;
    client.id = next_id_++;
    client.taken_ms = platform::MonotonicMs();
    client.role = HasController() ? ConsoleRole::kWatcher : ConsoleRole::kController;
    clients_.push_back(client);
    ConsoleHello hello = door_;
    hello.role = client.role;
    if (!Send(clients_.back(), EncodeHello(hello))) continue;
    // Without its hello a client cannot read the rest; a new socket always has
    // room for it, so one that has not is not worth keeping.
    if (clients_.back().behind) {
      Drop(fd);
      continue;
    }
    SendFrame(clients_.back(), screen, nullptr);
  }
}

bool ConsoleServer::ReadClient(Client& client) {
  for (;;) {
    char buffer[kConsoleClientMessageMax + 1];
    // MSG_TRUNC: the message's true length, so an oversized one is seen as such.
    const ssize_t n = recv(client.fd, buffer, sizeof buffer, MSG_DONTWAIT | MSG_TRUNC);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno == EAGAIN || errno == EWOULDBLOCK;
    }
    if (n == 0 || static_cast<size_t>(n) > kConsoleClientMessageMax) return false;
    const std::optional<ClientMessage> message =
        DecodeClientMessage(std::string_view(buffer, static_cast<size_t>(n)));
    if (!message) return false;
    if (message->kind == ClientMessage::Kind::kHello) {
      client.greeted = true;
      continue;
    }
    // A lister asks instead of greeting, is answered, and goes.
    if (message->kind == ClientMessage::Kind::kListRequest) {
      if (!client.greeted) AnswerList(client);
      return false;
    }
    // Nothing counts before the hello.
    if (!client.greeted) return false;
    if (message->kind == ClientMessage::Kind::kShellDone) {
      if (client.role == ConsoleRole::kController) {
        shell_done_ = true;
        shell_status_ = message->status;
      }
      continue;
    }
    // A watcher's keys are not the sysop's.
    if (client.role == ConsoleRole::kController && keys_.size() < kMaxQueuedKeys) {
      keys_.push_back(message->key);
    }
  }
}

ConsoleServer::Client* ConsoleServer::Find(int fd) {
  for (Client& client : clients_) {
    if (client.fd == fd) return &client;
  }
  return nullptr;
}

void ConsoleServer::Drop(int fd) {
  auto it = std::find_if(clients_.begin(), clients_.end(),
                         [fd](const Client& client) { return client.fd == fd; });
  if (it == clients_.end()) return;
  const bool was_controller = it->role == ConsoleRole::kController;
  epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, fd, nullptr);
  close(fd);
  clients_.erase(it);
  if (!was_controller || clients_.empty()) return;
  // The longest-attached watcher takes the keys, one that has said its hello
  // before one that has not.
  auto greeted = std::find_if(clients_.begin(), clients_.end(),
                              [](const Client& client) { return client.greeted; });
  Client& next = greeted != clients_.end() ? *greeted : clients_.front();
  next.role = ConsoleRole::kController;
  if (next.behind) {
    next.role_unsent = true;
  } else if (!Send(next, EncodeRole(next.role))) {
    return;
  }
}

bool ConsoleServer::Send(Client& client, const std::string& message) {
  for (;;) {
    if (send(client.fd, message.data(), message.size(), MSG_DONTWAIT | MSG_NOSIGNAL) >= 0) {
      return true;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // Missed; it gets the newest frame once its socket has room again.
      client.behind = true;
      WatchWritable(client, true);
      return true;
    }
    Drop(client.fd);
    return false;
  }
}

void ConsoleServer::SendFrame(Client& client, const CellScreen& screen,
                              const std::string* encoded) {
  const std::string own =
      encoded ? std::string() : EncodeFrame(screen, client.sent_any ? &client.seen : nullptr);
  const std::string& frame = encoded ? *encoded : own;
  const uint64_t version = screen.version();
  const int fd = client.fd;
  if (!frame.empty() && !Send(client, frame)) return;
  Client* still = Find(fd);
  if (still == nullptr || still->behind) return;
  still->sent_any = true;
  still->sent_version = version;
  still->seen = screen;
}

void ConsoleServer::AnswerList(const Client& client) {
  const NodeActivity& now = CurrentNodeActivity();
  const std::string answer =
      EncodeActivity(ConsoleActivity{now.screen, now.since, now.detail, AttachedCount()});
  send(client.fd, answer.data(), answer.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
}

void ConsoleServer::WatchWritable(Client& client, bool writable) {
  epoll_event event{};
  event.events = writable ? EPOLLIN | EPOLLOUT : EPOLLIN;
  event.data.fd = client.fd;
  epoll_ctl(epoll_fd_, EPOLL_CTL_MOD, client.fd, &event);
}

void ConsoleServer::Publish(const CellScreen& screen) {
  if (clients_.empty()) return;
  // Clients that took the same version last get the same frame: each is
  // encoded once.
  std::vector<std::pair<uint64_t, std::string>> frames;
  // Drop() inside a send changes the list: walk it by descriptor.
  std::vector<int> fds;
  for (const Client& client : clients_) fds.push_back(client.fd);
  for (int fd : fds) {
    Client* client = Find(fd);
    if (client == nullptr || client->behind) continue;
    if (client->sent_any && client->sent_version == screen.version()) continue;
    if (!client->sent_any) {
      SendFrame(*client, screen, nullptr);
      continue;
    }
    auto same = std::find_if(frames.begin(), frames.end(), [client](const auto& frame) {
      return frame.first == client->sent_version;
    });
    if (same == frames.end()) {
      frames.emplace_back(client->sent_version, EncodeFrame(screen, &client->seen));
      same = frames.end() - 1;
    }
    SendFrame(*client, screen, &same->second);
  }
}

void ConsoleServer::Beep() {
  const std::string beep = EncodeBeep();
  std::vector<int> fds;
  for (const Client& client : clients_) fds.push_back(client.fd);
  for (int fd : fds) {
    Client* client = Find(fd);
    // A beep that does not fit is not worth a frame's place.
    if (client != nullptr && !client->behind) {
      send(client->fd, beep.data(), beep.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    }
  }
}

std::string ConsoleServer::TakeKey() {
  if (keys_.empty()) return {};
  std::string key = std::move(keys_.front());
  keys_.pop_front();
  return key;
}

bool ConsoleServer::HasController() const {
  return std::any_of(clients_.begin(), clients_.end(),
                     [](const Client& client) { return client.role == ConsoleRole::kController; });
}

int ConsoleServer::RunRemoteShell(const CellScreen& screen) {
  auto controller = std::find_if(clients_.begin(), clients_.end(), [](const Client& client) {
    return client.role == ConsoleRole::kController;
  });
  if (controller == clients_.end()) return 0;  // the sysop left: nobody to wait for
  const int fd = controller->fd;
  const uint64_t id = controller->id;
  const std::string request = EncodeShellRequest();
  for (;;) {
    if (send(fd, request.data(), request.size(), MSG_DONTWAIT | MSG_NOSIGNAL) >= 0) break;
    pollfd room{fd, POLLOUT, 0};
    if ((errno != EAGAIN && errno != EINTR) || poll(&room, 1, kShellRequestWaitMs) <= 0) {
      Drop(fd);
      return -1;
    }
  }
  shell_done_ = false;
  // The door's own keyboard waits for after the shell, outside the wait set.
  const int wait_fd = WaitFd(-1);
  // A copy: a companion's Service may not install or remove companions.
  const std::vector<platform::WaitCompanion*> companions = platform::WaitCompanions();
  // The checks and the wait are one step against the signals that end it:
  // a kill or hang-up that comes just before the wait still cuts it short.
  sigset_t ending, before;
  sigemptyset(&ending);
  for (int sig : {SIGHUP, SIGTERM, SIGINT, SIGQUIT}) sigaddset(&ending, sig);
  sigprocmask(SIG_BLOCK, &ending, &before);
  int status = 0;
  for (;;) {
    if (platform::EndRequested() || platform::LineHangupRaised()) break;
    std::vector<pollfd> polled = {{wait_fd, POLLIN, 0}};
    platform::AddCompanionFds(companions, polled);
    const int64_t due = platform::EarliestCompanionService(companions, NextServiceMs());
    timespec timeout{};
    if (due >= 0) {
      const int64_t ms = std::max<int64_t>(0, due - platform::MonotonicMs());
      timeout.tv_sec = static_cast<time_t>(ms / 1000);
      timeout.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    }
    const int ready = ppoll(polled.data(), polled.size(), due >= 0 ? &timeout : nullptr, &before);
    if (ready < 0) continue;  // EINTR: look again
    Service(screen);
    platform::ServeCompanions(companions, polled.data() + 1, platform::MonotonicMs());
    const auto still = std::find_if(clients_.begin(), clients_.end(),
                                    [id](const Client& client) { return client.id == id; });
    if (still == clients_.end()) break;  // the sysop left
    if (shell_done_) {
      status = shell_status_;
      break;
    }
  }
  sigprocmask(SIG_SETMASK, &before, nullptr);
  // Keys typed at the shell's terminal were the shell's.
  keys_.clear();
  return status;
}

void ConsoleServer::Close() {
  // The listener goes first: a client that sees its connection end and
  // reconnects at once must find no door, not a socket nobody will answer.
  CloseConsoleListener(listener_);
  for (const Client& client : clients_) close(client.fd);
  clients_.clear();
  keys_.clear();
  if (epoll_fd_ >= 0) close(epoll_fd_);
  epoll_fd_ = -1;
  local_fd_ = -1;
  accept_paused_until_ = -1;
}

}  // namespace gatepass::console
