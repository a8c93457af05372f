#include "src/display/status_line.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

#include "src/console/cell_screen.h"
#include "src/dropfile/door_state.h"
#include "src/platform/clock.h"
#include "src/services/services.h"

namespace gatepass::display {

namespace {

constexpr int kTopRow = 24;
constexpr int kBottomRow = 25;
constexpr int kColumns = 80;

constexpr uint8_t Attribute(int fg, int bg) {
  return static_cast<uint8_t>((fg >= 16 ? 0x80 : 0) | ((bg & 7) << 4) | (fg & 15));
}
constexpr uint8_t kPlain = Attribute(0, 7);
constexpr uint8_t kNode = Attribute(14, 4);
constexpr uint8_t kSysopFlag = Attribute(16, 7);
constexpr uint8_t kNotice = Attribute(15, 4);

constexpr char kUpArrow = 24;
constexpr char kDownArrow = 25;
constexpr char kRightArrow = 26;
constexpr char kLeftArrow = 27;

// Puts `text` into the cells from (row, column) on, one cell per byte, and
// returns the column after it. The sysop's rows never wrap or scroll: what
// does not fit is cut at column 80.
int PutText(int row, int column, std::string_view text, uint8_t attr) {
  for (char c : text) {
    if (column >= 1 && column <= kColumns) {
      console::Screen().Put(row, column, static_cast<uint8_t>(c), attr);
    }
    ++column;
  }
  return column;
}

void BlankRows() {
  const std::string blanks(kColumns, ' ');
  PutText(kTopRow, 1, blanks, kPlain);
  PutText(kBottomRow, 1, blanks, kPlain);
}

// The node number in its red box: two cells for a one-digit node.
int PutNode() {
  const int16_t node = dropfile::State().NodeNumber;
  std::string text = std::to_string(node);
  if (node < 10) text += " ";
  return PutText(kTopRow, 1, text, kNode);
}

// Minutes at column 71 in three places, or at column 70 in four once they
// pass 999; a longer number runs on to the right.
void PutMinutes(int row, int minutes) {
  std::string digits = std::to_string(minutes);
  const size_t width = minutes > 999 ? 4 : 3;
  if (digits.size() < width) digits.insert(0, width - digits.size(), ' ');
  PutText(row, minutes > 999 ? 70 : 71, digits, kPlain);
}

std::string TimesOnText(int16_t times_on) {
  if (times_on < 10) {
    return (times_on < 0 ? "" : " ") + std::to_string(times_on) + " ";
  }
  std::string digits = std::to_string(times_on);
  if (times_on >= 1000) digits.insert(digits.size() - 3, ",");
  return digits;
}

std::string TwoDigits(int value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d", value % 100);
  return text;
}

// Back to the caller's view: output window, white on black, the cursor at the
// shared position.
void ReturnToOutputArea() {
  const dropfile::DoorState& state = dropfile::State();
  console::CellScreen& screen = console::Screen();
  screen.SetWindow(1, 23);
  screen.SetColor(15, 0);
  screen.Locate(state.CursorRow, state.CursorColumn);
  screen.SetCursorVisible(true);
}

void DrawHelp() {
  const dropfile::DoorState& state = dropfile::State();
  console::CellScreen& screen = console::Screen();
  screen.SetWindow(1, 25);
  screen.Locate(kTopRow, 1);
  screen.SetCursorVisible(false);
  BlankRows();
  const int column = PutNode();
  std::string legend;
  if (state.DropFileKind == dropfile::kKindPcboardSys ||
      state.DropFileKind == dropfile::kKindUsersSys) {
    legend = std::string("ALT-N = NEXT   ALT-X = DOS    ") + kUpArrow + " = Time+   " + kDownArrow +
             " = Time-   " + kRightArrow + " = Level+   " + kLeftArrow + " = Level-";
  } else {
    legend = std::string(" ") + kUpArrow + " = Add Time     " + kDownArrow +
             " = Subtract Time     " + kRightArrow + " = Add Level     " + kLeftArrow +
             " = Subtract Level ";
  }
  PutText(kTopRow, column, legend, kPlain);
  PutText(kBottomRow, 1,
          "  F3=Print[ ]  F4=Page[ ]  F5=Shell  F7=Alarm[ ]  F8=Dump  F9=Display  F10=Chat",
          kPlain);
  auto yes_no = [](int16_t flag) { return flag == dropfile::kTrue ? "Y" : "N"; };
  PutText(kBottomRow, 12, yes_no(state.PrinterOn), kPlain);
  PutText(kBottomRow, 24, yes_no(state.PageBell), kPlain);
  PutText(kBottomRow, 47, yes_no(state.CallerAlarm), kPlain);
  ReturnToOutputArea();
}

// A notice for the sysop stays on row 25, over the status line's second row,
// for a minute, however often the status line is drawn meanwhile (every
// screen the caller gets draws it anew).
constexpr int kNoticeSeconds = 60;
constexpr int kSecondsPerDay = 86400;

struct Notice {
  std::string text;  // empty when there is none
  int since_seconds = 0;
};

Notice& CurrentNotice() {
  static Notice notice;
  return notice;
}

void PutNoticeWhileItLasts() {
  Notice& notice = CurrentNotice();
  if (notice.text.empty()) return;
  int elapsed = platform::SecondsOfDay(services::Platform().clock->Now()) - notice.since_seconds;
  if (elapsed < 0) elapsed += kSecondsPerDay;  // past midnight
  if (elapsed >= kNoticeSeconds) {
    notice.text.clear();
    return;
  }
  if (dropfile::State().DisplayOn == dropfile::kTrue) PutText(kBottomRow, 1, notice.text, kNotice);
}

}  // namespace

void DrawStatusLine() {
  dropfile::DoorState& state = dropfile::State();
  const platform::DateTime now = services::Platform().clock->Now();
  dropfile::UpdateTimeModel(state, now.hour, now.minute);
  if (state.DisplayOn != dropfile::kTrue) return;

  console::CellScreen& screen = console::Screen();
  screen.SetCursorVisible(false);
  screen.SetWindow(1, 25);
  state.StatusHelpShown = 0;
  BlankRows();

  int column = PutNode();
  std::string line = "(" + state.ConnectSpeed;
  if (state.LocalMode == 0 && state.ErrorCorrected != 0) line += "E";
  line += ") " + state.UserName;
  column = PutText(kTopRow, column, line, kPlain);

  const std::string title = state.ProgramName + state.ProgramVersion;
  int title_column = (79 - static_cast<int>(title.size())) / 2;
  if (column > title_column) title_column = column + 2;
  PutText(kTopRow, title_column, title, kPlain);
  PutMinutes(kTopRow, state.MinutesUsed);
  if (state.DropFileKind == dropfile::kKindPcboardSys ||
      state.DropFileKind == dropfile::kKindUsersSys) {
    PutText(kTopRow, 74, state.SysopFlag, kSysopFlag);
  }
  PutText(kTopRow, 75, state.LogonTime, kPlain);

  PutText(kBottomRow, 1, state.AnsiDetected == dropfile::kTrue ? "G" : "A", kPlain);
  PutText(kBottomRow, 3, "(" + state.LastCallDate + ")  ", kPlain);
  // The place between the brackets has never been fed by any field: it shows 0.
  PutText(kBottomRow, 15, "Sec(0)=" + std::to_string(state.SecurityLevel), kPlain);
  column = PutText(kBottomRow, 27, "Times On=" + TimesOnText(state.TimesOn), kPlain);
  PutText(
      kBottomRow, column,
      "  Up:Dn=" + std::to_string(state.TotalUploads) + ":" + std::to_string(state.TotalDownloads),
      kPlain);
  PutText(kBottomRow, 60, "HOME=Help", kPlain);
  PutMinutes(kBottomRow, state.MinutesLeft);
  PutText(kBottomRow, 75, TwoDigits(now.hour) + ":" + TwoDigits(now.minute), kPlain);
  PutNoticeWhileItLasts();

  ReturnToOutputArea();
}

void ToggleSysopHelp() {
  dropfile::DoorState& state = dropfile::State();
  const bool display_on = state.DisplayOn == dropfile::kTrue;
  if (state.StatusHelpShown == 0) {
    state.StatusHelpShown = 1;
    if (display_on) DrawHelp();
  } else if (state.StatusHelpShown == 1) {
    state.StatusHelpShown = 0;
    if (display_on) DrawStatusLine();
  }
}

void ShowSysopNotice(std::string_view text) {
  Notice& notice = CurrentNotice();
  notice.text.assign(kColumns, ' ');
  for (size_t i = 0; i < text.size() && i < notice.text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    notice.text[i] = byte < 32 ? ' ' : static_cast<char>(byte);
  }
  notice.since_seconds = platform::SecondsOfDay(services::Platform().clock->Now());
  PutNoticeWhileItLasts();
}

void DrawTransferProgress(const TransferFigures& figures) {
  dropfile::DoorState& state = dropfile::State();
  const platform::DateTime now = services::Platform().clock->Now();
  dropfile::UpdateTimeModel(state, now.hour, now.minute);
  if (state.DisplayOn != dropfile::kTrue) return;

  BlankRows();
  const std::string clock = TwoDigits(now.hour) + ":" + TwoDigits(now.minute);
  // Row 24 up to column 73, the clock from 75; a long name is cut, never the
  // figures after it.
  const int column = PutNode();
  constexpr int kLastTextColumn = 73;
  const std::string prefix = " Sending ";
  TransferFigures shown = figures;
  std::string text = prefix + TransferProgressText(shown);
  const int room = kLastTextColumn - column + 1;
  if (static_cast<int>(text.size()) > room) {
    const size_t cut = text.size() - static_cast<size_t>(room);
    shown.name =
        shown.name.size() > cut + 1 ? shown.name.substr(0, shown.name.size() - cut - 1) + "~" : "~";
    text = (prefix + TransferProgressText(shown)).substr(0, static_cast<size_t>(room));
  }
  PutText(kTopRow, column, text, kPlain);
  PutText(kTopRow, 75, clock, kPlain);

  // Row 25: a bar of 40 cells from column 2, the share, the time so far.
  constexpr int kBarCells = 40;
  constexpr char kFull = static_cast<char>(0xDB);   // the full block
  constexpr char kEmpty = static_cast<char>(0xB0);  // the light shade
  const int64_t sent = figures.sent < 0 ? 0 : figures.sent;
  const int64_t percent =
      figures.total > 0 ? sent * 100 / figures.total : (figures.sent < 0 ? 0 : 100);
  const int64_t filled =
      percent >= 100 ? kBarCells : (figures.total > 0 ? sent * kBarCells / figures.total : 0);
  PutText(kBottomRow, 2,
          std::string(static_cast<size_t>(filled), kFull) +
              std::string(static_cast<size_t>(kBarCells - filled), kEmpty),
          kPlain);
  std::string share = std::to_string(percent) + "%";
  share.insert(0, 5 - std::min<size_t>(share.size(), 5), ' ');
  PutText(kBottomRow, 2 + kBarCells, share, kPlain);
  if (figures.sent >= 0) {
    PutText(kBottomRow, 49, DurationText(figures.elapsed_ms / 1000) + " so far", kPlain);
  }
  PutMinutes(kBottomRow, state.MinutesLeft);
  PutText(kBottomRow, 75, clock, kPlain);
}

}  // namespace gatepass::display
