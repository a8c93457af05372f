#include "src/lintel/charset_probe.h"

#include <string>

#include "src/line/line_settings.h"
#include "src/services/services.h"

namespace gatepass::lintel {

namespace {

// U+FEFF in UTF-8; in CP437 the glyphs of these bytes are three cells wide.
constexpr char kZeroWidthSpace[] = "\xEF\xBB\xBF";
constexpr int kCp437Width = 3;

}  // namespace

bool CharsetProbeWanted() { return line::ReadLineSettings().charset == line::CallerCharset::kAuto; }

void SendCharsetProbe() { services::KitSend(std::string(kZeroWidthSpace) + "\x1b[6n"); }

bool AnswersShowUtf8(const std::vector<line::CursorReport>& reports) {
  if (reports.size() < 2) return false;
  const line::CursorReport& before = reports[0];
  const line::CursorReport& after = reports[1];
  const int moved = after.column - before.column;
  return after.row == before.row && moved >= 0 && moved < kCp437Width;
}

}  // namespace gatepass::lintel
