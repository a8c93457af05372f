#include "src/console/console_client.h"

#include <dirent.h>
#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <ctime>
#include <map>

#include "src/console/cell_screen.h"
#include "src/console/console_wire.h"
#include "src/console/terminal.h"
#include "src/platform/clock.h"
#include "src/platform/commands.h"
#include "src/platform/visible_text.h"

namespace gatepass::console {

namespace {

// How long --list waits for a door to answer.
constexpr int kListAnswerMs = 1000;
// While no door runs on the node, how often the client looks again.
constexpr int kRetryMs = 1000;
// How long after the sysop's F5 the door's shell request counts as its
// answer (the door takes the key at its next pass, or after a transfer).
constexpr int64_t kShellAskedMs = 30000;

// What a door sends (its caller's name, its screen, its version) is another
// program's text: it is shown, never obeyed, by the terminal.
void SayError(const std::string& message) {
  const std::string line = "gatepass: " + platform::VisibleText(message) + "\n";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

// The node number of a socket's file name, gatepass.N.sock.
std::optional<int> NodeOfName(const std::string& name) {
  constexpr std::string_view kPrefix = "gatepass.";
  constexpr std::string_view kSuffix = ".sock";
  if (name.size() <= kPrefix.size() + kSuffix.size() || name.rfind(kPrefix, 0) != 0 ||
      name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0) {
    return std::nullopt;
  }
  const std::string digits =
      name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
  if (digits.empty() || digits.size() > 5 ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  return std::stoi(digits);
}

// One message from the door, waiting at most `timeout_ms` (-1: not at all
// beyond what is there). Empty when none came; `gone` when the door closed.
std::optional<std::string> ReceiveOne(int fd, int timeout_ms, bool& gone) {
  gone = false;
  if (timeout_ms > 0) {
    pollfd polled{fd, POLLIN, 0};
    if (poll(&polled, 1, timeout_ms) <= 0) return std::nullopt;
  }
  std::string buffer(kConsoleDoorMessageMax + 1, '\0');
  for (;;) {
    const ssize_t n = recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT | MSG_TRUNC);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return std::nullopt;
    if (n <= 0) {
      gone = true;
      return std::nullopt;
    }
    buffer.resize(static_cast<size_t>(n));  // a longer one shows as too long
    return buffer;
  }
}

// The local time of day as HH:MM:SS.
std::string TimeOfDay() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  char text[16] = "";
  if (localtime_r(&now, &local) != nullptr) std::strftime(text, sizeof text, "%H:%M:%S", &local);
  return text;
}

// A door that took the connection (or has it waiting) but could not be
// asked: it is there, and busy.
constexpr const char* kBusyDoor = "busy: its door has not answered yet";

// A socket's door, asked for its hello.
RunningNode AskNode(const ConsoleDirectory& directory, int node) {
  RunningNode found;
  found.node = node;
  found.path = ConsoleSocketPath(directory.path, node);
  ConsoleConnection connection = ConnectToConsole(directory, node);
  if (connection.outcome == ConsoleConnection::Outcome::kRefused) {
    found.problem = connection.problem;
    return found;
  }
  if (connection.outcome != ConsoleConnection::Outcome::kConnected) {
    found.node = 0;  // stale or unreachable: no door runs there
    if (connection.outcome == ConsoleConnection::Outcome::kBusy) {
      found.node = node;
      found.problem = kBusyDoor;
    }
    return found;
  }
  bool gone = false;
  const int64_t deadline = platform::MonotonicMs() + kListAnswerMs;
  const std::optional<std::string> bytes = ReceiveOne(connection.fd, kListAnswerMs, gone);
  if (!bytes) {
    close(connection.fd);
    // A connection that was taken and closed unanswered (a door with every
    // place taken) still means a door is there.
    found.problem = kBusyDoor;
    return found;
  }
  CellScreen scratch;
  const DecodedDoorMessage decoded = DecodeDoorMessage(*bytes, scratch);
  if (!decoded.message || decoded.message->kind != DoorMessage::Kind::kHello) {
    found.problem = decoded.problem.empty() ? "it did not greet" : decoded.problem;
    if (!decoded.other_door_version.empty()) {
      found.problem = decoded.other_door_version + ": " + found.problem;
    }
    close(connection.fd);
    return found;
  }
  found.caller = decoded.message->hello.caller;
  found.door_version = decoded.message->hello.door_version;
  // Asked what the caller is doing; the first frame comes before the answer.
  const std::string ask = EncodeListRequest();
  if (send(connection.fd, ask.data(), ask.size(), MSG_DONTWAIT | MSG_NOSIGNAL) >= 0) {
    for (;;) {
      const int64_t left = deadline - platform::MonotonicMs();
      if (left <= 0) break;
      const std::optional<std::string> next =
          ReceiveOne(connection.fd, static_cast<int>(left), gone);
      if (!next) break;
      const DecodedDoorMessage answer = DecodeDoorMessage(*next, scratch);
      if (answer.message && answer.message->kind == DoorMessage::Kind::kActivity) {
        found.activity = answer.message->activity;
        break;
      }
    }
  }
  close(connection.fd);
  return found;
}

// "14:02", the local time of `unix_time`; "-" when it is not known.
std::string HoursMinutes(int64_t unix_time) {
  const auto when = static_cast<std::time_t>(unix_time);
  std::tm local{};
  char text[16] = "-";
  if (unix_time > 0 && localtime_r(&when, &local) != nullptr) {
    std::strftime(text, sizeof text, "%H:%M", &local);
  }
  return text;
}

std::string DirectoryList(const std::vector<ConsoleDirectory>& directories) {
  std::string text;
  for (const ConsoleDirectory& directory : directories) {
    if (!text.empty()) text += " and ";
    text += directory.path;
  }
  return text;
}

// One attachment of this terminal to a node, through the door's restarts.
class Attachment {
 public:
  Attachment(int node, std::vector<ConsoleDirectory> directories, SysopTerminal terminal,
             std::string own_version)
      : node_(node),
        directories_(std::move(directories)),
        terminal_(std::move(terminal)),
        own_version_(std::move(own_version)) {}
  ~Attachment() {
    if (fd_ >= 0) close(fd_);
    terminal_.renderer->Shutdown();
  }
  Attachment(const Attachment&) = delete;
  Attachment& operator=(const Attachment&) = delete;

  // Returns the exit status; `said` is the line for standard error once the
  // terminal is given back.
  int Run(std::string& said) {
    DrawWaiting("No door is running on node " + std::to_string(node_) + ".");
    for (;;) {
      if (fd_ < 0) {
        const std::optional<std::string> refused = TryConnect();
        if (refused) {
          said = *refused;
          return 1;
        }
      }
      Present();

      const int keyboard_fd = terminal_.keyboard->Fd();
      std::array<pollfd, 2> polled{pollfd{keyboard_fd, POLLIN, 0}, pollfd{fd_, POLLIN, 0}};
      // Without a door, or without the keyboard (a terminal that hung up),
      // look again in a while; otherwise wait for either.
      const int timeout = fd_ < 0 || keyboard_fd < 0 ? kRetryMs : -1;
      poll(polled.data(), polled.size(), timeout);

      if (std::optional<int> end = TakeKeys(said)) return *end;
      if (fd_ >= 0) {
        if (std::optional<std::string> problem = TakeMessages()) {
          said = *problem;
          return 1;
        }
      }
    }
  }

 private:
  // Connects when the node's door is there; a reason to stop when its socket
  // may not be used.
  std::optional<std::string> TryConnect() {
    for (const ConsoleDirectory& directory : directories_) {
      const std::string path = ConsoleSocketPath(directory.path, node_);
      ConsoleConnection connection = ConnectToConsole(directory, node_);
      switch (connection.outcome) {
        case ConsoleConnection::Outcome::kRefused:
          return connection.problem;
        case ConsoleConnection::Outcome::kConnected:
          fd_ = connection.fd;
          path_ = path;
          attached_ = false;
          // After a door ended, its end stays on the screen until a new door
          // answers: the sysop sees that the call is over.
          if (ended_.empty()) {
            DrawWaiting("Node " + std::to_string(node_) + "'s door has not answered yet.");
          }
          return std::nullopt;
        case ConsoleConnection::Outcome::kBusy:
        case ConsoleConnection::Outcome::kNoDoor:
          break;
      }
    }
    return std::nullopt;
  }

  // The sysop's keys; the exit status when the sysop leaves.
  std::optional<int> TakeKeys(std::string& said) {
    for (;;) {
      const std::string key = terminal_.keyboard->ReadKey();
      if (terminal_.keyboard->HungUp()) return 0;
      if (key.empty()) return std::nullopt;
      if (key.size() == 1 && key[0] == kDetachKey) {
        said = fd_ >= 0 && attached_ ? "detached from node " + std::to_string(node_) +
                                           "; the door and its caller go on"
                                     : "";
        return 0;
      }
      // A watcher's keys would not be taken: they are not sent.
      if (fd_ < 0 || !attached_ || role_ != ConsoleRole::kController) continue;
      // The sysop's own F5: the shell the door asks for next is this one.
      if (key == std::string("\0\x3F", 2)) shell_asked_ms_ = platform::MonotonicMs();
      const std::string message = EncodeKey(key);
      send(fd_, message.data(), message.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    }
  }

  // Everything the door sent; a reason to stop when it speaks otherwise.
  std::optional<std::string> TakeMessages() {
    for (;;) {
      bool gone = false;
      const std::optional<std::string> bytes = ReceiveOne(fd_, 0, gone);
      if (gone) {
        Disconnect();
        return std::nullopt;
      }
      if (!bytes) return std::nullopt;
      const DecodedDoorMessage decoded = DecodeDoorMessage(*bytes, screen_);
      if (!decoded.message) return Unusable(decoded);
      const DoorMessage& message = *decoded.message;
      switch (message.kind) {
        case DoorMessage::Kind::kHello: {
          attached_ = true;
          ended_.clear();
          door_ = message.hello;
          role_ = message.hello.role;
          // The answer that keeps this connection: one that never gives it
          // is dropped, so held connections cannot fill the door's places.
          const std::string answer = EncodeClientHello();
          send(fd_, answer.data(), answer.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
          break;
        }
        case DoorMessage::Kind::kRole:
          role_ = message.role;
          break;
        case DoorMessage::Kind::kFrame:
        case DoorMessage::Kind::kActivity:
          break;
        case DoorMessage::Kind::kBeep:
          terminal_.renderer->Beep();
          break;
        case DoorMessage::Kind::kShellRequest:
          TakeShellRequest();
          break;
      }
      if (attached_) ShowRole();
    }
  }

  std::string Unusable(const DecodedDoorMessage& decoded) const {
    const std::string node = "node " + std::to_string(node_);
    if (decoded.other_wire_version == 0) {
      return node + "'s console (" + path_ + "): " + decoded.problem;
    }
    const std::string door =
        decoded.other_door_version.empty() ? "another version" : decoded.other_door_version;
    return node + " runs " + door + " (console protocol " +
           std::to_string(decoded.other_wire_version) + "), this gatepass is " + own_version_ +
           " (console protocol " + std::to_string(kConsoleWireVersion) +
           "): attach with the gatepass that runs the door";
  }

  // A shell runs here only because this sysop just pressed F5: a door that
  // asks on its own is told the shell is done without one having run.
  void TakeShellRequest() {
    const bool asked =
        shell_asked_ms_ >= 0 && platform::MonotonicMs() - shell_asked_ms_ <= kShellAskedMs;
    shell_asked_ms_ = -1;
    if (asked) {
      RunShell();
      return;
    }
    const std::string done = EncodeShellDone(-1);
    send(fd_, done.data(), done.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  }

  // The sysop's shell, here on this terminal, while the door waits for it.
  void RunShell() {
    terminal_.renderer->Suspend();
    const std::string hint = "gatepass: node " + std::to_string(node_) +
                             "'s caller waits while you are in this shell; leave it to go back.\n";
    std::fputs(hint.c_str(), stdout);
    std::fflush(stdout);
    platform::SystemCommandRunner commands;
    const int status = commands.RunShell();
    terminal_.renderer->Resume();
    const std::string done = EncodeShellDone(status);
    send(fd_, done.data(), done.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  }

  void Disconnect() {
    close(fd_);
    fd_ = -1;
    if (attached_) {
      ended_ = "The door on node " + std::to_string(node_) + " has ended at " + TimeOfDay() + ".";
    }
    attached_ = false;
    DrawWaiting(ended_.empty() ? "No door is running on node " + std::to_string(node_) + "."
                               : ended_);
  }

  void ShowRole() {
    std::string note = "node " + std::to_string(node_) + "  " + door_.caller + "  ";
    note += role_ == ConsoleRole::kController ? "your keys are the sysop's"
                                              : "watching: another sysop has the keys";
    terminal_.renderer->ShowNote(note + "  Ctrl-] detaches");
  }

  // The client's own screen while there is no door's to show.
  void DrawWaiting(const std::string& why) {
    screen_.Reset();
    screen_.SetCursorVisible(false);
    const auto centred = [this](int row, const std::string& text) {
      const int column =
          std::max(1, (CellScreen::kColumns - static_cast<int>(text.size())) / 2 + 1);
      screen_.Locate(row, column);
      screen_.Print(text.substr(0, CellScreen::kColumns));
    };
    centred(11, why);
    centred(12, "Waiting for it to start; gatepass --list shows the running nodes.");
    centred(14, "Ctrl-] leaves.");
    screen_.SetColor(7, 0);
    terminal_.renderer->ShowNote("node " + std::to_string(node_) + "  waiting for its door");
  }

  void Present() { terminal_.renderer->Present(screen_); }

  int node_;
  std::vector<ConsoleDirectory> directories_;
  SysopTerminal terminal_;
  std::string own_version_;
  CellScreen screen_;
  int fd_ = -1;
  std::string path_;
  bool attached_ = false;  // the door's hello came
  ConsoleHello door_;
  ConsoleRole role_ = ConsoleRole::kWatcher;
  std::string ended_;            // how the last door's end was told, until a new one answers
  int64_t shell_asked_ms_ = -1;  // when this sysop last pressed F5, -1 once answered
};

}  // namespace

std::vector<RunningNode> FindRunningNodes(const std::vector<ConsoleDirectory>& directories,
                                          std::vector<std::string>* untrusted) {
  std::map<int, RunningNode> nodes;
  for (const ConsoleDirectory& directory : directories) {
    // Nothing in a directory that is not its user's own is believed.
    if (std::string why = UntrustedDirectory(directory); !why.empty()) {
      if (untrusted != nullptr) untrusted->push_back(why);
      continue;
    }
    DIR* listing = opendir(directory.path.c_str());
    if (listing == nullptr) continue;
    std::vector<int> sockets;
    while (dirent* entry = readdir(listing)) {
      const std::optional<int> node = NodeOfName(entry->d_name);
      if (node && nodes.count(*node) == 0) sockets.push_back(*node);
    }
    closedir(listing);
    for (int node : sockets) {
      RunningNode found = AskNode(directory, node);
      if (found.node != 0) nodes.emplace(node, found);
    }
  }
  std::vector<RunningNode> running;
  for (auto& [node, found] : nodes) running.push_back(found);
  return running;
}

int ListConsoles(std::FILE* out) {
  const std::vector<ConsoleDirectory> directories = ClientConsoleDirectories();
  std::vector<std::string> untrusted;
  const std::vector<RunningNode> nodes = FindRunningNodes(directories, &untrusted);
  std::string text;
  if (nodes.empty()) {
    text = "No node is running a door (looked in " + DirectoryList(directories) + ").\n";
  } else {
    text = "NODE  CALLER                          SINCE  SYSOPS  SCREEN\n";
    for (const RunningNode& node : nodes) {
      char row[128];
      if (node.problem.empty()) {
        std::string since = "-";
        std::string sysops = "-";
        std::string screen = "(its door did not say)";
        if (node.activity) {
          since = HoursMinutes(node.activity->since);
          sysops = std::to_string(node.activity->sysops);
          screen = node.activity->screen.empty() ? "-" : node.activity->screen;
          if (!node.activity->detail.empty()) screen += ": " + node.activity->detail;
        }
        const std::string caller = platform::VisibleText(node.caller);
        std::snprintf(row, sizeof row, "%4d  %-30.30s  %5s  %6s  ", node.node, caller.c_str(),
                      since.c_str(), sysops.c_str());
        text += row + platform::VisibleText(screen) + "\n";
      } else {
        std::snprintf(row, sizeof row, "%4d  ", node.node);
        text += row + platform::VisibleText(node.problem) + "\n";
      }
    }
  }
  for (const std::string& why : untrusted) {
    text = platform::VisibleText(why) + ": not looked in.\n" + text;
  }
  // A name cut at the column's width may end inside a character.
  std::fputs(platform::VisibleLines(text).c_str(), out);
  return std::fflush(out) == 0 ? 0 : 1;
}

int AttachConsole(std::optional<int> node, const std::string& own_version) {
  const std::vector<ConsoleDirectory> directories = ClientConsoleDirectories();
  if (!node) {
    std::vector<std::string> untrusted;
    const std::vector<RunningNode> nodes = FindRunningNodes(directories, &untrusted);
    for (const std::string& why : untrusted) SayError(why + ": not looked in");
    if (nodes.empty()) {
      SayError("no node is running a door (looked in " + DirectoryList(directories) + ")");
      return 1;
    }
    if (nodes.size() > 1) {
      std::string list;
      for (const RunningNode& found : nodes) {
        list += (list.empty() ? "" : ", ") + std::to_string(found.node);
      }
      SayError("nodes " + list + " are running: name one, gatepass --attach NODE");
      return 1;
    }
    node = nodes.front().node;
  }
  std::string problem;
  SysopTerminal terminal = OpenAttachTerminal(problem, kDetachKey);
  if (!problem.empty()) {
    SayError("--attach needs a terminal of its own: " + problem);
    return 1;
  }
  std::string said;
  int status = 0;
  {
    Attachment attachment(*node, directories, std::move(terminal), own_version);
    status = attachment.Run(said);
  }
  // The attachment's terminal is given back when it goes; then the word.
  if (!said.empty()) SayError(said);
  return status;
}

}  // namespace gatepass::console
