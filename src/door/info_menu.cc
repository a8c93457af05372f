#include "src/door/info_menu.h"

#include "src/console/node_activity.h"
#include "src/display/output.h"
#include "src/door/activity_log.h"
#include "src/door/door_config.h"
#include "src/door/screen_file.h"
#include "src/dropfile/door_state.h"
#include "src/dropfile/text.h"
#include "src/lintel/input.h"
#include "src/lintel/node_screen.h"
#include "src/lintel/show_file.h"

namespace gatepass::door {

namespace {

struct Option {
  char letter;
  const std::string DoorConfig::*enabled;
  const std::string DoorConfig::*file;
  const char* text;
  const char* activity;
  int16_t row;
  int16_t column;
};

constexpr Option kOptions[] = {
    {'A', &DoorConfig::OverviewEnabled, &DoorConfig::OverviewFile,
     "}A}: Read an overview of the system.", "      * Read board description file.", 5, 43},
    {'B', &DoorConfig::ListShowEnabled, &DoorConfig::ListShowFile,
     "}B}: Display a partial file list.", "      * Read the file listing.", 9, 4},
    {'C', &DoorConfig::ListSendEnabled, &DoorConfig::ListSendFile,
     "}C}: Download a partial file list.", "      * Requested download of your file listing.", 13,
     43},
    {'D', &DoorConfig::RatesEnabled, &DoorConfig::RatesFile, "}D}: How much does it cost to join?",
     "      * Read the rate list text file.", 16, 4},
};

const Option* FindOption(char letter) {
  for (const Option& option : kOptions) {
    if (option.letter == letter) return &option;
  }
  return nullptr;
}

}  // namespace

std::string OptionText(char option) {
  const Option* o = FindOption(option);
  if (o == nullptr) return {};
  if (Enabled(Config().*(o->enabled))) return o->text;
  return std::string("}") + o->letter + "}: }This feature is not enabled.}";
}

Screen InfoMenu() {
  ShowSection(kInfoMenuScreen);
  for (const Option& option : kOptions) {
    display::PrintText(OptionText(option.letter), 11, 0, 0, 0, option.row, option.column, 1, 0, 0,
                       1);
  }
  for (;;) {
    lintel::GetInput(1, 380, 15, 0, 1, "Please enter your choice now or press {Q{ to Quit: ", 11, 0,
                     20, 21, 1);
    const std::string key = dropfile::UpperCase(dropfile::State().InputText);
    if (key == "Q") return Screen::kChoice;
    if (key.size() != 1) continue;
    const Option* option = FindOption(key[0]);
    if (option == nullptr || !Enabled(Config().*(option->enabled))) continue;
    if (option->letter == 'C') {
      LogActivity(option->activity);
      return Screen::kFileListDownload;
    }
    // ShowFile trims the path it is given; the configured value stays as read.
    std::string path = Config().*(option->file);
    lintel::ShowNodeScreen("information file");
    console::SetNodeDetail(path);
    lintel::ShowFile(path, 1, 1);
    LogActivity(option->activity);
    return Screen::kInfoMenu;
  }
}

}  // namespace gatepass::door
