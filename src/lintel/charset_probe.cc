#include "src/lintel/charset_probe.h"

#include <string>

#include "src/platform/line_settings.h"
#include "src/platform/services.h"

namespace gatepass::lintel {

namespace {

// U+FEFF in UTF-8; in CP437 the glyphs of these bytes are three cells wide.
constexpr char kZeroWidthSpace[] = "\xEF\xBB\xBF";
constexpr int kCp437Width = 3;

}  // namespace

bool CharsetProbeWanted() {
  return platform::ReadLineSettings().charset == platform::CallerCharset::kAuto;
}

void SendCharsetProbe() { platform::KitSend(std::string(kZeroWidthSpace) + "\x1b[6n"); }

bool AnswersShowUtf8(const std::vector<platform::CursorReport>& reports) {
  if (reports.size() < 2) return false;
  const platform::CursorReport& before = reports[0];
  const platform::CursorReport& after = reports[1];
  const int moved = after.column - before.column;
  return after.row == before.row && moved >= 0 && moved < kCp437Width;
}

}  // namespace gatepass::lintel
