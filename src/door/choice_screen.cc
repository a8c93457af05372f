#include "src/door/choice_screen.h"

#include "src/display/output.h"
#include "src/door/door_config.h"
#include "src/door/screen_file.h"
#include "src/door/silence.h"
#include "src/dropfile/door_state.h"
#include "src/lintel/input.h"

namespace gatepass::door {

bool InfoMenuAvailable() {
  const DoorConfig& c = Config();
  return Enabled(c.OverviewEnabled) || Enabled(c.ListShowEnabled) || Enabled(c.RatesEnabled);
}

Screen ChoiceScreen() {
  ShowSection(kChoiceScreen);
  int32_t quiet_since = 0;
  for (;;) {
    lintel::GetInput(1, 180, 11, 0, 1, "", 11, 0, 19, 73, 1);
    CountSilence(quiet_since);
    const std::string key = dropfile::State().InputText;
    if (key == "R" || key == "r") return Screen::kOfferDownload;
    if (key == "I" || key == "i") {
      if (InfoMenuAvailable()) return Screen::kInfoMenu;
      continue;
    }
    if (key == "Q" || key == "q") return Screen::kQuit;
    if (key == "G" || key == "g") return Screen::kLogOff;
    display::PrintText("  That selection is not active. Please try another!  ", 12, 0, 1, 0, 21, 0,
                       1, 1, 0, 0);
  }
}

}  // namespace gatepass::door
