/*
 * Turns two environment variables into one LineSettings value, where an unknown word becomes text
 * in `problem` instead of an error, and MakeSystemLine then returns a line that refuses to open.
 */
#include "src/line/line_settings.h"

#include <string>

#include "src/platform/process.h"

namespace gatepass::line {

namespace {

// Changes A to Z only, whatever the locale: "UTF-8" becomes "utf-8".
std::string LowerCase(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

const char* TelnetModeValue(TelnetMode mode) {
  switch (mode) {
    case TelnetMode::kTelnet:
      return "1";
    case TelnetMode::kEscape:
      return "escape";
    case TelnetMode::kOff:
      // Leaves the switch so that a value outside the enum gives "0" too.
      break;
  }
  return "0";
}

LineSettings ReadLineSettings() {
  LineSettings settings;
  const std::string telnet = LowerCase(platform::GetEnv("GATEPASS_TELNET"));
  if (telnet == "1") {
    settings.telnet = TelnetMode::kTelnet;
  } else if (telnet == "escape") {
    settings.telnet = TelnetMode::kEscape;
  } else if (!telnet.empty() && telnet != "0") {
    // Reads the variable again to quote it as typed, not lowered.
    settings.problem =
        "GATEPASS_TELNET=" + platform::GetEnv("GATEPASS_TELNET") + " is not one of 0, 1, escape";
  }
  const std::string charset = LowerCase(platform::GetEnv("GATEPASS_CHARSET"));
  if (charset == "utf8" || charset == "utf-8") {
    settings.charset = CallerCharset::kUtf8;
  } else if (charset == "auto") {
    settings.charset = CallerCharset::kAuto;
  } else if (!charset.empty() && charset != "cp437") {
    // `problem` holds one message: if both settings are wrong, this replaces telnet's.
    settings.problem = "GATEPASS_CHARSET=" + platform::GetEnv("GATEPASS_CHARSET") +
                       " is not one of cp437, utf8, auto";
  }
  return settings;
}

}  // namespace gatepass::line
