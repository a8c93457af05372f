// The caller's line spoken as telnet (GATEPASS_TELNET=1), for a board that
// hands the door the caller's raw telnet socket. Telnet commands never reach
// the door as keys, Enter is one CR however the client sends it, and every
// 0xFF the door sends is doubled.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "src/line/line_layer.h"
#include "src/line/telnet_codec.h"

namespace gatepass::line {

class TelnetLine : public LineLayer {
 public:
  // Raw bytes taken from the line below in one go, and how many such rounds
  // one operation may take while a flood of negotiation yields no key.
  static constexpr size_t kReadChunk = 4096;
  static constexpr int kMaxRounds = 16;

  explicit TelnetLine(std::unique_ptr<Line> inner);

  // The first open sends the offers. The idle re-open keeps everything: the
  // options agreed, a command half received, keys not read yet; it is still
  // the same call.
  int16_t Open(int16_t port, int16_t& irq_or_status, int16_t data_bits, int16_t parity,
               int32_t speed, int16_t flow, int16_t fossil) override;
  // Negotiation that has arrived is still answered; only keys are dropped.
  void PurgeInput() override;
  int16_t CharsWaiting() override;
  uint8_t ReadByte() override;
  void SendText(std::string_view text) override;

 private:
  // Decodes what the line below has, until a key is ready or it has no more
  // (kMaxRounds chunks at most).
  void Fill();
  // Decodes one chunk; false when the line below had nothing.
  bool DecodeChunk();
  void SendWire(const std::string& wire);
  // The dsz adapter learns the binary state from the environment it inherits.
  void ExportBinary();
  bool KeyReady() const { return next_ < keys_.size(); }

  TelnetCodec codec_;
  std::string keys_;
  size_t next_ = 0;
  bool offered_ = false;
  bool exported_ = false;
  TelnetBinary exported_binary_;
};

}  // namespace gatepass::line
