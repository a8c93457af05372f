// The write-back's dispatch for a run without a drop file.
#include "src/dropfile/write_back.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "src/console/cell_screen.h"
#include "src/console/local_console.h"
#include "src/dropfile/door_state.h"
#include "tests/dropfile/write_test_support.h"

namespace gatepass::dropfile {
namespace {

class WriteBackDispatch : public write_test::WriteBackTest {};

// A local test run (kind 0) or a kind the door does not know shows the error
// for four delay units and returns: the exit goes on, nothing is written.
TEST_F(WriteBackDispatch, UnknownKindShowsTheErrorAndReturns) {
  for (int16_t kind : {int16_t{kKindNone}, int16_t{12}, int16_t{-1}}) {
    SCOPED_TRACE(kind);
    console::Screen().Reset();
    platform_.clock.Set(platform::DateTime{1993, 12, 21, 12, 0, 0, 0});
    State().DropFileKind = kind;
    State().DropFilePath = "DOOR.SYS";
    WriteBackDropFile();

    EXPECT_EQ(gatepass::testing::ScreenRow(20).substr(19, 27), "Error writing System File!!");
    // The block letters start at row 8, column 20: the E's top row is solid.
    const console::Cell& corner = console::Screen().At(8, 20);
    EXPECT_EQ(corner.ch, '#');
    EXPECT_EQ(corner.attr, console::MakeAttribute(31, 4));
    EXPECT_EQ(console::Screen().At(7, 20).ch, ' ');

    const platform::DateTime now = platform_.clock.Now();
    const int elapsed_ms = now.second * 1000 + now.millisecond;
    EXPECT_GE(elapsed_ms, 3900);
    EXPECT_LE(elapsed_ms, 4000);
    EXPECT_TRUE(std::filesystem::is_empty(dir_.path()));
  }
}

}  // namespace
}  // namespace gatepass::dropfile
