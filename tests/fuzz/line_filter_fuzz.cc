// libFuzzer target for what filters the caller's input: the telnet line with
// the cursor-report filter above it, as MakeSystemLine stacks them, over a
// line in memory. The last bytes of the input (FuzzedDataProvider) choose how
// the rest, the caller's bytes, is cut into reads and what the door does
// between them: read keys, purge, re-open after an idle spell, send text.
//
// Checked on every input, besides the sanitizers:
// - the door never gets more keys than the caller sent bytes, and every read
//   loop ends: nothing is made up or repeated;
// - what the layers answer down the line never outgrows what came in (one
//   three-byte answer per three-byte request at most): no negotiation loop;
// - bytes that are no telnet (no 0xFF), no line end (no CR) and no escape
//   reach the door exactly as sent;
// - every 0xFF the door sends goes out doubled.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "src/line/line.h"
#include "src/line/line_settings.h"

namespace {

using gatepass::line::Line;

void Check(bool ok) {
  if (!ok) std::abort();
}

// The caller's side in memory: bytes fed by the target, everything sent kept.
class MemoryLine : public Line {
 public:
  int16_t Open(int16_t, int16_t&, int16_t, int16_t, int32_t, int16_t, int16_t) override {
    return 0;
  }
  void PurgeInput() override { next_ = input_.size(); }
  int16_t CharsWaiting() override { return next_ < input_.size() ? 1 : 0; }
  uint8_t ReadByte() override {
    return next_ < input_.size() ? static_cast<uint8_t>(input_[next_++]) : 0;
  }
  int16_t CarrierLost() override { return 0; }
  void SendText(std::string_view text) override { sent_.append(text); }
  void SetDtr(int16_t) override {}
  bool HasModem() const override { return false; }
  void Close() override {}
  int InputFd() const override { return -1; }
  int OutputFd() const override { return -1; }

  void Feed(const std::string& bytes) { input_ += bytes; }
  std::string TakeSent() {
    std::string sent;
    sent.swap(sent_);
    return sent;
  }

 private:
  std::string input_;
  size_t next_ = 0;
  std::string sent_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  const size_t setting_bytes = std::min<size_t>(size, 16);
  const std::string caller(reinterpret_cast<const char*>(bytes), size - setting_bytes);
  FuzzedDataProvider choices(bytes + caller.size(), setting_bytes);

  auto memory = std::make_unique<MemoryLine>();
  MemoryLine* wire = memory.get();
  std::unique_ptr<Line> line =
      gatepass::line::MakeCursorReportFilter(gatepass::line::MakeTelnetLayer(std::move(memory)));
  int16_t irq = 0;
  Check(line->Open(1, irq, 0, 0, 0, 3, 0) == 0);
  wire->TakeSent();  // the offers

  std::string keys;
  std::string answers;
  size_t fed = 0;
  bool purged = false;
  while (fed < caller.size()) {
    const size_t piece =
        std::min<size_t>(caller.size() - fed, 1 + choices.ConsumeIntegralInRange<size_t>(0, 600));
    wire->Feed(caller.substr(fed, piece));
    fed += piece;
    switch (choices.ConsumeIntegralInRange<int>(0, 7)) {
      case 0:
        line->PurgeInput();
        purged = true;
        break;
      case 1:
        line->Close();
        Check(line->Open(1, irq, 0, 0, 0, 3, 0) == 0);
        break;
      case 2: {
        // The door's own text is taken from the caller's bytes.
        const std::string text = caller.substr(0, std::min<size_t>(caller.size(), 64));
        answers += wire->TakeSent();
        line->SendText(text);
        const std::string sent = wire->TakeSent();
        Check(std::count(sent.begin(), sent.end(), '\xFF') ==
              2 * std::count(text.begin(), text.end(), '\xFF'));
        break;
      }
      default:
        break;
    }
    // The input loop's way of reading: read, and ask when it gave 0.
    for (size_t reads = 0; line->CharsWaiting() != 0; ++reads) {
      Check(reads <= caller.size());
      keys.push_back(static_cast<char>(line->ReadByte()));
    }
    line->TakeCursorReports();
  }
  answers += wire->TakeSent();

  Check(keys.size() <= caller.size());
  Check(answers.size() <= caller.size());
  const bool plain = caller.find_first_of(std::string("\xFF\r\x1b", 3)) == std::string::npos;
  if (plain && !purged) Check(keys == caller);
  return 0;
}
