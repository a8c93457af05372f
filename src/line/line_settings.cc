/*
 * Turns two environment settings into a LineSettings; an empty value keeps the default, and a
 * value it does not know fills problem, which makes MakeSystemLine build a line that refuses to
 * open.
 */
#include "src/line/line_settings.h"

#include <string>

#include "src/platform/process.h"

namespace gatepass::line {

namespace {

// Changes only ASCII letters, whatever the locale.
std::string LowerCase(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

LineSettings ReadLineSettings() {
  LineSettings settings;
  const std::string telnet = platform::GetEnv("GATEPASS_TELNET");
  if (telnet == "1") {
    settings.telnet = true;
  } else if (!telnet.empty() && telnet != "0") {
    settings.problem = "GATEPASS_TELNET=" + telnet + " is neither 0 nor 1";
  }
  const std::string charset = LowerCase(platform::GetEnv("GATEPASS_CHARSET"));
  if (charset == "utf8" || charset == "utf-8") {
    settings.charset = CallerCharset::kUtf8;
  } else if (charset == "auto") {
    settings.charset = CallerCharset::kAuto;
  } else if (!charset.empty() && charset != "cp437") {
    // Reads the variable again because charset is already lower-cased and the sysop should see the
    // value as it was set.
    settings.problem = "GATEPASS_CHARSET=" + platform::GetEnv("GATEPASS_CHARSET") +
                       " is not one of cp437, utf8, auto";
  }
  return settings;
}

}  // namespace gatepass::line
