// The door framework's own state, shared by its operations and not by the door.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gatepass::lintel {

struct FrameworkState {
  std::string CommandLine;  // as given, upper-cased
  std::string ConfigFilePath;
  int16_t UseFossil = 0;     // 1 = the line is driven in FOSSIL mode
  int16_t IrqNumber = 0;     // 0 = the port's usual interrupt
  int16_t FossilStatus = 0;  // 6484 when a FOSSIL driver answered
  int32_t LastActivitySeconds = 0;
  // Set while a menu asks again after its own time-out ran out unanswered:
  // when the silence began. The keyboard time-out counts from here, not from
  // the newest prompt, so a menu that keeps asking ends a silent call on
  // time. 0 when there is no such silence.
  int32_t SilenceSinceSeconds = 0;
  int16_t LastKeyCode = 0;
  int16_t SuppressInputNewline = 0;
  int16_t InChat = 0;
  int16_t KeyboardTimeoutSeconds = 0;

  // The configuration file stays open from start-up until the door has read
  // its own lines: its lines and the next one to read.
  bool ConfigOpen = false;
  std::vector<std::string> ConfigLines;
  size_t ConfigNextLine = 0;
};

FrameworkState& Framework();

// True when the command line asked for a local run: "LOCAL" anywhere after the
// configuration path, or as the whole first word.
bool LocalRunRequested();

// The rule LocalRunRequested applies, for a door command line as typed (any
// case): "LOCAL" anywhere on it but inside the configuration path, or as the
// first word. Start-up, the program and the set-up check all decide by it.
bool LocalRunIn(const std::string& command_line);

}  // namespace gatepass::lintel
