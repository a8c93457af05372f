// The example board's screen file: 109 lines whose frames leave free every
// place the door draws on.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "src/door/screen_file.h"
#include "tests/door/door_fixture.h"

namespace gatepass::door {
namespace {

class ExampleScreensTest : public DoorFixture {
 protected:
  void SetUp() override {
    DoorFixture::SetUp();
    std::ifstream in(std::string(GATEPASS_SOURCE_DIR) + "/examples/gatepas4.scr", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    ASSERT_FALSE(text.str().empty());
    dir.Write("gatepas4.scr", text.str());
    LoadScreenFile();
  }
  // The cells of a row from `first` to `last` (1-based, inclusive).
  static std::string Cells(int row, int first = 1, int last = 80) {
    return testing::ScreenRow(row).substr(first - 1, last - first + 1);
  }
};

TEST_F(ExampleScreensTest, DrawingPlacesStayFree) {
  struct Place {
    int section;
    int row;
    int first;
    int last;
  };
  const Place places[] = {
      {kTitleScreen, 10, 1, 80},    {kTitleScreen, 19, 1, 80},     // BBS program, sysop
      {kChoiceScreen, 19, 73, 80},  {kChoiceScreen, 21, 1, 80},    // key, bad-key message
      {kInfoMenuScreen, 5, 1, 80},  {kInfoMenuScreen, 9, 1, 80},   // options A and B
      {kInfoMenuScreen, 13, 1, 80}, {kInfoMenuScreen, 16, 1, 80},  // options C and D
      {kInfoMenuScreen, 20, 1, 80}, {kProtocolScreen, 19, 1, 80},  // the prompts
      {kResultScreen, 9, 1, 80},    {kResultScreen, 10, 1, 80},    // result texts
      {kResultScreen, 11, 1, 80},   {kResultScreen, 13, 1, 80},   {kResultScreen, 14, 1, 80},
      {kResultScreen, 15, 1, 80},   {kResultScreen, 19, 1, 80},
  };
  for (const Place& p : places) {
    ShowSection(p.section);
    EXPECT_EQ(Cells(p.row, p.first, p.last), std::string(p.last - p.first + 1, ' '))
        << "section " << p.section << " row " << p.row;
  }
  // The first-level screen's own prompt ends just before the key's place.
  ShowSection(kChoiceScreen);
  EXPECT_EQ(Cells(19, 51, 72), "Enter R, I, Q or G >> ");
}

TEST_F(ExampleScreensTest, FramesAreCp437LineDrawing) {
  ShowSection(kTitleScreen);
  const std::string top = Cells(2);
  EXPECT_NE(top.find("\xC9\xCD\xCD"), std::string::npos);
  EXPECT_NE(top.find("\xCD\xBB"), std::string::npos);
  EXPECT_NE(Cells(3).find('\xBA'), std::string::npos);
  EXPECT_NE(Cells(5).find("\xC8\xCD"), std::string::npos);
  EXPECT_NE(Cells(5).find("\xCD\xBC"), std::string::npos);
  EXPECT_NE(Cells(20).find("\xC4\xC4\xC4"), std::string::npos);
  // Both sides of a box line up: every line of a box is centred by its length.
  EXPECT_EQ(Cells(3).find('\xBA'), top.find('\xC9'));
  EXPECT_EQ(Cells(3).rfind('\xBA'), top.find('\xBB'));

  ShowSection(kChoiceScreen);
  EXPECT_NE(Cells(6).find('\xDA'), std::string::npos);
  EXPECT_EQ(Cells(7).find('\xB3'), Cells(6).find('\xDA'));
  EXPECT_EQ(Cells(7).rfind('\xB3'), Cells(6).find('\xBF'));
  EXPECT_EQ(Cells(14).find('\xC0'), Cells(6).find('\xDA'));
}

}  // namespace
}  // namespace gatepass::door
