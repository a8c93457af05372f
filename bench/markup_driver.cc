// Function-level timing of the colour markup, for bench/markup: lines of the
// given lengths, marked (a colour pair every 7 characters) and plain (the same
// line with letters in place of the markup characters), each put through
//   markup     StripMarkupPrefixes and TranslateMarkup, as PrintText uses them;
//   caller     PrintText as a screen-file line goes out (fg 13, centred, line
//              end, markup), remote, local display off, to a line that keeps
//              nothing;
//   screen     the same with the local display on: the console device
//              interprets the caller's copy into the cells as well.
// Prints one line per figure: "<what> <length> <marked|plain> <microseconds>",
// the best of several batches of CPU time per call.
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "src/console/ansi_console.h"
#include "src/console/cell_screen.h"
#include "src/display/markup.h"
#include "src/display/output.h"
#include "src/dropfile/door_state.h"
#include "src/line/line.h"
#include "src/platform/clock.h"
#include "src/services/services.h"

namespace {

using namespace gatepass;

// An open line to a caller that takes every byte and keeps none.
class DiscardingLine : public line::Line {
 public:
  int16_t Open(int16_t, int16_t&, int16_t, int16_t, int32_t, int16_t, int16_t) override {
    return 0;
  }
  void PurgeInput() override {}
  int16_t CharsWaiting() override { return 0; }
  uint8_t ReadByte() override { return 0; }
  int16_t CarrierLost() override { return 0; }
  void SendText(std::string_view text) override { bytes += text.size(); }
  void SetDtr(int16_t) override {}
  bool HasModem() const override { return false; }
  void Close() override {}
  int InputFd() const override { return -1; }
  int OutputFd() const override { return -1; }
  size_t bytes = 0;
};

double CpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Microseconds of CPU per call: the best of `batches` batches, each long
// enough (about 20 ms) for the clock's resolution not to matter.
double Time(const std::function<void()>& call, int batches) {
  call();  // warm the caches and the allocator
  int reps = 1;
  for (;;) {
    const double start = CpuSeconds();
    for (int i = 0; i < reps; ++i) call();
    if (CpuSeconds() - start >= 0.02) break;
    reps *= 2;
  }
  double best = 1e30;
  for (int b = 0; b < batches; ++b) {
    const double start = CpuSeconds();
    for (int i = 0; i < reps; ++i) call();
    best = std::min(best, (CpuSeconds() - start) / reps);
  }
  return best * 1e6;
}

std::string MarkedLine(size_t length) {
  // "@Gate@ " and the like: a pair every seven characters, through all seven
  // colours.
  static const char kMarkup[] = "@^|{}~`";
  std::string line;
  for (size_t unit = 0; line.size() < length; ++unit) {
    const char m = kMarkup[unit % 7];
    line += m;
    line += "Gate";
    line += m;
    line += ' ';
  }
  line.resize(length);
  return line;
}

std::string PlainLine(size_t length) {
  std::string line = MarkedLine(length);
  for (char& c : line) {
    if (display::MarkupColour(c) >= 0) c = 'x';
  }
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  const int batches = argc > 1 ? std::atoi(argv[1]) : 7;
  platform::ManualClock clock;
  DiscardingLine line;
  services::InstallServices(services::Services{&clock, &line, nullptr, nullptr, nullptr});

  auto& s = dropfile::State();
  s.LocalMode = 0;
  s.AnsiDetected = dropfile::kTrue;
  s.UserAnsi = dropfile::kTrue;
  s.CrLf = "\r\n";
  s.Esc = "\x1b";
  s.InputText = "";
  console::Screen().SetWindow(1, 23);

  for (size_t length : {2000, 8000, 32000}) {
    for (bool marked : {true, false}) {
      const std::string text = marked ? MarkedLine(length) : PlainLine(length);
      const char* kind = marked ? "marked" : "plain";

      const double markup = Time(
          [&] {
            std::string coloured = display::ColourSequence(13, 0) + text;
            std::string plain = display::StripMarkupPrefixes(text);
            display::TranslateMarkup(coloured, plain, 13, 0, 0);
          },
          batches);
      std::printf("markup %zu %s %.2f\n", length, kind, markup);

      for (bool screen : {false, true}) {
        s.DisplayOn = screen ? dropfile::kTrue : 0;
        const double print = Time(
            [&] {
              s.CursorRow = 1;
              s.CursorColumn = 1;
              display::PrintText(text, 13, 0, 0, 0, 0, 0, 1, 1, 0, 1);
            },
            batches);
        std::printf("%s %zu %s %.2f\n", screen ? "screen" : "caller", length, kind, print);
      }
    }
  }
  if (line.bytes == 0) {
    std::fprintf(stderr, "markup_driver: nothing reached the line\n");
    return 1;
  }
  return 0;
}
