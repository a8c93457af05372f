// The input loop: echo, editing, word wrap, limits, time-outs, the status
// refresh, the carrier watch, and waiting between passes.
#include "src/lintel/input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/console/cell_screen.h"
#include "src/display/output.h"
#include "src/dropfile/door_state.h"
#include "src/lintel/framework.h"
#include "tests/lintel/lintel_fixture.h"
#include "tests/lintel/wait_script.h"

namespace gatepass::lintel {
namespace {

using dropfile::State;
using testing::FakeKeyboard;
using testing::ScreenRow;

class InputTest : public LintelTest {
 protected:
  // The base fixture resets the state and framework records but not the console colour, which
  // would otherwise carry over from an earlier test.
  InputTest() { display::ResetConsoleColour(); }

  // A caller with an hour left, in the door since the clock's minute.
  void TimeLeft() {
    // After the fixture's reset these fields are zero, which would leave the caller without time.
    // Start and logon are set to the clock's minute, so a test that needs a certain time must set
    // the clock first.
    auto& s = State();
    platform::DateTime now = fake.clock.Now();
    s.DoorStartMinute = static_cast<int16_t>(now.hour * 60 + now.minute);
    s.LogonMinute = s.DoorStartMinute;
    s.TimeLeftAtEntry = 60;
    s.MinutesLeft = 60;
  }
  void Remote(int16_t ansi = 0) {
    RemoteCaller(ansi);
    TimeLeft();
    // Rows 24 and 25 stay outside the window; the status line is drawn on row 25.
    console::Screen().SetWindow(1, 23);
  }
  void Local() {
    // Remote must come first, because it sets LocalMode to 0 and the speed to 2400, which the next
    // lines replace.
    Remote();
    State().LocalMode = 1;
    State().ConnectSpeed = "LOCAL";
  }
  // MaxLength, AutoEnter and Echo vary; the rest is the door's usual call.
  void Input(int16_t max_length, int16_t auto_enter, int32_t timeout = 0, int16_t echo = 1) {
    GetInput(max_length, timeout, 10, 0, auto_enter, "", 11, 0, 0, 0, echo);
  }
};

TEST_F(InputTest, OneKeyEndsTheInputAtOnceWithOrWithoutItsLineEnd) {
  Remote();
  line.Feed("yz");
  Input(1, 1);
  EXPECT_EQ(State().InputText, "y");
  EXPECT_EQ(line.sent(), "y\r\n");
  EXPECT_EQ(line.pending_input(), 1u);  // the next key stays for the next prompt
  EXPECT_EQ(ScreenRow(1).substr(0, 2), "y ");

  line.ClearSent();
  // The flag works for one input: the input leaves out its line end and sets the flag back to 0.
  Framework().SuppressInputNewline = 1;
  Input(1, 1);
  EXPECT_EQ(State().InputText, "z");
  EXPECT_EQ(line.sent(), "z");
  EXPECT_EQ(Framework().SuppressInputNewline, 0);
}

TEST_F(InputTest, TheSixthKeyAtLengthFiveRingsTheBellAndIsDropped) {
  Remote();
  line.Feed("abcdef\r");
  // With AutoEnter 0 a full input does not end by itself. The f gives a bell in place of its echo,
  // and Enter then ends the input.
  Input(5, 0);
  EXPECT_EQ(State().InputText, "abcde");
  EXPECT_EQ(line.sent(), "abcde\a\r\n");
  EXPECT_EQ(ScreenRow(1).substr(0, 6), "abcde ");
}

TEST_F(InputTest, EnterOnAnEmptyInputAndLocalEnterBothEndIt) {
  Remote();
  line.Feed("\r");
  Input(0, 1);
  EXPECT_EQ(State().InputText, "");
  fake.keyboard.Press("o");
  fake.keyboard.Press("k");
  fake.keyboard.Press("\r");
  Input(0, 1);
  EXPECT_EQ(State().InputText, "ok");
  EXPECT_EQ(line.sent(), "\r\nok\r\n");  // the sysop's typing is echoed to the caller
}

TEST_F(InputTest, WordWrapMovesTheLastWordAndReturnsTheWholeText) {
  Remote();
  State().CursorRow = 5;
  // 70 + 1 + 8 is 79 characters, which brings the cursor to column 80 and moves the b's down. The
  // text returned has no line break at that point, as wrapping changes only the display.
  std::string text = std::string(70, 'a') + " " + std::string(8, 'b') + " more";
  line.Feed(text + "\r");
  Input(0, 1);
  EXPECT_EQ(State().InputText, text);
  EXPECT_EQ(ScreenRow(5), std::string(70, 'a') + std::string(10, ' '));
  EXPECT_EQ(ScreenRow(6).substr(0, 14), "bbbbbbbb more ");
}

TEST_F(InputTest, PastTwentyWrapsTheTextRunsOnAndNothingIsLost) {
  Remote();
  State().CursorRow = 1;
  std::string text;
  // Lines of 79 characters, one letter each from a to x. Letters a to t fill rows 1 to 20, u
  // starts row 21 and the other three run on behind it.
  for (int line_number = 0; line_number < 24; ++line_number) {
    text += std::string(78, static_cast<char>('a' + line_number)) + " ";
  }
  line.Feed(text + "\r");
  Input(0, 1);
  EXPECT_EQ(State().InputText, text);
  // Twenty lines moved down, then the rest ran on along row 21.
  EXPECT_EQ(ScreenRow(20), std::string(78, 't') + "  ");
  EXPECT_EQ(ScreenRow(21).substr(0, 78), std::string(78, 'u'));
  // The line end after Enter moves down from row 21, so the text that ran on took no further rows.
  EXPECT_EQ(State().CursorRow, 22);
}

TEST_F(InputTest, BackspaceOverAWrappedWordReturnsToThePreviousLine) {
  Remote();
  State().CursorRow = 5;
  // The 79th character reaches column 80: the b's move to row 6.
  line.Feed(std::string(70, 'a') + " " + std::string(8, 'b'));
  line.Feed(std::string(9, '\b'));  // the word, then the blank on row 5
  line.Feed("c\r");
  Input(0, 1);
  EXPECT_EQ(State().InputText, std::string(70, 'a') + "c");
  // The c lands in column 71, where the erased blank stood: 70 + 1 + 9 makes the full 80 columns.
  EXPECT_EQ(ScreenRow(5), std::string(70, 'a') + "c" + std::string(9, ' '));
  EXPECT_EQ(ScreenRow(6), std::string(80, ' '));
  EXPECT_NE(line.sent().find("\b \b"), std::string::npos);
}

TEST_F(InputTest, BackspaceIntoTheFirstWrappedLineLandsBehindThePrompt) {
  Remote();
  State().CursorRow = 7;
  // The prompt takes 5 columns, so 5 + 65 + 1 + 8 is again 79 and wraps. Going back has to count
  // the prompt's width as well, or the c would land 5 columns too far left.
  line.Feed(std::string(65, 'a') + " " + std::string(8, 'b'));
  line.Feed(std::string(9, '\b'));
  line.Feed("c\r");
  GetInput(0, 0, 10, 0, 1, "Say: ", 11, 0, 0, 0, 1);
  EXPECT_EQ(State().InputText, std::string(65, 'a') + "c");
  EXPECT_EQ(ScreenRow(7), "Say: " + std::string(65, 'a') + "c" + std::string(9, ' '));
}

TEST_F(InputTest, BackspaceWithTheDisplayOffKeepsTheColumnWithTheCaller) {
  Remote();
  State().DisplayOn = 0;
  // 70 characters, 5 taken back, 10 more: column 76, no wrap for the caller.
  line.Feed(std::string(70, 'a') + std::string(5, '\b') + " bbbbbbbbb\r");
  Input(0, 1);
  EXPECT_EQ(State().InputText, std::string(65, 'a') + " bbbbbbbbb");
  const std::string& sent = line.sent();
  EXPECT_EQ(sent.find("\r\n"), sent.size() - 2);  // only the final line end
}

TEST_F(InputTest, BackspaceOnAnEmptyInputDoesNothing) {
  Remote();
  // Text to the left of the input does not belong to it, so a backspace must not be sent even
  // though the cursor could move back.
  State().CursorColumn = 10;
  line.Feed("\b\bx\r");
  Input(0, 1);
  EXPECT_EQ(State().InputText, "x");
  EXPECT_EQ(line.sent().find('\b'), std::string::npos);
}

TEST_F(InputTest, InputTimeOutAcrossMidnightGivesMinusOneWithoutLineEnd) {
  fake.clock.SetTime(23, 59, 30);
  Remote();
  // A negative limit runs for as long as a positive one.
  for (int32_t timeout : {60, -60}) {
    fake.clock.SetTime(23, 59, 30);
    line.ClearSent();
    Input(1, 1, timeout);
    EXPECT_EQ(State().InputText, "-1");
    platform::DateTime now = fake.clock.Now();
    // The prompt ends in the second after its limit: 23:59:30 plus 61 seconds is 00:00:31, or 31
    // seconds into the new day.
    EXPECT_EQ(now.hour * 3600 + now.minute * 60 + now.second, 31) << timeout;
    EXPECT_EQ(line.sent(), "");
  }
}

TEST_F(InputTest, CharacterCodesAboveOneHundredTwentySevenAreIgnoredFromBothSides) {
  Remote();
  line.Feed("\x7f\x80\xff");
  Input(0, 1, 5);  // nothing ends this input but the time-out
  // 127 itself is kept and only higher codes are dropped. One \x7f in the result also shows that
  // the first input took its own bytes and left none for this one.
  fake.keyboard.Press("\xc8");
  line.Feed("\x7f\xa0q\r");
  Input(0, 1);
  EXPECT_EQ(State().InputText, "\x7fq");
}

TEST_F(InputTest, ControlCharactersFromTheCallerAddNothingAndReachNoSysopKey) {
  Remote();
  State().DropFileKind = dropfile::kKindPcboardSys;
  State().SysopFlag = " ";
  // Escape, line feed, a NUL, and byte pairs that look like F5, Up, F8, Alt-X.
  static const char kBytes[] = "\x1b\n\0\x3f\0\x48\0\x42\0\x2d\x1b[A\r";
  // The bytes contain NULs, so the length is given; a plain C string would stop at the first one.
  // The - 1 leaves out the literal's closing NUL.
  line.Feed(std::string(kBytes, sizeof kBytes - 1));
  Input(0, 1);
  // Of the byte pairs only the printable halves remain: 0x3f is ?, 0x48 is H, 0x42 is B and 0x2d
  // is -. The escape is dropped, but the [A behind it is kept as text.
  EXPECT_EQ(State().InputText, "?HB-[A");
  EXPECT_EQ(fake.commands.shells, 0);
  EXPECT_EQ(State().TimeAdjustMinutes, 0);
  EXPECT_EQ(State().SysopFlag, " ");
}

TEST_F(InputTest, KeysFromBothSidesInOnePassAreAllKept) {
  Remote();
  std::string paste;
  for (int i = 0; i < 3000; ++i) paste.push_back(static_cast<char>('a' + i % 26));
  line.Feed(paste + "\r");
  for (const char* key : {"X", "Y", "Z"}) fake.keyboard.Press(key);
  Input(0, 1);
  // The sysop's keys come first, then the caller's paste, nothing lost.
  EXPECT_EQ(State().InputText.size(), paste.size() + 3);
  EXPECT_EQ(State().InputText.substr(0, 3), "XYZ");
  // Comparing the last 26 letters as well as the length shows that the end of the paste arrived in
  // order.
  EXPECT_EQ(State().InputText.substr(State().InputText.size() - 26),
            paste.substr(paste.size() - 26));
  EXPECT_EQ(fake.clock.wait_count(), 0);  // input waiting: the loop never slept
}

TEST_F(InputTest, AnIdlePromptSleepsUntilTheNextCheckCanAct) {
  struct Case {
    const char* name;
    bool remote;
    std::vector<int> timeouts;
  };
  // From 12:00:00.400 to the time-out of a 60-second prompt: the refreshes
  // at :30 and :00, for a caller's line also each second of the re-open
  // window (50, 52 and 54, each re-open waiting 1978 ms), then the second the
  // prompt ends in.
  const Case cases[] = {
      {"local", false, {29600, 30000, 1000}},
      {"remote", true, {29600, 20000, 1978, 22, 1978, 22, 1978, 4022, 1000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set before Remote or Local, since both read the clock to fill in the time left.
    fake.clock.Set(platform::DateTime{1993, 12, 21, 12, 0, 0, 400});
    if (c.remote) {
      Remote();
    } else {
      Local();
    }
    WaitScript script(fake.clock);
    const int presents = fake.renderer.presents;
    Input(1, 1, 60);
    EXPECT_EQ(State().InputText, "-1");
    EXPECT_EQ(script.timeouts, c.timeouts);
    EXPECT_EQ(platform::SecondsOfDay(fake.clock.Now()), 12 * 3600 + 61);
    // The screen is shown before every sleep.
    EXPECT_GE(fake.renderer.presents - presents, static_cast<int>(c.timeouts.size()));
  }
}

TEST_F(InputTest, ALineThatAsksToBeLookedAtShortensTheWait) {
  fake.clock.SetTime(12, 0, 0);
  Remote();
  line.set_wake_after_ms(300);  // a held byte falling due
  WaitScript script(fake.clock);
  script.At(1, [&] { line.Feed("\r"); });
  Input(0, 1, 10);
  // Stops the test before the two entries are read if there were fewer waits. Both must be 300 ms,
  // not the far longer stretch to the time-out.
  ASSERT_GE(script.timeouts.size(), 2u);
  EXPECT_EQ(script.timeouts[0], 300);
  EXPECT_EQ(script.timeouts[1], 300);
}

TEST_F(InputTest, KeysInjectedWhileWaitingAreReadWithoutDelay) {
  Local();
  WaitScript script(fake.clock);
  script.At(3, [&] { fake.keyboard.Press("h"); });
  script.At(3, [&] { fake.keyboard.Press("i"); });
  script.At(7, [&] { fake.keyboard.Press("\r"); });
  Input(0, 1, 20);
  EXPECT_EQ(State().InputText, "hi");
  // Enter arrives at second 7 and the input is over in that same second, long before the next
  // refresh or the time-out.
  EXPECT_EQ(fake.clock.Now().second, 7);
}

// From 12:00:50 the next refresh falls at 12:01:00, ten seconds in. The row is looked at one
// second earlier and again after the time-out.
TEST_F(InputTest, TheStatusLineIsRedrawnAtTheHalfMinute) {
  fake.clock.SetTime(12, 0, 50);
  Local();
  std::string before;
  WaitScript script(fake.clock);
  script.At(9, [&] { before = ScreenRow(25); });
  Input(1, 1, 15);
  EXPECT_EQ(before, std::string(80, ' '));  // 12:00:59: nothing drawn yet
  EXPECT_EQ(ScreenRow(25).substr(74, 5), "12:01");
}

// The half-minute refresh that runs a caller's time out falls on the first
// second of an idle re-open window, whose re-open takes that second: the
// refresh still comes on the pass after it, and the call ends at once, not
// half a minute later.
TEST_F(InputTest, ARefreshTakenByAnIdleReopenStillEndsTimeThatRanOut) {
  fake.clock.Set(platform::DateTime{1993, 12, 21, 12, 0, 10, 400});
  Remote();
  State().BbsProgramName = "PCBoard";
  State().DropFileKind = dropfile::kKindDoorSys;
  State().DropFilePath = (dir.path() / "DOOR.SYS").string();
  State().TimeLeftAtEntry = 3;  // 2 minutes left at 12:01, 1 at 12:02
  State().MinutesLeft = 3;
  WaitScript script(fake.clock);
  EXPECT_EQ(testing::ExpectProgramEnd([&] { Input(1, 1); }), 0);
  // 12:02:00 is 110 s into the silence: the re-open's two seconds, then the
  // refresh, then the end.
  EXPECT_LE(platform::SecondsOfDay(fake.clock.Now()), 12 * 3600 + 2 * 60 + 3);
  bool told = false;
  for (int row = 1; row <= 24; ++row) {
    told = told || ScreenRow(row).find("Sorry, but your time has expired!") != std::string::npos;
  }
  EXPECT_TRUE(told);
}

TEST_F(InputTest, CarrierLossWhileWaitingEndsTheDoor) {
  Remote();
  State().BbsProgramName = "PCBoard";
  State().DropFileKind = dropfile::kKindDoorSys;
  State().DropFilePath = (dir.path() / "DOOR.SYS").string();
  WaitScript script(fake.clock);
  script.At(4, [&] { line.DropCarrier(); });
  // The input does not return here: the carrier-loss exit ends the program with code 0.
  EXPECT_EQ(testing::ExpectProgramEnd([&] { Input(1, 1); }), 0);
  EXPECT_NE(ScreenRow(10).find("Carrier lost ..."), std::string::npos);
  // The loss is acted on in the wait in which it happens, with no delay until the next timed
  // check.
  EXPECT_EQ(script.elapsed_ms(), 4000);
}

TEST_F(InputTest, KeyCodeOfReadsTheFirstTwoBytes) {
  struct Case {
    std::string key;
    int16_t code;
  };
  // The first byte is the low half of the code and the second the high half. Bytes count as
  // unsigned, so \xff is 255 and not -1, and 0x8500 does not fit a positive int16_t, so it is
  // stored as a negative number.
  for (const Case& c :
       {Case{"a", 97}, Case{"\r", 13}, Case{"\xff", 255}, Case{"", 0},
        Case{FakeKeyboard::Extended(0x48), 0x4800}, Case{FakeKeyboard::Extended(0x3f), 0x3F00},
        Case{FakeKeyboard::Extended(0x85), static_cast<int16_t>(0x8500)}}) {
    KeyCodeOf(c.key);
    EXPECT_EQ(Framework().LastKeyCode, c.code) << c.key.size();
  }
}

TEST_F(InputTest, PausePromptsForAPlainCallerComeOnTheNextLineIndented) {
  struct Case {
    void (*pause)();
    std::string row;
  };
  for (const Case& c :
       {Case{PauseForEnter, std::string(27, ' ') + " Press (ENTER) to Continue "},
        Case{PauseOrExit, std::string(20, ' ') + "Press (ENTER) to Continue or (E) to Exit"}}) {
    Local();
    console::Screen().Clear();
    State().CursorRow = 10;
    State().CursorColumn = 1;
    // The key is waiting before the pause starts, so the prompt is answered at once.
    fake.keyboard.Press("e");
    c.pause();
    EXPECT_EQ(State().InputText, "e");
    EXPECT_EQ(ScreenRow(11).substr(0, c.row.size()), c.row);
    EXPECT_EQ(ScreenRow(12), std::string(80, ' '));  // the key is not echoed
    EXPECT_EQ(State().CursorRow, 12);
    // The pause must leave the flag at 0, or the next input would lose its line end.
    EXPECT_EQ(Framework().SuppressInputNewline, 0);
  }
}

TEST_F(InputTest, PauseForAnAnsiCallerIsCentredOnRow23AndClearedAfterwards) {
  Remote(dropfile::kTrue);
  State().CursorRow = 5;
  std::string shown;
  WaitScript script(fake.clock);
  script.AtNextWait([&] {
    // The prompt is gone once the pause returns, so the row has to be copied during the wait,
    // before the Enter is fed.
    shown = ScreenRow(23);
    line.Feed("\r");
  });
  PauseForEnter();
  EXPECT_EQ(shown.substr(25, 27), " Press (ENTER) to Continue ");
  // Column 26 counted from one is the same place as offset 25 in the copied row.
  EXPECT_NE(line.sent().find("\x1b[23;26f"), std::string::npos);
  EXPECT_EQ(ScreenRow(23), std::string(80, ' '));
  EXPECT_EQ(State().InputText, "");
}

}  // namespace
}  // namespace gatepass::lintel
