// The sysop's console for any terminal: layers over the door's own keyboard,
// renderer and command runner that, once the console is published, also
// serve the sysops attached to the node's socket (gatepass --attach). The
// controller's keys come in as local keys, every presented screen goes out to
// the clients, and a shell asked for from the controller's keyboard runs on
// the controller's terminal. Until published, and with nobody attached, the
// layers pass everything through as it is.
#pragma once

#include <memory>
#include <string>

#include "src/console/console_server.h"
#include "src/console/console_socket.h"
#include "src/console/console_wire.h"
#include "src/console/terminal.h"
#include "src/platform/commands.h"

namespace gatepass::console {

class SysopConsole {
 public:
  SysopConsole(Keyboard& keyboard, Renderer& renderer, platform::CommandRunner& commands);
  ~SysopConsole();
  SysopConsole(const SysopConsole&) = delete;
  SysopConsole& operator=(const SysopConsole&) = delete;

  Keyboard& keyboard() { return *keyboard_; }
  Renderer& renderer() { return *renderer_; }
  platform::CommandRunner& commands() { return *commands_; }
  ConsoleServer& server() { return server_; }

  // Listens for the node that `door` names; returns why not, empty when it
  // listens. The reason is also told once on standard error: at once, or,
  // when standard error is the terminal the sysop's screen is drawn on, once
  // that terminal has been given back.
  std::string Publish(const ConsoleDirectory& directory, const ConsoleHello& door);

  struct Shared;

 private:
  ConsoleServer server_;
  std::unique_ptr<Shared> shared_;
  std::unique_ptr<Keyboard> keyboard_;
  std::unique_ptr<Renderer> renderer_;
  std::unique_ptr<platform::CommandRunner> commands_;
};

// Publishes the console of the SysopConsole made last in this process in the
// door's console directory (console_socket.h); nothing without one.
void PublishConsole(const ConsoleHello& door);

}  // namespace gatepass::console
