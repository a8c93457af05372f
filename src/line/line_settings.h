// The door's settings for the caller's line beyond the classic kit:
// GATEPASS_TELNET and GATEPASS_CHARSET, read once from the environment.
#pragma once

#include <memory>
#include <string>

#include "src/line/line.h"

namespace gatepass::line {

// What the door does about telnet on the line (GATEPASS_TELNET).
enum class TelnetMode {
  kOff,     // "0" or unset: the line is a clean byte stream
  kTelnet,  // "1": the door speaks telnet itself (the caller's raw socket)
  // "escape": every 0xFF the door sends is doubled, nothing is negotiated and
  // the input is taken as it comes, for a board that keeps the telnet
  // session itself but copies the door's output to it raw.
  kEscape,
};

// The setting's value for a mode, as the sysop writes it.
const char* TelnetModeValue(TelnetMode mode);

enum class CallerCharset {
  kCp437,  // the classic bytes (the default)
  kUtf8,   // CP437 glyphs go out as UTF-8, UTF-8 comes back as CP437
  kAuto,   // CP437 until the start-up probe finds a UTF-8 terminal
};

struct LineSettings {
  TelnetMode telnet = TelnetMode::kOff;
  CallerCharset charset = CallerCharset::kCp437;
  // Empty, or one line that names the setting that is wrong and why.
  std::string problem;
};

// Reads GATEPASS_TELNET ("0" or unset, "1", "escape"; any case) and GATEPASS_CHARSET ("cp437" or
// unset, "utf8", "auto"; any case).
LineSettings ReadLineSettings();

// The layers MakeSystemLine stacks over the real line, bottom first: telnet
// or the 0xFF escaping (when asked for), the cursor-report filter (always),
// the character set (utf8 or auto). Each takes over the line below it.
std::unique_ptr<Line> MakeTelnetLayer(std::unique_ptr<Line> inner);
std::unique_ptr<Line> MakeIacEscapeLayer(std::unique_ptr<Line> inner);
std::unique_ptr<Line> MakeCursorReportFilter(std::unique_ptr<Line> inner);
std::unique_ptr<Line> MakeCharsetLayer(std::unique_ptr<Line> inner, CallerCharset charset);

}  // namespace gatepass::line
