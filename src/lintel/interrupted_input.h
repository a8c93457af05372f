// What the sysop's shell and chat keep of the input they interrupt, and how
// they hand the caller's screen and that input back.
#pragma once

#include <cstdint>
#include <string>

#include "src/console/local_console.h"

namespace gatepass::lintel {

struct InterruptedInput {
  console::ScreenImage image{};
  int16_t row = 1;
  int16_t column = 1;
  std::string text;
  int16_t suppress_newline = 0;
};

// Saves the screen, the output position, the input's text and the pause flag.
// A pause sets that flag for its own input: the inputs of a chat must not use
// it up (a chat line would lose its line end), and the interrupted input must
// still end as asked, or its line end scrolls the screen just put back.
InterruptedInput KeepInterruptedInput();

// The caller's pause, then the saved screen redrawn, the cursor placed on both
// screens where the input was, and its text and flag put back.
void ResumeInterruptedInput(const InterruptedInput& kept);

}  // namespace gatepass::lintel
