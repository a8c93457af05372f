/*
 * Draws the sysop's error messages on the local cell screen, with a bell each time. The three Show
 * functions finish with PresentScreen, so their text is displayed before they return.
 * DrawErrorBanner leaves that step out, because its caller still has a message to print at the
 * cursor position it sets.
 */
#include "src/dropfile/drop_file_screens.h"

#include <string_view>

#include "src/console/cell_screen.h"
#include "src/console/local_console.h"
#include "src/services/services.h"

namespace gatepass::dropfile {

namespace {

constexpr int kBannerTextRow = 8;
constexpr int kBannerTextColumn = 20;
// 128 for blink, 64 for the red background and 15 for bright white make 207.
constexpr int kBannerTextAttribute = 207;  // blinking white on red
constexpr int kBannerMessageRow = 20;
constexpr int kBannerMessageColumn = 20;

void Beep() { services::Platform().renderer->Beep(); }

void PrintLine(std::string_view text) {
  console::Screen().Print(text);
  console::Screen().NewLine();
}

}  // namespace

void ShowSystemFileError() {
  console::CellScreen& screen = console::Screen();
  screen.Clear();
  Beep();
  screen.SetColor(12, 0);
  screen.Locate(19, 20);
  screen.Print("Error reading System File!!");
  services::PresentScreen();
}

// ReadUsersSys waits 4 seconds after this call and then ends the program, which leaves time to
// read the message.
void ShowPcboardSysError() {
  Beep();
  console::Screen().Print("Error reading PCBOARD.SYS");
  services::PresentScreen();
}

void ShowConfigurationError() {
  Beep();
  // Moves to a fresh row first, so the list does not continue a row already begun.
  console::Screen().NewLine();
  PrintLine("Configuration error!  You must specify the path to one of the following:");
  PrintLine("USERS.SYS, PCBOARD.SYS, DOOR.SYS, CALLINFO.BBS, USERINFO.DAT,");
  PrintLine("DORINFOx.DEF, SFDOORS.DAT, CHAIN.TXT, GTUSER.BBS or TRIBBS.SYS");
  services::PresentScreen();
}

void DrawErrorBanner() {
  console::CellScreen& screen = console::Screen();
  // On black, so the screen reads whatever colour was set before.
  screen.SetColor(7, 0);
  screen.Clear();
  services::Platform().renderer->Beep();
  console::BigText("ERROR!", "#", kBannerTextRow, kBannerTextColumn, kBannerTextAttribute);
  screen.Locate(kBannerMessageRow, kBannerMessageColumn);
}

}  // namespace gatepass::dropfile
