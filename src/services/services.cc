#include "src/services/services.h"

#include "src/console/ansi_console.h"
#include "src/console/cell_screen.h"
#include "src/platform/standard_error.h"

namespace gatepass::services {

namespace {

// A line that was never opened: no port, no carrier loss, nothing sent.
class ClosedLine : public line::Line {
 public:
  int16_t Open(int16_t, int16_t&, int16_t, int16_t, int32_t, int16_t, int16_t) override {
    return kErrDeviceUnavailableValue;
  }
  void PurgeInput() override {}
  int16_t CharsWaiting() override { return 0; }
  uint8_t ReadByte() override { return 0; }
  int16_t CarrierLost() override { return 0; }
  void SendText(std::string_view) override {}
  void SetDtr(int16_t) override {}
  bool HasModem() const override { return false; }
  void Close() override {}
  int InputFd() const override { return -1; }
  int OutputFd() const override { return -1; }

 private:
  static constexpr int16_t kErrDeviceUnavailableValue = 68;
};

Services Defaults() {
  static platform::SystemClock clock;
  static ClosedLine line;
  static console::HeadlessKeyboard keyboard;
  static console::HeadlessRenderer renderer;
  static platform::SystemCommandRunner commands;
  return Services{&clock, &line, &keyboard, &renderer, &commands};
}

Services& Current();

platform::LineDescriptors CallersLineDescriptors() {
  const line::Line& line = *Current().line;
  return {line.InputFd(), line.OutputFd()};
}

void Bell() { Current().renderer->Beep(); }

// The lower layers ask the installed services through these hooks; they are
// set as the services first come into use, before which the defaults (no
// line open, a silent renderer) are what the hooks' absence gives anyway.
bool SetHooks() {
  platform::SetCallersLineDescriptors(&CallersLineDescriptors);
  console::SetBell(&Bell);
  return true;
}

Services& Current() {
  static Services services = Defaults();
  static const bool hooked = SetHooks();
  (void)hooked;
  return services;
}

void (*g_notice_handler)() = nullptr;

void ServiceNotice() {
  if (Current().line->TakeCarrierNotice() && g_notice_handler) g_notice_handler();
}

}  // namespace

Services& Platform() { return Current(); }

void InstallServices(const Services& services) {
  Services defaults = Defaults();
  Services& current = Current();
  current.clock = services.clock ? services.clock : defaults.clock;
  current.line = services.line ? services.line : defaults.line;
  current.keyboard = services.keyboard ? services.keyboard : defaults.keyboard;
  current.renderer = services.renderer ? services.renderer : defaults.renderer;
  current.commands = services.commands ? services.commands : defaults.commands;
}

void PresentScreen() { Current().renderer->Present(console::Screen()); }

void BeforeWait() {
  Current().line->Flush();
  PresentScreen();
  ServiceNotice();
}

// 18 timer ticks of 1/18.2 s per unit. The screen is shown first: a pause is
// where the sysop reads what was just written.
void DelaySeconds(int16_t n) {
  if (n <= 0) return;
  BeforeWait();
  const int64_t ms = (static_cast<int64_t>(n) * 18 * 10000 + 91) / 182;
  Platform().clock->Wait({}, static_cast<int>(ms));
}

void ArmCarrierNotice(void (*handler)()) {
  Current().line->TakeCarrierNotice();  // a stale notice from before arming does not count
  g_notice_handler = handler;
}

void DisarmCarrierNotice() { g_notice_handler = nullptr; }

bool CarrierNoticeArmed() { return g_notice_handler != nullptr; }

void KitSend(std::string_view text) {
  Current().line->SendText(text);
  ServiceNotice();
}

int16_t KitCharsWaiting() {
  int16_t waiting = Current().line->CharsWaiting();
  ServiceNotice();
  return waiting;
}

}  // namespace gatepass::services
