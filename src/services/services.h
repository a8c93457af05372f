// Folder src/services: the wiring of line, console, clock and command runner,
// and the trial run. It may use src/line, src/console and src/platform.
//
// The platform services the rest of the door runs against. The program wires
// the real ones at start; tests wire fakes.
#pragma once

#include <string_view>

#include "src/console/terminal.h"
#include "src/line/line.h"
#include "src/platform/clock.h"
#include "src/platform/commands.h"

namespace gatepass::services {

struct Services {
  platform::Clock* clock = nullptr;
  line::Line* line = nullptr;
  console::Keyboard* keyboard = nullptr;
  console::Renderer* renderer = nullptr;
  platform::CommandRunner* commands = nullptr;
};

// Never null members: until something is installed, a system clock, a
// headless keyboard and renderer, a line that was never opened and the system
// command runner stand in.
Services& Platform();
void InstallServices(const Services& services);

// Shows the cells on the sysop's terminal now.
void PresentScreen();

// Before any wait (for input, a delay, a command, the end): the caller gets
// all the text the line has gathered and the sysop's terminal shows the
// cells. A line found gone here raises the carrier notice as a send would.
void BeforeWait();

// Waits n x 18/18.2 seconds on the platform clock; 0 returns at once.
void DelaySeconds(int16_t n);

}  // namespace gatepass::services

namespace gatepass::services {

// The carrier-loss notice. Once armed, a kit operation below that finds the
// carrier gone makes `handler` run as soon as the operation has returned (the
// framework routes it to its carrier-loss exit, which does not return).
void ArmCarrierNotice(void (*handler)());
void DisarmCarrierNotice();
bool CarrierNoticeArmed();

// Kit operations on the installed line with the notice serviced afterwards.
void KitSend(std::string_view text);
int16_t KitCharsWaiting();

}  // namespace gatepass::services
