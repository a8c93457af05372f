#include "src/console/sysop_console.h"

#include <unistd.h>

#include "src/platform/process.h"
#include "src/platform/standard_error.h"
#include "src/platform/wait_companion.h"

namespace gatepass::console {

struct SysopConsole::Shared {
  Keyboard& local_keyboard;
  Renderer& local_renderer;
  platform::CommandRunner& local_commands;
  ConsoleServer& server;
  // The key read last came from the controller, not the local keyboard: a
  // shell it asks for runs on the controller's terminal.
  bool last_key_remote = false;
  std::string untold_problem;  // waits for the terminal to be given back

  bool ShellGoesRemote() const { return last_key_remote && server.HasController(); }
};

namespace {

SysopConsole* g_latest = nullptr;

class ConsoleKeyboard : public Keyboard {
 public:
  explicit ConsoleKeyboard(SysopConsole::Shared& shared) : shared_(shared) {}

  // The local key first, as the input loop takes the local key before the
  // caller's; then whatever the console has to do, and the controller's key.
  std::string ReadKey() override {
    std::string key = shared_.local_keyboard.ReadKey();
    if (!key.empty()) {
      shared_.last_key_remote = false;
      return key;
    }
    shared_.server.Service(Screen());
    key = shared_.server.TakeKey();
    if (!key.empty()) shared_.last_key_remote = true;
    return key;
  }

  int Fd() const override { return shared_.server.WaitFd(shared_.local_keyboard.Fd()); }

  bool HungUp() const override { return shared_.local_keyboard.HungUp(); }

 private:
  SysopConsole::Shared& shared_;
};

class ConsoleRenderer : public Renderer {
 public:
  explicit ConsoleRenderer(SysopConsole::Shared& shared) : shared_(shared) {}

  void Present(const CellScreen& screen) override {
    shared_.local_renderer.Present(screen);
    shared_.server.Publish(screen);
  }

  // A shell on the controller's terminal leaves the door's own terminal to
  // the door.
  void Suspend() override {
    if (shared_.ShellGoesRemote()) return;
    shared_.local_renderer.Suspend();
    local_suspended_ = true;
  }

  void Resume() override {
    if (!local_suspended_) return;
    local_suspended_ = false;
    shared_.local_renderer.Resume();
  }

  void Shutdown() override {
    shared_.local_renderer.Shutdown();
    shared_.server.Close();
    if (!shared_.untold_problem.empty()) {
      platform::WriteStandardError(shared_.untold_problem);
      shared_.untold_problem.clear();
    }
  }

  void Beep() override {
    shared_.local_renderer.Beep();
    shared_.server.Beep();
  }

  void ShowNote(std::string_view text) override { shared_.local_renderer.ShowNote(text); }

 private:
  SysopConsole::Shared& shared_;
  bool local_suspended_ = false;
};

// The console while the door waits for a command: clients attach, are read
// and answered, and get the frames the door presents meanwhile. The
// controller's keys are kept for after the command, as the door's own
// keyboard keeps its keys in the terminal; the door's keyboard is left out of
// the wait, so that keys waiting there never wake it.
class ConsoleWaitCompanion : public platform::WaitCompanion {
 public:
  explicit ConsoleWaitCompanion(ConsoleServer& server) : server_(server) {}
  int Fd() const override { return server_.Listening() ? server_.WaitFd(-1) : -1; }
  int64_t NextServiceMs() const override { return server_.NextServiceMs(); }
  void Service(int64_t now_ms) override {
    (void)now_ms;
    server_.Service(Screen());
  }

 private:
  ConsoleServer& server_;
};

class ConsoleCommandRunner : public platform::CommandRunner {
 public:
  explicit ConsoleCommandRunner(SysopConsole::Shared& shared)
      : shared_(shared), companion_(shared.server) {}

  int Run(const std::string& command_line, int in_fd, int out_fd) override {
    const platform::ScopedWaitCompanion serving(companion_);
    return shared_.local_commands.Run(command_line, in_fd, out_fd);
  }
  std::string TakeCommandErrors() override { return shared_.local_commands.TakeCommandErrors(); }

  // Where the door runs there may be no terminal at all, or one that is not
  // the sysop's who asked: the shell goes to the terminal the key came from.
  int RunShell() override {
    // The remote shell's wait serves the console itself.
    if (shared_.ShellGoesRemote()) return shared_.server.RunRemoteShell(Screen());
    const platform::ScopedWaitCompanion serving(companion_);
    return shared_.local_commands.RunShell();
  }

 private:
  SysopConsole::Shared& shared_;
  ConsoleWaitCompanion companion_;
};

}  // namespace

SysopConsole::SysopConsole(Keyboard& keyboard, Renderer& renderer,
                           platform::CommandRunner& commands)
    : shared_(new Shared{keyboard, renderer, commands, server_, false, {}}),
      keyboard_(std::make_unique<ConsoleKeyboard>(*shared_)),
      renderer_(std::make_unique<ConsoleRenderer>(*shared_)),
      commands_(std::make_unique<ConsoleCommandRunner>(*shared_)) {
  g_latest = this;
}

SysopConsole::~SysopConsole() {
  if (g_latest == this) g_latest = nullptr;
}

std::string SysopConsole::Publish(const ConsoleDirectory& directory, const ConsoleHello& door) {
  std::string problem = server_.Listen(directory, door);
  if (problem.empty()) {
    platform::AddKillRestore(&RemoveConsoleSocketAtKill);
    return problem;
  }
  const std::string said = "node " + std::to_string(door.node) +
                           "'s console cannot be published, the door runs without it: " + problem;
  // Judged now, while the caller's line is open and can be told from it.
  if (platform::StandardErrorIsCallersLine()) return problem;
  // Written over the sysop's screen it would be wiped at the next drawing.
  if (shared_->local_keyboard.Fd() >= 0 && isatty(STDERR_FILENO)) {
    shared_->untold_problem = said;
  } else {
    platform::WriteStandardError(said);
  }
  return problem;
}

void PublishConsole(const ConsoleHello& door) {
  if (g_latest != nullptr) g_latest->Publish(DoorConsoleDirectory(), door);
}

}  // namespace gatepass::console
