#include <memory>
#include <string>

#include "src/line/line_backends.h"
#include "src/line/line_choice.h"
#include "src/line/line_layer.h"
#include "src/line/line_output_buffer.h"
#include "src/line/line_settings.h"
#include "src/platform/errors.h"
#include "src/platform/last_failure.h"
#include "src/platform/process.h"
#include "src/platform/standard_error.h"

namespace gatepass::line {

std::string DeviceForPort(int16_t port) {
  if (port >= 1 && port <= 15) return "/dev/ttyS" + std::to_string(port - 1);
  switch (port) {
    case 0x3F8:
      return "/dev/ttyS0";
    case 0x2F8:
      return "/dev/ttyS1";
    case 0x3E8:
      return "/dev/ttyS2";
    case 0x2E8:
      return "/dev/ttyS3";
    default:
      return {};
  }
}

void ReportUnopenableLine(const std::string& problem) {
  platform::WriteStandardError("the caller's line cannot be opened: " + problem);
  // The fatal-error report and LINTEL.ERR name it too.
  platform::NoteFailure(platform::kErrDeviceUnavailable, problem);
}

namespace {

// The backend for the line setting (GATEPASS_LINE, or what start-up handed
// over), or for the port number when there is none; null when the setting
// names nothing usable. A malformed connect: or unix: setting still gets its
// backend, which says what is wrong with it when it is opened.
std::unique_ptr<Line> BackendFor(int16_t port) {
  std::string setting = CallerLineSetting();
  if (setting == "stdio") return std::make_unique<InheritedLine>(0, 1);
  if (setting.rfind("fd:", 0) == 0) {
    const int fd = DescriptorOfSetting(setting);
    if (fd < 0) return nullptr;
    return std::make_unique<InheritedLine>(fd, fd);
  }
  if (ConnectTarget target = ConnectTargetOfSetting(setting);
      target.kind != ConnectTarget::Kind::kNone) {
    return std::make_unique<ConnectedLine>(std::move(target));
  }
  if (!setting.empty()) return std::make_unique<DeviceLine>(setting);
  std::string device = DeviceForPort(port);
  if (device.empty()) return nullptr;
  return std::make_unique<DeviceLine>(device);
}

// Chooses the backend at every open, so that a re-open after an idle spell
// picks up the same line the same way.
class SystemLine : public Line {
 public:
  int16_t Open(int16_t port, int16_t& irq_or_status, int16_t data_bits, int16_t parity,
               int32_t speed, int16_t flow, int16_t fossil) override {
    Close();
    backend_.reset();
    if (fossil) irq_or_status = 0;
    // Port 0 is no line at all: nothing is opened (so in FOSSIL mode there is
    // no driver answer), and every operation does nothing, whatever
    // GATEPASS_LINE says.
    if (port == 0) return platform::kErrNone;
    std::unique_ptr<Line> backend = BackendFor(port);
    if (!backend) return platform::kErrDeviceUnavailable;
    int16_t ignored_status = 0;
    int16_t error = backend->Open(port, ignored_status, data_bits, parity, speed, flow, fossil);
    if (error != platform::kErrNone) return error;
    // There is no FOSSIL driver on Linux: the same device serves, and the
    // driver's answer says whether it opened.
    if (fossil) irq_or_status = kFossilPresent;
    backend_ = std::move(backend);
    return platform::kErrNone;
  }
  void PurgeInput() override {
    if (backend_) backend_->PurgeInput();
  }
  int16_t CharsWaiting() override {
    int16_t waiting = backend_ ? backend_->CharsWaiting() : 0;
    PassNotice();
    return waiting;
  }
  uint8_t ReadByte() override { return backend_ ? backend_->ReadByte() : 0; }
  int16_t CarrierLost() override { return backend_ ? backend_->CarrierLost() : 0; }
  void SendText(std::string_view text) override {
    if (!backend_) return;
    backend_->SendText(text);
    PassNotice();
  }
  void Flush() override {
    if (!backend_) return;
    backend_->Flush();
    PassNotice();
  }
  void SetDtr(int16_t on) override {
    if (backend_) backend_->SetDtr(on);
  }
  bool HasModem() const override { return backend_ && backend_->HasModem(); }
  void Close() override {
    if (backend_) backend_->Close();
  }
  int InputFd() const override { return backend_ ? backend_->InputFd() : -1; }
  int OutputFd() const override { return backend_ ? backend_->OutputFd() : -1; }
  int WakeAfterMs() override { return backend_ ? backend_->WakeAfterMs() : -1; }

 private:
  void PassNotice() {
    if (backend_ && backend_->TakeCarrierNotice()) RaiseCarrierNotice();
  }

  std::unique_ptr<Line> backend_;
};

// A line whose settings are wrong never opens: it says why on standard error
// and the door's start-up reports the line as unavailable.
class MisconfiguredLine : public LineLayer {
 public:
  MisconfiguredLine(std::unique_ptr<Line> inner, std::string problem)
      : LineLayer(std::move(inner)), problem_(std::move(problem)) {}
  int16_t Open(int16_t, int16_t& irq_or_status, int16_t, int16_t, int32_t, int16_t,
               int16_t fossil) override {
    if (fossil) irq_or_status = 0;
    ReportUnopenableLine(problem_);
    return platform::kErrDeviceUnavailable;
  }

 private:
  std::string problem_;
};

}  // namespace

std::unique_ptr<Line> MakeSystemLine() {
  InstallLineSignals();
  std::unique_ptr<Line> line = std::make_unique<SystemLine>();
  const LineSettings settings = ReadLineSettings();
  if (!settings.problem.empty()) {
    return std::make_unique<MisconfiguredLine>(std::move(line), settings.problem);
  }
  // Gathering sits at the bottom so that everything above, telnet's own
  // answers included, reaches the caller in as few writes as it can.
  line = MakeOutputBuffer(std::move(line));
  if (settings.telnet == TelnetMode::kTelnet) line = MakeTelnetLayer(std::move(line));
  if (settings.telnet == TelnetMode::kEscape) line = MakeIacEscapeLayer(std::move(line));
  line = MakeCursorReportFilter(std::move(line));
  if (settings.charset != CallerCharset::kCp437) {
    line = MakeCharsetLayer(std::move(line), settings.charset);
  }
  return line;
}

}  // namespace gatepass::line
