// The first-level screen: R downloads the offered file, I opens the
// information menu, Q goes back to the board, G logs off.
#pragma once

#include "src/door/navigation.h"

namespace gatepass::door {

Screen ChoiceScreen();

// True when option A, B or D is on; C alone does not open the menu.
bool InfoMenuAvailable();

}  // namespace gatepass::door
