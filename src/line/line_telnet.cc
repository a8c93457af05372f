#include "src/line/line_telnet.h"

#include <stdlib.h>

#include <cstdio>
#include <utility>

#include "src/line/line_settings.h"
#include "src/platform/errors.h"

namespace gatepass::line {

TelnetLine::TelnetLine(std::unique_ptr<Line> inner)
    : LineLayer(std::move(inner)), codec_(TelnetLineEnds::kText) {}

int16_t TelnetLine::Open(int16_t port, int16_t& irq_or_status, int16_t data_bits, int16_t parity,
                         int32_t speed, int16_t flow, int16_t fossil) {
  if (!codec_.ok()) {
    if (fossil) irq_or_status = 0;
    std::fprintf(stderr, "gatepass: the caller's line cannot be opened: no memory for telnet\n");
    return platform::kErrDeviceUnavailable;
  }
  int16_t error = LineLayer::Open(port, irq_or_status, data_bits, parity, speed, flow, fossil);
  if (error != platform::kErrNone || port == 0) return error;
  if (!offered_) {
    std::string wire;
    codec_.Offer(wire);
    SendWire(wire);
    offered_ = true;
  }
  ExportBinary();
  return error;
}

void TelnetLine::PurgeInput() {
  bool drained = false;
  for (int round = 0; round < kMaxRounds && !drained; ++round) {
    drained = !DecodeChunk();
    keys_.clear();
    next_ = 0;
  }
  // A flood that outlasts the rounds is dropped below as well, raw.
  if (!drained) inner().PurgeInput();
}

int16_t TelnetLine::CharsWaiting() {
  if (!KeyReady()) Fill();
  return KeyReady() ? 1 : 0;
}

uint8_t TelnetLine::ReadByte() {
  if (!KeyReady()) Fill();
  if (!KeyReady()) return 0;
  return static_cast<uint8_t>(keys_[next_++]);
}

void TelnetLine::SendText(std::string_view text) {
  std::string wire;
  codec_.Send(text, wire);
  SendWire(wire);
}

void TelnetLine::Fill() {
  for (int round = 0; round < kMaxRounds; ++round) {
    if (!DecodeChunk() || KeyReady()) return;
  }
}

bool TelnetLine::DecodeChunk() {
  // The line's read gives 0 both for a NUL and for nothing, so every byte is
  // asked for first: a NUL is half of a CR NUL or an option number.
  std::string raw;
  while (raw.size() < kReadChunk && inner().CharsWaiting() != 0)
    raw.push_back(static_cast<char>(inner().ReadByte()));
  PassNotice();
  if (raw.empty()) return false;
  if (!KeyReady()) {
    keys_.clear();
    next_ = 0;
  }
  std::string answers;
  codec_.Receive(raw, keys_, answers);
  SendWire(answers);
  ExportBinary();
  return true;
}

void TelnetLine::SendWire(const std::string& wire) {
  if (wire.empty()) return;
  inner().SendText(wire);
  PassNotice();
}

void TelnetLine::ExportBinary() {
  const TelnetBinary binary = codec_.binary();
  if (exported_ && binary == exported_binary_) return;
  setenv("GATEPASS_TELNET_BINARY", TelnetBinaryText(binary).c_str(), 1);
  exported_ = true;
  exported_binary_ = binary;
}

std::unique_ptr<Line> MakeTelnetLayer(std::unique_ptr<Line> inner) {
  return std::make_unique<TelnetLine>(std::move(inner));
}

}  // namespace gatepass::line
