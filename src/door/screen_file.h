// The sysop's screen file gatepas4.scr: five sections of markup text that the
// door shows as backdrops and draws its own texts over.
#pragma once

namespace gatepass::door {

enum Section : int {
  kTitleScreen = 1,
  kChoiceScreen = 2,
  kInfoMenuScreen = 3,
  kProtocolScreen = 4,
  kResultScreen = 5,
};

// Reads the five sections (21, 22, 22, 22 and 22 lines) from gatepas4.scr in
// the current directory. A missing file or one of fewer than 109 lines ends the
// program through the fatal-error report.
void LoadScreenFile();

// Clears the screen and prints every line of section n centred in colour 13,
// one row per line from the top.
void ShowSection(int n);

// Forgets the loaded sections (tests).
void ResetScreenFile();

}  // namespace gatepass::door
