#include "src/dropfile/drop_file_screens.h"

#include <string_view>

#include "src/platform/cell_screen.h"
#include "src/platform/services.h"

namespace gatepass::dropfile {

namespace {

void Beep() { platform::Platform().renderer->Beep(); }

void PrintLine(std::string_view text) {
  platform::Screen().Print(text);
  platform::Screen().NewLine();
}

}  // namespace

void ShowSystemFileError() {
  platform::CellScreen& screen = platform::Screen();
  screen.Clear();
  Beep();
  screen.SetColor(12, 0);
  screen.Locate(19, 20);
  screen.Print("Error reading System File!!");
  platform::PresentScreen();
}

void ShowPcboardSysError() {
  Beep();
  platform::Screen().Print("Error reading PCBOARD.SYS");
  platform::PresentScreen();
}

void ShowConfigurationError() {
  Beep();
  platform::Screen().NewLine();
  PrintLine("Configuration error!  You must specify the path to one of the following:");
  PrintLine("USERS.SYS, PCBOARD.SYS, DOOR.SYS, CALLINFO.BBS, USERINFO.DAT,");
  PrintLine("DORINFOx.DEF, SFDOORS.DAT, CHAIN.TXT, GTUSER.BBS or TRIBBS.SYS");
  platform::PresentScreen();
}

}  // namespace gatepass::dropfile
