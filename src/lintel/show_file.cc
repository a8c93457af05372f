#include "src/lintel/show_file.h"

#include <string>
#include <string_view>

#include "src/console/ansi_console.h"
#include "src/console/cell_screen.h"
#include "src/console/local_console.h"
#include "src/display/fatal_error.h"
#include "src/display/output.h"
#include "src/dropfile/door_state.h"
#include "src/dropfile/text.h"
#include "src/lintel/input.h"
#include "src/platform/files.h"
#include "src/services/services.h"

namespace gatepass::lintel {

namespace {

constexpr int16_t kLocReadFile = 610;
constexpr int kLinesPerPage = 21;
// An animated file goes out in sends of about this size: a screen that fits
// is still one send.
constexpr size_t kAnimatedSendSize = platform::TextFileReader::kBufferSize;

platform::TextPiece NextPiece(platform::TextFileReader& file) {
  platform::Result<platform::TextPiece> piece = file.Next();
  display::Trap(piece.error, kLocReadFile);
  return piece.value;
}

// Finds ESC "[" and a cursor-move letter inside one line, a piece at a time:
// a sequence may straddle two pieces of a long line, never two lines.
class CursorMoveFinder {
 public:
  void StartLine() { matched_ = 0; }
  bool Feed(std::string_view text) {
    for (char c : text) {
      if (matched_ == 2 && IsMoveLetter(c)) return true;
      if (matched_ == 1 && c == '[') {
        matched_ = 2;
      } else {
        matched_ = c == '\x1b' ? 1 : 0;
      }
    }
    return false;
  }

 private:
  // Up, down, right, left and save, in either case.
  static bool IsMoveLetter(char c) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return c == 'A' || c == 'B' || c == 'C' || c == 'D' || c == 'S';
  }
  int matched_ = 0;  // bytes of ESC "[" seen just before
};

// A file that moves the cursor up, down, sideways or saves it draws a picture
// in place; paging it would tear the picture, so it goes out in one piece.
// Reads only as far as the first such move.
bool IsAnimated(platform::TextFileReader& file) {
  CursorMoveFinder finder;
  for (platform::TextPiece piece = NextPiece(file); !piece.end_of_file; piece = NextPiece(file)) {
    if (piece.starts_line) finder.StartLine();
    if (finder.Feed(piece.text)) return true;
  }
  return false;
}

// The lines joined with nothing between them; the sysop's copy ends with a
// line end, the caller's with a 0 byte.
void ShowAnimated(platform::TextFileReader& file) {
  dropfile::DoorState& state = dropfile::State();
  auto show = [&state](const std::string& text) {
    if (state.DisplayOn == dropfile::kTrue) console::ConsoleDevice().Write(text);
    if (state.LocalMode == 0) services::KitSend(text);
  };
  std::string text;
  size_t lines = 0;
  for (platform::TextPiece piece = NextPiece(file); !piece.end_of_file; piece = NextPiece(file)) {
    if (text.size() + piece.text.size() > kAnimatedSendSize) {
      show(text);
      text.clear();
    }
    text += piece.text;
    if (piece.ends_line) ++lines;
  }
  if (state.DisplayOn == dropfile::kTrue) console::ConsoleDevice().Write(text + "\r\n");
  if (state.LocalMode == 0) services::KitSend(text + std::string(1, '\0'));
  state.CursorRow = static_cast<int16_t>(lines);
}

void ShowPaged(platform::TextFileReader& file) {
  dropfile::DoorState& state = dropfile::State();
  int page_line = 1;
  for (platform::TextPiece piece = NextPiece(file); !piece.end_of_file; piece = NextPiece(file)) {
    if (piece.starts_line) {
      // A full page pauses only when another line follows: a file of exactly
      // one page goes straight on to the final pause.
      if (page_line == kLinesPerPage + 1) {
        PauseOrExit();
        if (dropfile::UpperCase(state.InputText) == "E") break;
        page_line = 1;
        display::ClearScreen(0);
      }
      if (state.DisplayOn == dropfile::kTrue) console::Screen().SetColor(15, 0);
    }
    // A line longer than the reader's buffer goes out in pieces; its end
    // goes with its last piece, so a CR LF never straddles two sends.
    if (!piece.ends_line) {
      if (piece.text.empty()) continue;
      if (state.DisplayOn == dropfile::kTrue) console::ConsoleDevice().Write(piece.text);
      if (state.LocalMode == 0) services::KitSend(piece.text);
      continue;
    }
    const std::string line(piece.text);
    if (state.DisplayOn == dropfile::kTrue) console::ConsoleDevice().Write(line + "\r\n");
    // The 0 byte after each line is what callers of this door have always
    // received; terminals ignore it.
    if (state.LocalMode == 0) services::KitSend(line + std::string(1, '\0') + state.CrLf);
    ++state.CursorRow;
    state.CursorColumn = 1;
    ++page_line;
  }
}

}  // namespace

void ShowFile(std::string& path, int16_t pause_at_end, int16_t clear_first) {
  path = dropfile::Trim(path);
  const platform::Result<int16_t> exists = platform::FileExists(path);
  display::Trap(exists.error, kLocReadFile);
  if (exists.value == 0) {
    display::NewLines(1);
    display::PrintText("File not found!", 12, 0, 0, 1, 0, 0, 1, 1, 0, 0);
    services::DelaySeconds(2);
    return;
  }

  if (clear_first == 1) {
    display::ClearScreen(0);
  } else {
    display::PrintText("", 15, 0, 0, 0, 1, 1, 0, 0, 0, 0);
  }

  // Two passes over the open file: whether it animates depends on all of it,
  // and neither pass holds more than the reader's buffer.
  platform::TextFileReader file;
  display::Trap(file.Open(path).error, kLocReadFile);
  const bool animated = IsAnimated(file);
  file.Rewind();
  if (animated) {
    ShowAnimated(file);
  } else {
    ShowPaged(file);
  }

  if (pause_at_end == 1) PauseForEnter();
}

}  // namespace gatepass::lintel
