#include "src/door/navigation.h"

#include "src/door/choice_screen.h"
#include "src/door/download.h"
#include "src/door/info_menu.h"
#include "src/door/leaving.h"

namespace gatepass::door {

Screen RunStep(Screen screen) {
  switch (screen) {
    case Screen::kChoice:
      return ChoiceScreen();
    case Screen::kInfoMenu:
      return InfoMenu();
    case Screen::kOfferDownload:
      return RunDownload(DownloadKind::kOffer);
    case Screen::kFileListDownload:
      return RunDownload(DownloadKind::kFileList);
    case Screen::kQuit:
      QuitToBbs();
    case Screen::kLogOff:
      LogOffFromDoor();
  }
  return Screen::kChoice;
}

void RunDoorSession(Screen first) {
  Screen screen = first;
  for (;;) screen = RunStep(screen);
}

}  // namespace gatepass::door
