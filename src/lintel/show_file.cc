#include "src/lintel/show_file.h"

#include <string>
#include <string_view>
#include <vector>

#include "src/display/fatal_error.h"
#include "src/display/output.h"
#include "src/dropfile/door_state.h"
#include "src/dropfile/text.h"
#include "src/lintel/input.h"
#include "src/platform/ansi_console.h"
#include "src/platform/cell_screen.h"
#include "src/platform/files.h"
#include "src/platform/local_console.h"
#include "src/platform/services.h"

namespace gatepass::lintel {

namespace {

constexpr int16_t kLocReadFile = 610;
constexpr int kLinesPerPage = 21;

// A file that moves the cursor up, down, sideways or saves it draws a picture
// in place; paging it would tear the picture, so it goes out in one piece.
bool IsAnimated(const std::vector<std::string>& lines) {
  static constexpr std::string_view kMoves[] = {"\x1b[A", "\x1b[B", "\x1b[C", "\x1b[D", "\x1b[S"};
  for (const std::string& line : lines) {
    std::string upper = dropfile::UpperCase(line);
    for (std::string_view move : kMoves) {
      if (upper.find(move) != std::string::npos) return true;
    }
  }
  return false;
}

void ShowAnimated(const std::vector<std::string>& lines) {
  dropfile::DoorState& state = dropfile::State();
  std::string text;
  for (const std::string& line : lines) text += line;
  if (state.DisplayOn == dropfile::kTrue) platform::ConsoleDevice().Write(text + "\r\n");
  if (state.LocalMode == 0) platform::KitSend(text + std::string(1, '\0'));
  state.CursorRow = static_cast<int16_t>(lines.size());
}

void ShowPaged(const std::vector<std::string>& lines) {
  dropfile::DoorState& state = dropfile::State();
  int page_line = 1;
  for (const std::string& line : lines) {
    // A full page pauses only when another line follows: a file of exactly
    // one page goes straight on to the final pause.
    if (page_line == kLinesPerPage + 1) {
      PauseOrExit();
      if (dropfile::UpperCase(state.InputText) == "E") break;
      page_line = 1;
      display::ClearScreen(0);
    }
    if (state.DisplayOn == dropfile::kTrue) {
      platform::Screen().SetColor(15, 0);
      platform::ConsoleDevice().Write(line + "\r\n");
    }
    // The 0 byte after each line is what callers of this door have always
    // received; terminals ignore it.
    if (state.LocalMode == 0) platform::KitSend(line + std::string(1, '\0') + state.CrLf);
    ++state.CursorRow;
    state.CursorColumn = 1;
    ++page_line;
  }
}

}  // namespace

void ShowFile(std::string& path, int16_t pause_at_end, int16_t clear_first) {
  path = dropfile::Trim(path);
  if (platform::FileExists(path) == 0) {
    display::NewLines(1);
    display::PrintText("File not found!", 12, 0, 0, 1, 0, 0, 1, 1, 0, 0);
    platform::DelaySeconds(2);
    return;
  }

  if (clear_first == 1) {
    display::ClearScreen(0);
  } else {
    display::PrintText("", 15, 0, 0, 0, 1, 1, 0, 0, 0, 0);
  }

  platform::Result<std::vector<std::string>> lines = platform::ReadLines(path);
  display::Trap(lines.error, kLocReadFile);
  if (IsAnimated(lines.value)) {
    ShowAnimated(lines.value);
  } else {
    ShowPaged(lines.value);
  }

  if (pause_at_end == 1) PauseForEnter();
}

}  // namespace gatepass::lintel
