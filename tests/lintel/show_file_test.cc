#include "src/lintel/show_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "src/dropfile/door_state.h"
#include "src/platform/cell_screen.h"
#include "tests/lintel/lintel_fixture.h"
#include "tests/support/fakes.h"

namespace gatepass::lintel {
namespace {

using dropfile::State;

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
  EXPECT_EQ(Count(line.sent(), kEndPrompt), Count(line.sent(), kPagePrompt));  // no final pause

  // With the final pause asked for, it still comes after the early stop.
  line.ClearSent();
  CallerAnswers("E\r");
  ShowFile(path, 1, 1);
  EXPECT_EQ(line.sent().find(Sent("Line 22")), std::string::npos);
  EXPECT_EQ(Count(line.sent(), kEndPrompt), Count(line.sent(), kPagePrompt) + 1);
}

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
  EXPECT_EQ(State().CursorRow, 31);
  // The console device drew the frames and interpreted the sequences.
  EXPECT_EQ(platform::Screen().At(1, 1).ch, '*');
  EXPECT_TRUE(ScreenShows("Frame 2Frame 3"));
}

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

TEST_F(ShowFileTest, LocalRunShowsLinesLocallyOnly) {
  State().LocalMode = 1;
  State().ConnectSpeed = "LOCAL";
  dir.Write("list.txt", NumberedLines(3));
  fake.keyboard.Press("\r");
  std::string path = "list.txt";

  ShowFile(path, 1, 1);

  EXPECT_TRUE(line.sent().empty());
  EXPECT_TRUE(ScreenShows("Line 3"));
  EXPECT_EQ(platform::Screen().At(1, 1).attr, 15);
}

}  // namespace
}  // namespace gatepass::lintel
