/*
 * Checks how a text file reaches the caller's line and the sysop's screen: in pages of 21 lines
 * with a prompt between them, or in one piece when it holds a cursor movement. The first tests
 * look for text in the bytes sent and on the fake screen. The later ones run ShowFile beside
 * whole_file::ShowFile, a second implementation: Capture resets the global state and packs one run
 * into a Shown, and ExpectSameDisplay compares two of them.
 */
#include "src/lintel/show_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "src/console/ansi_console.h"
#include "src/console/cell_screen.h"
#include "src/console/local_console.h"
#include "src/display/fatal_error.h"
#include "src/display/output.h"
#include "src/dropfile/door_state.h"
#include "src/dropfile/text.h"
#include "src/lintel/input.h"
#include "src/platform/files.h"
#include "src/platform/last_failure.h"
#include "src/platform/process.h"
#include "src/services/services.h"
#include "tests/lintel/lintel_fixture.h"
#include "tests/support/fakes.h"

namespace gatepass::lintel {
namespace {

using dropfile::State;

// The page prompt begins with the words of the end prompt, so a search for kEndPrompt finds page
// prompts as well.
constexpr char kPagePrompt[] = "Press (ENTER) to Continue or (E) to Exit";
constexpr char kEndPrompt[] = "Press (ENTER) to Continue";

std::string NumberedLines(int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += "Line " + std::to_string(i) + "\r\n";
  return text;
}

// What the caller receives for one plain line.
std::string Sent(const std::string& line) { return line + std::string(1, '\0') + "\r\n"; }

size_t Count(const std::string& haystack, const std::string& needle) {
  size_t n = 0;
  for (size_t at = haystack.find(needle); at != std::string::npos;
       at = haystack.find(needle, at + 1)) {
    ++n;
  }
  return n;
}

class ShowFileTest : public LintelTest {
 protected:
  ShowFileTest() {
    RemoteCaller(0);
    // An hour left, whenever the status line recomputes it.
    State().TimeLeftAtEntry = 60;
    State().DoorStartMinute = 12 * 60;
    State().LogonMinute = 12 * 60;
    State().MinutesLeft = 60;
  }
  // Every prompt the display may reach gets an Enter from the caller.
  void CallerAnswers(const std::string& keys) { line.Feed(keys); }
  bool ScreenShows(const std::string& text) {
    for (int row = 1; row <= 25; ++row) {
      if (testing::ScreenRow(row).find(text) != std::string::npos) return true;
    }
    return false;
  }
};

TEST_F(ShowFileTest, TwentyOneLinesFitOnePage) {
  dir.Write("list.txt", NumberedLines(21));
  CallerAnswers("\r");
  std::string path = "  list.txt ";

  ShowFile(path, 1, 1);

  EXPECT_EQ(path, "list.txt");
  const std::string& sent = line.sent();
  for (int i = 1; i <= 21; ++i) {
    EXPECT_NE(sent.find(Sent("Line " + std::to_string(i))), std::string::npos) << i;
  }
  EXPECT_EQ(sent.find(kPagePrompt), std::string::npos);
  EXPECT_GT(sent.find(kEndPrompt), sent.find(Sent("Line 21")));
  EXPECT_EQ(State().CursorColumn, 1);
}

TEST_F(ShowFileTest, TwentySecondLineComesAfterThePagePromptOnAClearedPage) {
  dir.Write("list.txt", NumberedLines(22));
  CallerAnswers("\r\r");
  std::string path = "list.txt";

  ShowFile(path, 1, 1);

  const std::string& sent = line.sent();
  size_t page_prompt = sent.find(kPagePrompt);
  ASSERT_NE(page_prompt, std::string::npos);
  EXPECT_EQ(Count(sent, kPagePrompt), 1u);
  EXPECT_LT(sent.find(Sent("Line 21")), page_prompt);
  size_t line22 = sent.find(Sent("Line 22"));
  EXPECT_GT(line22, page_prompt);
  // rfind, because the page prompt starts with the same words.
  EXPECT_GT(sent.rfind(kEndPrompt), line22);
  // The page was cleared (a form feed for a plain caller) before line 22.
  size_t clear = sent.find('\f', page_prompt);
  EXPECT_LT(clear, line22);
}

TEST_F(ShowFileTest, EAtThePagePromptStopsTheDisplay) {
  dir.Write("list.txt", NumberedLines(30));
  CallerAnswers("e");
  std::string path = "list.txt";

  ShowFile(path, 0, 1);

  EXPECT_EQ(State().InputText, "e");
  EXPECT_EQ(line.sent().find(Sent("Line 22")), std::string::npos);
  // Each page prompt counts as an end prompt too, so equal counts mean that no end prompt stood
  // alone.
  EXPECT_EQ(Count(line.sent(), kEndPrompt), Count(line.sent(), kPagePrompt));  // no final pause

  // With the final pause asked for, it still comes after the early stop.
  line.ClearSent();
  CallerAnswers("E\r");
  ShowFile(path, 1, 1);
  EXPECT_EQ(line.sent().find(Sent("Line 22")), std::string::npos);
  EXPECT_EQ(Count(line.sent(), kEndPrompt), Count(line.sent(), kPagePrompt) + 1);
}

// Thirty lines would bring up a page prompt if paged. The movement on the last line switches
// paging off for the lines before it as well.
TEST_F(ShowFileTest, AnimatedFileGoesOutInOnePiece) {
  // A cursor movement written in lower case still marks the file animated.
  std::string body;
  for (int i = 1; i <= 30; ++i) body += "Frame " + std::to_string(i) + "\r\n";
  body += "\x1b[a\x1b[1;1H*\r\n";
  dir.Write("anim.ans", body);
  std::string path = "anim.ans";

  ShowFile(path, 0, 1);

  std::string joined;
  for (int i = 1; i <= 30; ++i) joined += "Frame " + std::to_string(i);
  joined += "\x1b[a\x1b[1;1H*";
  const std::vector<std::string>& events = line.events();
  EXPECT_NE(std::find(events.begin(), events.end(), "send:" + joined + std::string(1, '\0')),
            events.end());
  EXPECT_EQ(line.sent().find(kPagePrompt), std::string::npos);
  // The number of lines joined, 30 frames and the one with the movement, not a place on the
  // screen.
  EXPECT_EQ(State().CursorRow, 31);
  // The console device drew the frames and interpreted the sequences.
  EXPECT_EQ(console::Screen().At(1, 1).ch, '*');
  EXPECT_TRUE(ScreenShows("Frame 2Frame 3"));
}

// A movement marks a file as animated only with its letter right after the bracket; here a 5
// stands between, so the lines go out separately.
TEST_F(ShowFileTest, EscapeWithDigitsIsNotAnimation) {
  dir.Write("colour.ans", "\x1b[5Cred\r\nsecond\r\n");
  CallerAnswers("\r");
  std::string path = "colour.ans";
  ShowFile(path, 1, 1);
  EXPECT_NE(line.sent().find(Sent("\x1b[5Cred")), std::string::npos);
  EXPECT_NE(line.sent().find(Sent("second")), std::string::npos);
}

TEST_F(ShowFileTest, MissingFileRingsAndWaitsWithoutAPause) {
  std::string path = "nothere.txt";
  int64_t before = ClockMs(fake.clock);

  ShowFile(path, 1, 1);

  size_t message = line.sent().find("File not found!");
  ASSERT_NE(message, std::string::npos);
  EXPECT_NE(line.sent().find('\a', message), std::string::npos);
  EXPECT_EQ(line.sent().find(kEndPrompt), std::string::npos);
  EXPECT_GE(ClockMs(fake.clock) - before, 1900);
  EXPECT_LE(ClockMs(fake.clock) - before, 2100);
  EXPECT_TRUE(ScreenShows("File not found!"));
}

// A NUL closes each line sent, so output without one means that no line went out. The input left
// empty shows that the final pause took the Enter.
TEST_F(ShowFileTest, EmptyFileGoesStraightToTheFinalPause) {
  dir.Write("empty.txt", "");
  CallerAnswers("\r");
  std::string path = "empty.txt";

  ShowFile(path, 1, 1);

  EXPECT_EQ(line.sent().find('\0'), std::string::npos);
  EXPECT_NE(line.sent().find(kEndPrompt), std::string::npos);
  EXPECT_EQ(line.pending_input(), 0u);
}

TEST_F(ShowFileTest, DisplayOffStillSendsTheWholeFile) {
  State().DisplayOn = 0;
  dir.Write("list.txt", NumberedLines(5));
  CallerAnswers("\r");
  std::string path = "list.txt";

  ShowFile(path, 1, 1);

  for (int i = 1; i <= 5; ++i) {
    EXPECT_NE(line.sent().find(Sent("Line " + std::to_string(i))), std::string::npos);
  }
  EXPECT_FALSE(ScreenShows("Line 1"));
}

// Nothing may reach the line in a local run, so the Enter for the final pause comes from the
// keyboard.
TEST_F(ShowFileTest, LocalRunShowsLinesLocallyOnly) {
  State().LocalMode = 1;
  State().ConnectSpeed = "LOCAL";
  dir.Write("list.txt", NumberedLines(3));
  fake.keyboard.Press("\r");
  std::string path = "list.txt";

  ShowFile(path, 1, 1);

  EXPECT_TRUE(line.sent().empty());
  EXPECT_TRUE(ScreenShows("Line 3"));
  EXPECT_EQ(console::Screen().At(1, 1).attr, 15);
}

// The display as it was when it read the whole file first, kept as the
// measure of the one that reads a page at a time: for every file both must
// give the caller and the sysop the same bytes.
namespace whole_file {

// Upper-casing first lets ESC [ a match, while ESC [ 5 C matches nothing. Lines are searched one
// by one, so a sequence broken by a line end does not count. A single match decides for the whole
// file, which is why this runs before the first line is shown.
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

// Drops the line ends, since the sequences place the text. One NUL closes the whole for the
// caller. CursorRow becomes the number of lines, and CursorColumn is left alone.
void ShowAnimated(const std::vector<std::string>& lines) {
  dropfile::DoorState& state = dropfile::State();
  std::string text;
  for (const std::string& line : lines) text += line;
  if (state.DisplayOn == dropfile::kTrue) console::ConsoleDevice().Write(text + "\r\n");
  if (state.LocalMode == 0) services::KitSend(text + std::string(1, '\0'));
  state.CursorRow = static_cast<int16_t>(lines.size());
}

void ShowPaged(const std::vector<std::string>& lines) {
  dropfile::DoorState& state = dropfile::State();
  int page_line = 1;
  for (const std::string& line : lines) {
    if (page_line == 22) {
      PauseOrExit();
      if (dropfile::UpperCase(state.InputText) == "E") break;
      page_line = 1;
      display::ClearScreen(0);
    }
    // The console is written before the line is sent. Capture takes its picture of the screen
    // during the send and relies on finding the line there.
    if (state.DisplayOn == dropfile::kTrue) {
      console::Screen().SetColor(15, 0);
      console::ConsoleDevice().Write(line + "\r\n");
    }
    if (state.LocalMode == 0) services::KitSend(line + std::string(1, '\0') + state.CrLf);
    ++state.CursorRow;
    state.CursorColumn = 1;
    ++page_line;
  }
}

// Changes the caller's string by trimming it. A missing file returns before the final pause, so it
// waits for no key, whatever pause_at_end says.
void ShowFile(std::string& path, int16_t pause_at_end, int16_t clear_first) {
  path = dropfile::Trim(path);
  if (platform::FileExists(path).value == 0) {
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
  platform::Result<std::vector<std::string>> lines = platform::ReadLines(path);
  display::Trap(lines.error, 610);
  if (IsAnimated(lines.value)) {
    ShowAnimated(lines.value);
  } else {
    ShowPaged(lines.value);
  }
  if (pause_at_end == 1) PauseForEnter();
}

}  // namespace whole_file

using Show = void (*)(std::string&, int16_t, int16_t);

// The whole local screen: every cell, the cursor and the colour.
std::string ScreenImage() {
  const console::CellScreen& screen = console::Screen();
  // Two bytes per cell, then the cursor. A pending wrap is included because two screens can look
  // alike and still put the next character in different places.
  std::string image;
  for (const console::Cell& cell : screen.cells()) {
    image.push_back(static_cast<char>(cell.ch));
    image.push_back(static_cast<char>(cell.attr));
  }
  image += " at " + std::to_string(screen.Row()) + "," + std::to_string(screen.Column()) +
           (screen.WrapPending() ? " wrapping" : "") + " in " + std::to_string(screen.Attribute());
  return image;
}

// What one display of a file did, as the caller and the sysop saw it.
struct Shown {
  std::string sent;
  std::vector<std::string> sends;
  // The local screen each time a line (or an animated file) had gone out.
  std::vector<size_t> screens_at_line_ends;
  std::string last_screen;
  int16_t cursor_row = 0;
  int16_t cursor_column = 0;
  std::string input_text;
  size_t keys_left = 0;
  int64_t clock_ms = 0;
  int exit_code = -1;  // the program ended (the fatal-error trap) with this
  std::string error_log;
};

// Shows `path` with `show` to a remote plain-text caller who types `keys`,
// on fresh fakes. No final pause, so the cursor row is the display's own.
Shown Capture(Show show, std::string path, const std::string& keys) {
  testing::FakePlatform fake;
  ScriptedLine line(fake.clock);
  // The door and framework states are globals; without this reset the second run would start from
  // the cursor, input and settings of the first.
  dropfile::State() = {};
  Framework() = {};
  platform::NoteSuccess();
  services::InstallServices(
      services::Services{&fake.clock, &line, &fake.keyboard, &fake.renderer, &fake.commands});
  dropfile::DoorState& state = State();
  state.LocalMode = 0;
  state.ConnectSpeed = "2400";
  state.ComPort = 2;
  state.DisplayOn = dropfile::kTrue;
  state.CrLf = "\r\n";
  state.Esc = "\x1b";
  state.CursorRow = 1;
  state.CursorColumn = 1;
  state.TimeLeftAtEntry = 60;
  state.DoorStartMinute = 12 * 60;
  state.LogonMinute = 12 * 60;
  state.MinutesLeft = 60;
  int16_t irq = 0;
  EXPECT_EQ(line.Open(2, irq, 0, 0, 0, 3, 0), 0);
  line.Feed(keys);

  Shown shown;
  // A NUL marks the end of a line or of an animated file, so a long line sent in pieces still
  // gives one screen and the lists stay comparable.
  line.on_send = [&shown](std::string_view text) {
    if (text.find('\0') != std::string_view::npos) {
      shown.screens_at_line_ends.push_back(std::hash<std::string>{}(ScreenImage()));
    }
  };
  // The error trap ends the program by an exception here; once caught, the rest of the outcome can
  // still be gathered. A normal return leaves exit_code at -1.
  try {
    show(path, 0, 1);
  } catch (const platform::ProgramEnded& ended) {
    shown.exit_code = ended.exit_code;
  }
  shown.sent = line.sent();
  for (const std::string& event : line.events()) {
    if (event.starts_with("send:")) shown.sends.push_back(event.substr(5));
  }
  shown.last_screen = ScreenImage();
  shown.cursor_row = state.CursorRow;
  shown.cursor_column = state.CursorColumn;
  shown.input_text = state.InputText;
  shown.keys_left = line.pending_input();
  shown.clock_ms = ClockMs(fake.clock);
  if (std::filesystem::exists("LINTEL.ERR")) {
    shown.error_log = platform::ReadFile("LINTEL.ERR").value;
    std::filesystem::remove("LINTEL.ERR");
  }
  return shown;
}

// Where two byte strings first differ, for a readable failure.
::testing::AssertionResult SameBytes(const std::string& old_bytes, const std::string& new_bytes) {
  if (old_bytes == new_bytes) return ::testing::AssertionSuccess();
  // Stops at the end of the shorter string. If that is a prefix of the other, its substr starts at
  // its own length, which is allowed and gives an empty text.
  size_t at = 0;
  while (at < old_bytes.size() && at < new_bytes.size() && old_bytes[at] == new_bytes[at]) ++at;
  return ::testing::AssertionFailure()
         << "first difference at byte " << at << " of " << old_bytes.size() << " and "
         << new_bytes.size() << ": " << ::testing::PrintToString(old_bytes.substr(at, 30))
         << " became " << ::testing::PrintToString(new_bytes.substr(at, 30));
}

void ExpectSameDisplay(const Shown& old_way, const Shown& new_way, bool same_sends) {
  EXPECT_TRUE(SameBytes(old_way.sent, new_way.sent)) << "to the caller";
  // Lines that fit in the reader's buffer go out one send each, as before.
  if (same_sends) {
    EXPECT_TRUE(old_way.sends == new_way.sends) << "sends differ";
  }
  EXPECT_TRUE(old_way.screens_at_line_ends == new_way.screens_at_line_ends)
      << old_way.screens_at_line_ends.size() << " and " << new_way.screens_at_line_ends.size()
      << " local screens";
  EXPECT_TRUE(SameBytes(old_way.last_screen, new_way.last_screen)) << "the last local screen";
  EXPECT_EQ(old_way.cursor_row, new_way.cursor_row);
  EXPECT_EQ(old_way.cursor_column, new_way.cursor_column);
  EXPECT_EQ(old_way.input_text, new_way.input_text);
  EXPECT_EQ(old_way.keys_left, new_way.keys_left);
  EXPECT_EQ(old_way.clock_ms, new_way.clock_ms);
  EXPECT_EQ(old_way.exit_code, new_way.exit_code);
  EXPECT_EQ(old_way.error_log, new_way.error_log);
}

// Text that differs from place to place makes a lost, doubled or swapped piece visible. Digits(5)
// builds "0 1 2 " and cuts it to "0 1 2".
std::string Digits(size_t length) {
  std::string digits;
  for (int i = 0; digits.size() < length; ++i) digits += std::to_string(i) + " ";
  digits.resize(length);
  return digits;
}

TEST(ShowFileBytes, AsWhenTheWholeFileWasReadFirst) {
  testing::ScopedTempDir dir;
  // Cases built from this size break at a chosen byte. After kBuffer - 2 letters, ESC and [ fill
  // the last two bytes and the A opens the next piece; after kBuffer - 1, only ESC is left before
  // the border.
  constexpr size_t kBuffer = platform::TextFileReader::kBufferSize;
  const std::string enters(400, '\r');
  // 6058 numbered lines take 72 + 810 + 9000 + 55649 = 65531 bytes, and the line with the movement
  // starts there. Changing the text in NumberedLines shifts it.
  struct Case {
    const char* name;
    std::string content;  // no file at all when "-"
    std::string keys;
    bool same_sends;
  } cases[] = {
      {"no lines", "", enters, true},
      {"one page exactly", NumberedLines(21), enters, true},
      {"one page and a line", NumberedLines(22), enters, true},
      {"E on the third page", NumberedLines(70), "\r\rE", true},
      {"line ends of every kind", "lf\ncrlf\r\ncrs\r\r\n\r\nin\rside\r\n\nno end\r", enters, true},
      {"Ctrl-Z ends the text", "shown\r\n\x1aSAUCE00\r\n\x1b[Ahidden", enters, true},
      {"a lower-case move", "plain\r\n\x1b[b\x1b[1;1H*\r\nmore\r\n", enters, true},
      {"no move", "\x1b[5Cred\r\n\x1b[;Bx\r\n\x1b[\r\nA\r\n\x1b\r[C\r\n", enters, true},
      {"a move after a second escape", "one\r\n\x1b\x1b[sy\r\n", enters, true},
      {"missing file", "-", enters, true},
      {"more than one read of short lines", NumberedLines(7000), enters, true},
      {"a move on the last line of a long file", NumberedLines(9000) + "\x1b[A*\r\n", enters,
       false},
      {"a move on the first line of a long file", "\x1b[s\r\n" + NumberedLines(9000), enters,
       false},
      {"a move in a line across a read", NumberedLines(6058) + "\x1b[Cright\r\n", enters, true},
      {"a move split across pieces of a long line",
       std::string(kBuffer - 2, 'x') + "\x1b[A" + Digits(100) + "\r\nnext\r\n", enters, false},
      {"a move split after its escape",
       std::string(kBuffer - 1, 'x') + "\x1b[D" + Digits(100) + "\r\nnext\r\n", enters, false},
      {"no move across pieces",
       std::string(kBuffer - 2, 'x') + "\x1b[5A" + Digits(100) + "\r\nnext\r\n", enters, false},
      {"a line longer than the buffer",
       "before\r\n\x1b[1;33m" + Digits(3 * kBuffer + 77) + "\r\nafter\n", enters, false},
      {"CRs across pieces of a long line",
       Digits(kBuffer - 5) + std::string(10, '\r') + "z\r\n" + Digits(kBuffer - 2) + "\r\r\r\r\n" +
           Digits(kBuffer) + "\r",
       enters, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // For "-" nothing is written, and the removal at the end of each pass makes sure no earlier
    // file is found.
    if (c.content != "-") dir.Write("info.txt", c.content);
    const Shown old_way = Capture(&whole_file::ShowFile, " info.txt ", c.keys);
    const Shown new_way = Capture(&ShowFile, " info.txt ", c.keys);
    // Two runs that both ended in the error trap would also compare equal, so a normal return is
    // asked for separately.
    EXPECT_EQ(new_way.exit_code, -1);
    ExpectSameDisplay(old_way, new_way, c.same_sends);
    std::filesystem::remove("info.txt");
  }
}

TEST(ShowFileBytes, AFailedReadEndsTheDoorAtItsLocation) {
  // The memory of this process is a regular file, and a read at address 0 fails.
  testing::ScopedTempDir dir;
  // The test means something only where the file opens and the read fails, so both are tried
  // first.
  platform::TextFileReader probe;
  if (!probe.Open("/proc/self/mem").ok() || probe.Next().ok()) {
    GTEST_SKIP() << "/proc/self/mem does not fail a read here";
  }
  const Shown old_way = Capture(&whole_file::ShowFile, "/proc/self/mem", "");
  const Shown new_way = Capture(&ShowFile, "/proc/self/mem", "");
  // Two empty logs would compare equal too, so the location is looked for by itself.
  EXPECT_NE(new_way.error_log.find("in Line 610"), std::string::npos) << new_way.error_log;
  ExpectSameDisplay(old_way, new_way, true);
}

}  // namespace
}  // namespace gatepass::lintel
