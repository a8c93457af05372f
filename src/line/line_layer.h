// A line over another line. It forwards every operation to the line below and
// passes that line's carrier notice up; a layer that changes what crosses the
// line (telnet, the cursor-report filter, the caller's character set)
// overrides only what it changes. Layers are stacked once at start-up, from
// the door's settings, so the classic path knows nothing of them.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "src/line/line.h"

namespace gatepass::line {

class LineLayer : public Line {
 public:
  explicit LineLayer(std::unique_ptr<Line> inner) : inner_(std::move(inner)) {}

  int16_t Open(int16_t port, int16_t& irq_or_status, int16_t data_bits, int16_t parity,
               int32_t speed, int16_t flow, int16_t fossil) override {
    int16_t error = inner_->Open(port, irq_or_status, data_bits, parity, speed, flow, fossil);
    PassNotice();
    return error;
  }
  void PurgeInput() override { inner_->PurgeInput(); }
  int16_t CharsWaiting() override {
    int16_t waiting = inner_->CharsWaiting();
    PassNotice();
    return waiting;
  }
  uint8_t ReadByte() override { return inner_->ReadByte(); }
  int16_t CarrierLost() override { return inner_->CarrierLost(); }
  void SendText(std::string_view text) override {
    inner_->SendText(text);
    PassNotice();
  }
  void Flush() override {
    inner_->Flush();
    PassNotice();
  }
  // What this layer keeps back goes first, so that it is waited for too.
  void WaitSent(int limit_ms) override {
    Flush();
    inner_->WaitSent(limit_ms);
    PassNotice();
  }
  void SetDtr(int16_t on) override { inner_->SetDtr(on); }
  bool HasModem() const override { return inner_->HasModem(); }
  void Close() override { inner_->Close(); }
  int InputFd() const override { return inner_->InputFd(); }
  int OutputFd() const override { return inner_->OutputFd(); }
  int WakeAfterMs() override { return inner_->WakeAfterMs(); }
  std::vector<CursorReport> TakeCursorReports() override { return inner_->TakeCursorReports(); }
  bool SetCallerUtf8(bool on) override { return inner_->SetCallerUtf8(on); }

 protected:
  Line& inner() { return *inner_; }
  const Line& inner() const { return *inner_; }
  // Raises this layer's notice when the line below raised its own.
  void PassNotice() {
    if (inner_->TakeCarrierNotice()) RaiseCarrierNotice();
  }

 private:
  std::unique_ptr<Line> inner_;
};

}  // namespace gatepass::line
