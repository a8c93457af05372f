/*
 * Drives the transfer progress display by hand, with queued file offsets and chosen times in place
 * of a running transfer. CommandStarted arms it, NextServiceMs tells when Service is due, and each
 * due Service turns an offset into figures, a node detail and, with the display on, status rows.
 * CommandEnded disarms it and puts the rows back. The screen, node detail and door state are
 * shared by the program, so the fixture resets them before each test.
 */
#include "src/door/transfer_progress.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "src/console/cell_screen.h"
#include "src/console/node_activity.h"
#include "src/display/status_line.h"
#include "src/dropfile/door_state.h"
#include "src/platform/clock.h"
#include "tests/support/fakes.h"

namespace gatepass::door {
namespace {

// Answers with the offsets queued, the last one again once they run out.
class FakeOffsets : public platform::OpenFileOffsets {
 public:
  // Records every question asked, so a test can count them and check which process was searched.
  // The last answer is never removed from the queue.
  int64_t OffsetIn(pid_t root, const platform::FileIdentity& file) override {
    roots.push_back(root);
    EXPECT_EQ(file, (platform::FileIdentity{8, 42}));
    if (answers.size() > 1) {
      const int64_t answer = answers.front();
      answers.pop_front();
      return answer;
    }
    // With nothing queued the answer is -1, the same as for a file not open yet.
    return answers.empty() ? -1 : answers.front();
  }
  std::deque<int64_t> answers;
  std::deque<pid_t> roots;
};

class TransferProgressTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dropfile::State() = {};
    dropfile::State().DisplayOn = dropfile::kTrue;
    dropfile::State().NodeNumber = 4;
    fake_.clock.SetTime(12, 7, 0);
    console::Screen().Reset();
    display::DrawStatusLine();
    // Taken after the status line is drawn with the display on, so these rows are what must be
    // back once a transfer ends.
    status24_ = testing::ScreenRow(24);
    status25_ = testing::ScreenRow(25);
    console::SetNodeDetail("");
  }
  void TearDown() override { dropfile::State() = {}; }

  testing::FakePlatform fake_;
  FakeOffsets offsets_;
  std::string status24_, status25_;
};

TEST_F(TransferProgressTest, TicksOnceASecondAndPutsTheStatusLineBack) {
  // The path is cut to the file's name, and 4000000 bytes divided by 1048576 shows as 3.8 MB.
  TransferProgress progress("C:\\ADS\\BOARD.ZIP", {8, 42}, 4000000, offsets_);
  // Not open yet, then opened, half-way, read ahead past the end, and a
  // smaller answer (a page the kernel took back).
  offsets_.answers = {-1, 0, 2000000, 4100000, 3000000};
  progress.CommandStarted(321);
  const int64_t start = progress.NextServiceMs();
  ASSERT_GE(start, 0);

  progress.Service(start);
  EXPECT_EQ(console::CurrentNodeActivity().detail, "BOARD.ZIP 3.8 MB, waiting for the receiver");
  // The leading 4 is the node number; the 53 characters are the whole message, leaving out the
  // rest of the row.
  EXPECT_EQ(testing::ScreenRow(24).substr(0, 53),
            "4  Sending BOARD.ZIP 3.8 MB, waiting for the receiver");
  EXPECT_EQ(fake_.renderer.presents, 1);
  // Within the second nothing is asked or drawn.
  progress.Service(start + 500);
  EXPECT_EQ(offsets_.roots.size(), 1u);
  // The early call did not move the due time, which counts from the last real tick.
  EXPECT_EQ(progress.NextServiceMs(), start + 1000);

  progress.Service(start + 1000);  // first seen open, at 0
  // Time runs from the tick that first saw the file open, not from the start of the command: 3000
  // - 1000 = 2000 ms. So 2000000 bytes in 2 seconds is 1000000 cps, and the other 2000000 need 2
  // more seconds.
  progress.Service(start + 3000);
  EXPECT_EQ(progress.figures().sent, 2000000);
  EXPECT_EQ(progress.figures().elapsed_ms, 2000);
  EXPECT_EQ(console::CurrentNodeActivity().detail,
            "BOARD.ZIP 1.9 MB of 3.8 MB, 1000000 cps, 0:02 left");
  progress.Service(start + 4000);
  EXPECT_EQ(progress.figures().sent, 4000000);  // capped at the file's size
  progress.Service(start + 5000);
  EXPECT_EQ(progress.figures().sent, 4000000);  // never back
  // Five ticks were due, so there are five questions, each about process 321; the call at 500 ms
  // adds none.
  EXPECT_EQ(offsets_.roots, std::deque<pid_t>(5, 321));
  EXPECT_EQ(fake_.renderer.presents, 5);
  EXPECT_NE(testing::ScreenRow(25), status25_);

  progress.CommandEnded();
  EXPECT_EQ(progress.NextServiceMs(), -1);
  EXPECT_EQ(testing::ScreenRow(24), status24_);
  EXPECT_EQ(testing::ScreenRow(25), status25_);
  EXPECT_EQ(console::CurrentNodeActivity().detail, "");
}

// The figures still reach the node detail, but rows 24 and 25 belong to the display and must not
// be drawn while it is off.
TEST_F(TransferProgressTest, WithTheDisplayOffOnlyTheDetailMoves) {
  dropfile::State().DisplayOn = 0;
  console::Screen().Reset();
  TransferProgress progress("ADS/BOARD.ZIP", {8, 42}, 1000, offsets_);
  offsets_.answers = {500};
  progress.CommandStarted(7);
  progress.Service(progress.NextServiceMs());
  // The first look already finds the file open at 500, so no time has passed: the rate is 0 and
  // the time left cannot be worked out.
  EXPECT_EQ(console::CurrentNodeActivity().detail,
            "BOARD.ZIP 500 bytes of 1000 bytes, 0 cps, -:-- left");
  EXPECT_EQ(testing::ScreenRow(24), std::string(80, ' '));
  progress.CommandEnded();
  EXPECT_EQ(testing::ScreenRow(24), std::string(80, ' '));
}

TEST_F(TransferProgressTest, ACommandThatNeverStartedLeavesTheRowsAlone) {
  {
    // The inner block makes the destructor run before the row is checked, so it too must leave the
    // screen as it was.
    TransferProgress progress("BOARD.ZIP", {8, 42}, 1000, offsets_);
    EXPECT_EQ(progress.NextServiceMs(), -1);
  }
  EXPECT_TRUE(offsets_.roots.empty());
  EXPECT_EQ(testing::ScreenRow(24), status24_);
}

}  // namespace
}  // namespace gatepass::door
