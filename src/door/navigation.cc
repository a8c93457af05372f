#include "src/door/navigation.h"

#include "src/door/choice_screen.h"
#include "src/door/download.h"
#include "src/door/info_menu.h"
#include "src/door/leaving.h"
#include "src/lintel/node_screen.h"

namespace gatepass::door {

Screen RunStep(Screen screen) {
  switch (screen) {
    case Screen::kChoice:
      lintel::ShowNodeScreen("first level");
      return ChoiceScreen();
    case Screen::kInfoMenu:
      lintel::ShowNodeScreen("information menu");
      return InfoMenu();
    case Screen::kOfferDownload:
      lintel::ShowNodeScreen("protocol");
      return RunDownload(DownloadKind::kOffer);
    case Screen::kFileListDownload:
      lintel::ShowNodeScreen("protocol");
      return RunDownload(DownloadKind::kFileList);
    case Screen::kQuit:
      lintel::ShowNodeScreen("leaving");
      QuitToBbs();
    case Screen::kLogOff:
      lintel::ShowNodeScreen("leaving");
      LogOffFromDoor();
  }
  return Screen::kChoice;
}

void RunDoorSession(Screen first) {
  Screen screen = first;
  for (;;) screen = RunStep(screen);
}

}  // namespace gatepass::door
