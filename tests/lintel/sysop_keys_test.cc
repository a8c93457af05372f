// The sysop's keys during input: time, level, switches, the local display,
// chat, shell, and the screen put back afterwards.
#include "src/lintel/sysop_keys.h"

#include <gtest/gtest.h>

#include <string>

#include "src/console/ansi_console.h"
#include "src/console/cell_screen.h"
#include "src/console/local_console.h"
#include "src/display/output.h"
#include "src/display/status_line.h"
#include "src/dropfile/door_state.h"
#include "src/lintel/framework.h"
#include "src/lintel/input.h"
#include "src/platform/commands.h"
#include "tests/lintel/lintel_fixture.h"
#include "tests/lintel/wait_script.h"

namespace gatepass::lintel {
namespace {

using dropfile::State;
using testing::FakeKeyboard;
using testing::ScreenRow;

// The last four codes of a function key matter again in the chat test below, where the caller
// sends 0x44, 0x3F and 0x42 after zero bytes; they must act as keys only when they come from this
// keyboard.
const std::string kUp = FakeKeyboard::Extended(0x48);
const std::string kDown = FakeKeyboard::Extended(0x50);
const std::string kLeft = FakeKeyboard::Extended(0x4B);
const std::string kRight = FakeKeyboard::Extended(0x4D);
const std::string kHome = FakeKeyboard::Extended(0x47);
const std::string kF3 = FakeKeyboard::Extended(0x3D);
const std::string kF4 = FakeKeyboard::Extended(0x3E);
const std::string kF5 = FakeKeyboard::Extended(0x3F);
const std::string kF7 = FakeKeyboard::Extended(0x41);
const std::string kF8 = FakeKeyboard::Extended(0x42);
const std::string kF9 = FakeKeyboard::Extended(0x43);
const std::string kF10 = FakeKeyboard::Extended(0x44);
const std::string kAltX = FakeKeyboard::Extended(0x2D);
const std::string kAltN = FakeKeyboard::Extended(0x31);

class SysopKeysTest : public LintelTest {
 protected:
  // gtest builds a new fixture object for each test, so no test starts in the colour the one
  // before it printed last.
  SysopKeysTest() { display::ResetConsoleColour(); }

  // Puts a caller in the door with 60 minutes left and no time used yet. The start comes from the
  // fake clock, so a test that needs another time of day sets the clock before calling this.
  void Caller(int16_t ansi = 0) {
    RemoteCaller(ansi);
    auto& s = State();
    platform::DateTime now = fake.clock.Now();
    // Minutes since midnight with the seconds dropped: 23:58:10 gives 23 * 60 + 58 = 1438, so the
    // largest value is 1439.
    s.DoorStartMinute = static_cast<int16_t>(now.hour * 60 + now.minute);
    s.LogonMinute = s.DoorStartMinute;
    s.TimeLeftAtEntry = 60;
    s.MinutesLeft = 60;
    s.NodeNumber = 1;
    s.UserName = "JOHN DOE";
    s.SysopFlag = " ";
    // The sysop flag keys leave the flag alone for this kind; tests of those keys choose another
    // kind themselves.
    s.DropFileKind = dropfile::kKindDoorSys;
    s.DropFilePath = (dir.path() / "DOOR.SYS").string();
    // Drawn last, because the status line has to show the fields set above.
    display::DrawStatusLine();
  }

  // The key as GetInput hands it over.
  static bool Press(const std::string& key) {
    // Called for its effect on Framework().LastKeyCode, which the next line hands over; its return
    // value isn't needed.
    KeyCodeOf(key);
    return HandleSysopKey(Framework().LastKeyCode);
  }

  // A prompt that ends with Enter from either side.
  void Prompt() { GetInput(0, 0, 10, 0, 1, "", 11, 0, 0, 0, 1); }

  // Columns 71 to 73 of row 25. The number is right-aligned in three places, hence the leading
  // blank in " 70".
  static std::string MinutesLeftShown() { return ScreenRow(25).substr(70, 3); }
};

// The Up keys go through the input loop, to show that a prompt handles them without taking them as
// text. The later keys go straight to HandleSysopKey by way of Press.
TEST_F(SysopKeysTest, TimeAndLevelKeysDuringInputChangeTheStatusLine) {
  Caller();
  for (const std::string& key : {kUp, kUp}) fake.keyboard.Press(key);
  // Queued behind the arrows, so the prompt returns only after both have been handled.
  fake.keyboard.Press("\r");
  Prompt();
  // The adjustment counts time taken away, so a negative value gives time: two Ups make -10, and
  // 60 + 10 shows as 70. One Down brings it to -5 and 65.
  EXPECT_EQ(State().TimeAdjustMinutes, -10);
  EXPECT_EQ(MinutesLeftShown(), " 70");

  Press(kDown);
  EXPECT_EQ(State().TimeAdjustMinutes, -5);
  EXPECT_EQ(MinutesLeftShown(), " 65");

  Press(kLeft);
  EXPECT_EQ(State().SecurityLevel, -1);  // nothing stops it below 0
  EXPECT_NE(ScreenRow(25).find("Sec(0)=-1"), std::string::npos);
  Press(kRight);
  Press(kRight);
  EXPECT_EQ(State().SecurityLevel, 1);
  // The blank after the 1 is part of the check. The level went from -1 by way of 0 to 1, and a
  // shorter number drawn without padding would leave an old digit behind, as in "11".
  EXPECT_NE(ScreenRow(25).find("Sec(0)=1 "), std::string::npos);
}

// Each key toggles its own letter: Alt-X turns a blank or empty flag into X and X into a blank,
// and Alt-N does the same with N. Alt-N on an X replaces it by N directly, without passing through
// blank.
TEST_F(SysopKeysTest, SysopFlagKeysWorkOnlyForPcboardDropFiles) {
  struct Case {
    int16_t kind;
    std::string key;
    std::string before;
    std::string after;
  };
  const Case cases[] = {
      {dropfile::kKindDoorSys, kAltX, " ", " "},    {dropfile::kKindDoorSys, kAltN, " ", " "},
      {dropfile::kKindPcboardSys, kAltX, " ", "X"}, {dropfile::kKindPcboardSys, kAltX, "X", " "},
      {dropfile::kKindPcboardSys, kAltN, "X", "N"}, {dropfile::kKindUsersSys, kAltN, "N", " "},
      {dropfile::kKindUsersSys, kAltX, "", "X"},
  };
  Caller();
  for (const Case& c : cases) {
    // The fields are set behind the door's back and nothing is redrawn here, so the letter found
    // on row 24 must have been drawn by the key itself.
    State().DropFileKind = c.kind;
    State().SysopFlag = c.before;
    // The result is false for ignored and accepted keys alike; only the flag tells them apart.
    EXPECT_FALSE(Press(c.key));
    EXPECT_EQ(State().SysopFlag, c.after) << c.kind << " " << c.before;
    if (c.kind != dropfile::kKindDoorSys) {
      EXPECT_EQ(ScreenRow(24)[73], c.after[0]) << "status line flag";
    }
  }
}

// A switch key does two things: it flips its value and brings up the legend on row 25. A second
// press must flip the value again but keep the legend, while Home changes between legend and
// status line.
TEST_F(SysopKeysTest, SwitchKeysShowTheLegendWithTheirNewValue) {
  struct Case {
    std::string key;
    // A pointer to member, so that one loop body can check three different fields of the state.
    int16_t dropfile::DoorState::*flag;
    size_t box;  // column of the Y/N box on row 25, 0-based
  };
  Caller();
  for (const Case& c : {Case{kF3, &dropfile::DoorState::PrinterOn, 11},
                        Case{kF4, &dropfile::DoorState::PageBell, 23},
                        Case{kF7, &dropfile::DoorState::CallerAlarm, 46}}) {
    Press(c.key);
    EXPECT_EQ(State().*c.flag, dropfile::kTrue);
    EXPECT_EQ(State().StatusHelpShown, 1);
    EXPECT_EQ(ScreenRow(25)[c.box], 'Y');
    Press(c.key);  // still the legend, now with N
    EXPECT_EQ(State().*c.flag, dropfile::kFalse);
    EXPECT_EQ(State().StatusHelpShown, 1);
    EXPECT_EQ(ScreenRow(25)[c.box], 'N');
    // Each pass must end on the status line; with the legend still up, the next key's check of
    // StatusHelpShown would pass even if that key did not open it.
    Press(kHome);  // back to the status line
    EXPECT_EQ(State().StatusHelpShown, 0);
    EXPECT_NE(ScreenRow(25).find("HOME=Help"), std::string::npos);
  }
  Press(kHome);
  EXPECT_EQ(State().StatusHelpShown, 1);
  EXPECT_NE(ScreenRow(25).find("F10=Chat"), std::string::npos);
}

TEST_F(SysopKeysTest, DisplaySwitchTwiceGivesAnEmptyScreenWithAFreshStatusLine) {
  Caller();
  // Text in the middle of the window, so that the blank rows checked below prove a clear.
  display::PrintText("Welcome to the door", 11, 0, 0, 0, 5, 10, 1, 0, 0, 0);
  Press(kF9);
  EXPECT_EQ(State().DisplayOn, 0);
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(ScreenRow(row), std::string(80, ' ')) << row;
  EXPECT_FALSE(console::Screen().CursorVisible());
  // From here the line holds only the next print, which lets the check below compare the whole
  // output, line end included.
  line.ClearSent();
  display::PrintText("Only the caller sees this", 11, 0, 0, 0, 8, 1, 1, 0, 0, 0);
  EXPECT_EQ(line.sent(), "Only the caller sees this\r\n");
  EXPECT_EQ(ScreenRow(8), std::string(80, ' '));

  Press(kF9);
  EXPECT_EQ(State().DisplayOn, dropfile::kTrue);
  // Neither the text from before the switch nor the line printed while the display was off comes
  // back; only the status rows are drawn anew.
  for (int row = 1; row <= 23; ++row) EXPECT_EQ(ScreenRow(row), std::string(80, ' ')) << row;
  EXPECT_EQ(ScreenRow(24).substr(0, 18), "1 (2400) JOHN DOE ");
  // With the window ending at row 23, scrolling text can't move the status line on rows 24 and 25.
  EXPECT_EQ(console::Screen().WindowBottom(), 23);
  EXPECT_TRUE(console::Screen().CursorVisible());
}

// The chat has to turn the display on for its own duration. Each scripted action runs at one wait
// of the input loop, and the screen is copied inside the actions because later steps wipe it.
TEST_F(SysopKeysTest, ChatWithTheDisplayOffIsShownLocallyAndSwitchesItOffAgain) {
  Caller();
  Press(kF9);
  // Queued before the prompt starts, so the chat opens from within the input loop and has a prompt
  // to return to.
  fake.keyboard.Press(kF10);
  std::string chat_title, chat_line, pause_screen;
  WaitScript script(fake.clock);
  script.AtNextWait([&] {
    chat_title = ScreenRow(1);
    line.Feed("hi there\r");
  });
  script.AtNextWait([&] {
    chat_line = ScreenRow(3);
    fake.keyboard.Press("\x1b");
  });
  script.AtNextWait([&] {
    // 25 rows of 80 columns make the 2000 blanks expected below: the display is already off again
    // when the pause after the chat begins.
    for (int row = 1; row <= 25; ++row) pause_screen += ScreenRow(row);
    line.Feed("\r");  // the pause after the chat
  });
  script.AtNextWait([&] { line.Feed("\r"); });  // the interrupted prompt
  Prompt();
  EXPECT_TRUE(script.done());
  EXPECT_EQ(chat_title.substr(0, 26), "Sysop CHAT active at 12:00");
  EXPECT_EQ(chat_line.substr(0, 9), "hi there ");
  EXPECT_EQ(pause_screen, std::string(2000, ' '));
  EXPECT_EQ(State().DisplayOn, 0);
  EXPECT_EQ(Framework().InChat, 0);
  EXPECT_NE(line.sent().find("Sysop CHAT ended at 12:00"), std::string::npos);
}

TEST_F(SysopKeysTest, ChatAcrossMidnightGivesTheMinutesBack) {
  // Set before Caller, which takes the door's start minute from the clock.
  fake.clock.SetTime(23, 58, 10);
  Caller();
  fake.keyboard.Press(kF10);
  WaitScript script(fake.clock);
  // From 23:58:10 it is 110 seconds to midnight, and 180 more make 00:03:00. The two actions after
  // it have the same due time and run at the next two waits, one for the pause and one for the
  // prompt.
  script.At(290, [&] { fake.keyboard.Press("\x1b"); });  // 00:03:00
  script.At(290, [&] { line.Feed("\r"); });
  script.At(290, [&] { line.Feed("\r"); });
  Prompt();
  EXPECT_TRUE(script.done());
  // The chat runs from minute 1438 to minute 3 of the next day, and 3 - 1438 + 1440 = 5. A plain
  // difference would be -1435.
  EXPECT_EQ(State().TimeAdjustMinutes, -5);
  EXPECT_EQ(State().MinutesLeft, 60);  // five minutes in the door, five given back
  EXPECT_NE(line.sent().find("Sysop CHAT active at 23:58"), std::string::npos);
  EXPECT_NE(line.sent().find("Sysop CHAT ended at 00:03"), std::string::npos);
}

TEST_F(SysopKeysTest, ChatMinutesAreWholeClockMinutes) {
  struct Case {
    int start_second;
    int64_t length_ms;
    int16_t given_back;
  };
  // Only the change of the clock's minute counts, not the length. 20 seconds from 10:59:50 end at
  // 11:00:10 and give back one minute; 50 seconds from second 5 end at second 55 of the same
  // minute and give back none.
  for (const Case& c : {Case{50, 20000, 1}, Case{5, 50000, 0}}) {
    fake.clock.SetTime(10, 59 + (c.start_second == 5), c.start_second);
    Caller();
    // Caller doesn't reset this field, so the first case's -1 would otherwise carry over into the
    // second.
    State().TimeAdjustMinutes = 0;
    fake.keyboard.Press(kF10);
    WaitScript script(fake.clock);
    script.At(c.length_ms / 1000, [&] { fake.keyboard.Press("\x1b"); });
    script.At(c.length_ms / 1000, [&] { line.Feed("\r"); });
    script.At(c.length_ms / 1000, [&] { line.Feed("\r"); });
    Prompt();
    EXPECT_EQ(State().TimeAdjustMinutes, -c.given_back) << c.start_second;
    // The hook holds a pointer to the script, which dies at the end of this pass while the clock
    // lives on.
    fake.clock.OnWait = nullptr;
  }
}

TEST_F(SysopKeysTest, NothingTheCallerSendsEndsTheChat) {
  Caller(dropfile::kTrue);
  fake.keyboard.Press(kF10);
  bool in_chat_after_escape = false;
  std::string chat_rows;
  uint8_t chat_attr = 0;
  WaitScript script(fake.clock);
  // Escape, then byte pairs that look like F10, F5 and F8, then a line.
  static const char kBytes[] =
      "\x1b\0\x44\0\x3f\0\x42"
      "ab\r";
  // The explicit length keeps the zero bytes and drops only the literal's terminator. The literal
  // is in two pieces because \x42 followed directly by "ab" would be read as one longer hex
  // escape.
  script.AtNextWait([&] { line.Feed(std::string(kBytes, sizeof kBytes - 1)); });
  script.AtNextWait([&] {
    // Read one wait after the bytes were fed. The sysop's own Escape two steps later does end the
    // chat, so the key works and only its source differs.
    in_chat_after_escape = Framework().InChat == 1;
    fake.keyboard.Press("o");
    fake.keyboard.Press("k");
    fake.keyboard.Press("\r");
  });
  script.AtNextWait([&] {
    chat_rows = ScreenRow(3) + ScreenRow(4);
    chat_attr = console::Screen().At(3, 1).attr;
    fake.keyboard.Press("\x1b");
  });
  script.AtNextWait([&] { line.Feed("\r"); });
  script.AtNextWait([&] { line.Feed("\r"); });
  Prompt();
  EXPECT_TRUE(script.done());
  EXPECT_TRUE(in_chat_after_escape);
  EXPECT_EQ(chat_rows.substr(0, 5), "D?Bab");  // the pairs' printable halves only
  // Offset 80 is column 1 of the second row copied, row 4: the sysop's line follows the caller's.
  EXPECT_EQ(chat_rows.substr(80, 3), "ok ");
  EXPECT_EQ(chat_attr, 10);  // both sides in light green
  // 0x3F is the F5 code, so a caller's byte pair taken for a key would have run a shell.
  EXPECT_EQ(fake.commands.shells, 0);
}

TEST_F(SysopKeysTest, RestoreScreenRedrawsTheSavedCellsOnAnAnsiCallersScreen) {
  Caller(dropfile::kTrue);
  display::ClearScreen(0);
  display::PrintText("}Gatepass} %{Door{ *@dim@ plain", 13, 0, 0, 0, 1, 1, 0, 0, 0, 1);
  display::PrintText("blinking on blue", 7, 1, 1, 0, 4, 20, 0, 0, 0, 0);
  display::PrintText("yellow blink", 14, 0, 1, 0, 4, 40, 0, 0, 0, 0);
  // 78 + 2 characters fill row 10 up to column 80, where a terminal may wrap to the next row by
  // itself.
  display::PrintText(std::string(78, '=') + "ab", 12, 2, 0, 0, 10, 1, 0, 0, 0, 0);
  display::PrintText(std::string(79, '-'), 9, 0, 0, 0, 23, 1, 0, 0, 0, 0);
  // Row 23, column 80 is the last cell of the window; a careless write there scrolls everything up
  // by one row.
  display::PrintText("!", 15, 4, 0, 0, 23, 80, 0, 0, 0, 0);
  console::ScreenImage image{};
  console::SaveScreen(image, 0, 1);

  // Wipes the local screen and forgets the bytes sent so far, so both comparisons below depend on
  // RestoreScreen alone.
  display::ClearScreen(3);
  line.ClearSent();
  RestoreScreen(image);

  // Plays the sent bytes into a second screen through an ANSI terminal, which shows what the
  // caller would see.
  console::CellScreen callers_screen;
  console::AnsiConsole callers_terminal(callers_screen);
  callers_terminal.Write(line.sent());
  for (int row = 1; row <= 23; ++row) {
    for (int column = 1; column <= 80; ++column) {
      // One 16-bit word for each cell, row by row, with the character in the low byte and the
      // attribute in the high byte. Row 10, column 80 is word 9 * 80 + 79 = 799.
      uint16_t saved = image[static_cast<size_t>((row - 1) * 80 + column - 1)];
      console::Cell want{static_cast<uint8_t>(saved & 0xFF), static_cast<uint8_t>(saved >> 8)};
      ASSERT_EQ(callers_screen.At(row, column), want) << "caller " << row << "," << column;
      ASSERT_EQ(console::Screen().At(row, column), want) << "local " << row << "," << column;
    }
  }
  EXPECT_NE(ScreenRow(24).find("JOHN DOE"), std::string::npos);  // the status line stays
}

TEST_F(SysopKeysTest, ShellLetsTheCallerWaitAndContinuesTheInterruptedInput) {
  Caller(dropfile::kTrue);
  display::PrintText("Your choice: ", 11, 0, 0, 0, 5, 1, 0, 0, 0, 0);
  std::string screen_in_shell;
  // Runs in place of the shell, between the renderer's suspend and resume, so it can check that
  // the terminal was given up before the shell and not yet taken back.
  fake.commands.on_shell = [&] {
    screen_in_shell = ScreenRow(5);
    EXPECT_EQ(fake.renderer.suspends, 1);
    EXPECT_EQ(fake.renderer.resumes, 0);
    fake.clock.AdvanceMs(400000);  // longer than the keyboard time-out
    return 0;
  };
  // The first Enter ends the pause after the shell, not the prompt; the "c" after it then joins
  // the "ab" typed before F5.
  for (const std::string& key : {std::string("a"), std::string("b"), kF5, std::string("\r"),
                                 std::string("c"), std::string("\r")}) {
    fake.keyboard.Press(key);
  }
  Prompt();
  EXPECT_EQ(State().InputText, "abc");
  EXPECT_EQ(fake.commands.shells, 1);
  EXPECT_EQ(fake.renderer.resumes, 1);
  EXPECT_EQ(screen_in_shell, std::string(80, ' '));  // the sysop's screen was cleared
  const std::string& sent = line.sent();
  size_t exited = sent.find("Sysop has exited to DOS ...");
  size_t back = sent.find("I'm back. Thanks for waiting!");
  ASSERT_NE(exited, std::string::npos);
  // Needed before the comparison: npos is the largest value, so a missing second message would
  // pass as coming later.
  ASSERT_NE(back, std::string::npos);
  EXPECT_LT(exited, back);
  EXPECT_EQ(ScreenRow(5).substr(0, 16), "Your choice: abc");
}

TEST_F(SysopKeysTest, TheInputTimeOutStartsAfreshAfterTheShell) {
  Caller();
  fake.commands.on_shell = [&] {
    fake.clock.AdvanceMs(120000);  // twice the prompt's time-out
    return 0;
  };
  fake.keyboard.Press(kF5);
  fake.keyboard.Press("\r");  // the pause after the shell
  WaitScript script(fake.clock);
  // The script counts only time spent in waits, so the shell's 120 seconds are not in these 10.
  // The key arrives well inside the prompt's 60 seconds, provided they are counted from the
  // shell's return.
  script.At(10, [&] { line.Feed("y"); });
  GetInput(1, 60, 10, 0, 1, "", 11, 0, 0, 0, 1);
  EXPECT_EQ(State().InputText, "y");
}

TEST_F(SysopKeysTest, AShellThatCannotStartIsReportedToTheSysopAndTheDoorGoesOn) {
  Caller(dropfile::kTrue);
  // -1 stands for a shell that never started, as opposed to one that ran and returned a status.
  fake.commands.on_shell = [] { return -1; };
  fake.keyboard.Press(kF5);
  std::string local_screen;
  WaitScript script(fake.clock);
  script.AtNextWait([&] {
    // Copied during the pause, before the restored screen covers the message. The caller's line
    // must not carry it.
    for (int row = 1; row <= 23; ++row) local_screen += ScreenRow(row);
    line.Feed("\r");
  });
  script.AtNextWait([&] { line.Feed("x\r"); });
  Prompt();
  EXPECT_TRUE(script.done());
  EXPECT_NE(local_screen.find("could not be started"), std::string::npos);
  EXPECT_EQ(line.sent().find("could not be started"), std::string::npos);
  EXPECT_EQ(State().InputText, "x");
}

TEST_F(SysopKeysTest, TheRealShellRunnerReturnsWhenTheShellExits) {
  Caller();
  // A shell that exits at once without reading anything, so the real runner can't hang the test.
  ScopedEnv shell("SHELL", "/bin/true");
  platform::SystemCommandRunner runner;
  // The platform keeps a pointer to this local object, so the runner must stay in scope until the
  // prompt is done.
  services::Platform().commands = &runner;
  for (const std::string& key : {kF5, std::string("\r"), std::string("\r")}) {
    fake.keyboard.Press(key);
  }
  Prompt();
  EXPECT_EQ(fake.renderer.suspends, 1);
  EXPECT_EQ(fake.renderer.resumes, 1);
  EXPECT_NE(line.sent().find("I'm back. Thanks for waiting!"), std::string::npos);
  EXPECT_EQ(ScreenRow(10).find("could not be started"), std::string::npos);
}

TEST_F(SysopKeysTest, AShellOrChatDuringAPauseLeavesThePauseWithoutALineEnd) {
  // The pause ends without a line end of its own; a shell or chat run from it
  // has its own pause, and the outer one must still end the same way, or the
  // line end scrolls the screen that was just put back.
  for (const std::string& key : {kF5, kF10}) {
    Caller(dropfile::kTrue);
    display::ClearScreen(0);
    display::PrintText("top line", 11, 0, 0, 0, 1, 1, 0, 0, 0, 0);
    // The pause starts on row 5, well above the window's bottom, so losing the top line can only
    // come from the restore and what follows it.
    State().CursorRow = 5;
    State().CursorColumn = 1;
    fake.keyboard.Press(key);
    if (key == kF10) {
      // Two chat lines: the first ends with its own line end.
      for (const char* chat_key : {"a", "\r", "b", "\r", "\x1b"}) fake.keyboard.Press(chat_key);
    }
    fake.keyboard.Press("\r");  // the pause after the shell or chat
    fake.keyboard.Press("\r");  // the interrupted pause
    PauseForEnter();
    EXPECT_EQ(ScreenRow(1).substr(0, 8), "top line") << (key == kF5 ? "F5" : "F10");
    EXPECT_EQ(Framework().SuppressInputNewline, 0);
    if (key == kF10) {
      // The sysop's second chat line starts at row 4, column 1. It would not if the outer pause's
      // suppressed line end also applied inside the chat.
      EXPECT_NE(line.sent().find("\x1b[4;1f\x1b[1;32;40mb"), std::string::npos);
    }
    // After the restore's clear: the line ends of rows 1 to 22 and no more.
    const std::string sent = line.sent().substr(line.sent().rfind("\x1b[2J"));
    size_t line_ends = 0;
    for (size_t at = sent.find("\r\n"); at != std::string::npos; at = sent.find("\r\n", at + 2)) {
      ++line_ends;
    }
    // 23 rows need 22 line ends between them; one more, sent at the bottom row, would scroll the
    // caller's restored screen.
    EXPECT_EQ(line_ends, 22u);
    // The next pass searches the same line and must find only its own output.
    line.ClearSent();
  }
}

TEST_F(SysopKeysTest, F8SendsTheCallerBackToTheBbs) {
  Caller();
  fake.keyboard.Press(kF8);
  // The key ends the program from inside the prompt, so Prompt never returns; the 0 is the door's
  // exit code.
  EXPECT_EQ(testing::ExpectProgramEnd([&] { Prompt(); }), 0);
  EXPECT_FALSE(line.is_open());
}

}  // namespace
}  // namespace gatepass::lintel
