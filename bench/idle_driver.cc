// A prompt that nobody answers, for bench/idle: a remote caller on the line
// that GATEPASS_LINE names, the sysop's terminal on standard input and output,
// and one GetInput that ends on Enter from the caller or after its time-out.
// Writes "waits=N cpu_seconds=S" to the file named by its first argument.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <span>

#include "src/display/status_line.h"
#include "src/dropfile/door_state.h"
#include "src/lintel/framework.h"
#include "src/lintel/input.h"
#include "src/lintel/time_checks.h"
#include "src/platform/clock.h"
#include "src/platform/line.h"
#include "src/platform/process.h"
#include "src/platform/services.h"
#include "src/platform/terminal.h"

namespace {

using namespace gatepass;

// The system clock, counting how often the loop went to sleep.
class CountingClock : public platform::Clock {
 public:
  platform::DateTime Now() override { return clock_.Now(); }
  bool Wait(std::span<const int> fds, int timeout_ms) override {
    ++waits;
    return clock_.Wait(fds, timeout_ms);
  }
  long waits = 0;

 private:
  platform::SystemClock clock_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: idle_driver RESULT_FILE [TIMEOUT_SECONDS]\n");
    return 2;
  }
  int timeout = argc > 2 ? std::atoi(argv[2]) : 90;

  CountingClock clock;
  std::unique_ptr<platform::Line> line = platform::MakeSystemLine();
  platform::SysopTerminal terminal = platform::OpenSysopTerminal();
  platform::InstallServices(platform::Services{&clock, line.get(), terminal.keyboard.get(),
                                               terminal.renderer.get(), nullptr});
  platform::SetEndHook([&](int) { platform::Platform().renderer->Shutdown(); });

  auto& s = dropfile::State();
  s.ProgramName = "Gatepass idle bench ";
  s.UserName = "IDLE CALLER";
  s.ConnectSpeed = "38400";
  s.ComPort = 1;
  s.LocalMode = 0;
  s.DisplayOn = dropfile::kTrue;
  s.AnsiDetected = dropfile::kTrue;
  s.UserAnsi = dropfile::kTrue;
  s.CrLf = "\r\n";
  s.Esc = "\x1b";
  s.NodeNumber = 1;
  s.CursorRow = 1;
  s.CursorColumn = 1;
  platform::DateTime now = clock.Now();
  s.DoorStartMinute = static_cast<int16_t>(now.hour * 60 + now.minute);
  s.LogonMinute = s.DoorStartMinute;
  s.TimeLeftAtEntry = 240;
  int16_t irq = 0;
  if (line->Open(s.ComPort, irq, 0, 0, 0, 0, 0) != 0) {
    std::fprintf(stderr, "idle_driver: cannot open the line (set GATEPASS_LINE)\n");
    return 1;
  }
  platform::ArmCarrierNotice(&lintel::CarrierLost);
  display::DrawStatusLine();

  std::clock_t cpu_start = std::clock();
  long waits_start = clock.waits;
  lintel::GetInput(1, timeout, 15, 0, 1, "Nobody answers this prompt: ", 11, 0, 5, 10, 1);
  double cpu = static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC;

  line->Close();
  platform::Platform().renderer->Shutdown();
  std::ofstream result(argv[1]);
  result << "waits=" << clock.waits - waits_start << " cpu_seconds=" << cpu
         << " input=" << (s.InputText == "-1" ? "timeout" : "key") << "\n";
  return 0;
}
