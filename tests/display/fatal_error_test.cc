#include "src/display/fatal_error.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "src/console/cell_screen.h"
#include "src/console/local_console.h"
#include "src/platform/files.h"
#include "src/platform/last_failure.h"
#include "src/platform/process.h"
#include "tests/support/fakes.h"

namespace gatepass::display {
namespace {

using console::Cell;
using console::Screen;

TEST(ErrorMessageTest, TableAndUndefinedNumbers) {
  EXPECT_EQ(ErrorMessage(53), "File not found");
  EXPECT_EQ(ErrorMessage(1), "NEXT without FOR");
  EXPECT_EQ(ErrorMessage(62), "Input Past End");
  EXPECT_EQ(ErrorMessage(75), "Path/File access error");
  EXPECT_EQ(ErrorMessage(76), "Path not found");
  for (int16_t undefined : {0, 8, 12, 99, -1, 77}) {
    EXPECT_EQ(ErrorMessage(undefined), "Undefined error") << undefined;
  }
}

TEST(ErrorLogLineTest, ByteForByte) {
  EXPECT_EQ(ErrorLogLine(53, 0, 12, 21, 1993, 11, 31, 0),
            "Lintel: ERROR #  53  in Line 0  ON 12-21-1993 AT 11:31:00");
  EXPECT_EQ(ErrorLogLine(5, 1207, 1, 2, 2024, 0, 5, 9),
            "Lintel: ERROR #  5  in Line 1207  ON 01-02-2024 AT 00:05:09");
  EXPECT_EQ(ErrorLogLine(-3, -40, 7, 4, 1999, 23, 59, 59),
            "Lintel: ERROR # -3  in Line-40  ON 07-04-1999 AT 23:59:59");
}

class ReportFatalErrorTest : public ::testing::Test {
 protected:
  testing::ScopedTempDir dir_;
  testing::FakePlatform fake_;
};

TEST_F(ReportFatalErrorTest, DrawsTheScreenLogsTheLineAndEndsWithTheCodeSet) {
  console::CellScreen& screen = Screen();
  screen.Locate(24, 1);
  screen.Print("status line");
  screen.SetWindow(1, 23);
  screen.Locate(5, 5);
  screen.SetColor(14, 1);
  screen.Print("caller text");
  platform::SetExitCode(62);
  platform::SetExitCode(1);

  const int code = testing::ExpectProgramEnd([] { ReportFatalError(53, 7); });
  EXPECT_EQ(code, 1);

  // Row 20: the message from column 20 in blinking light red, then the rest in white.
  const std::string row20 = testing::ScreenRow(20);
  EXPECT_EQ(row20.substr(19, 31), "File not found  Aborting.......");
  EXPECT_EQ(row20.substr(0, 19), std::string(19, ' '));
  EXPECT_EQ(row20.substr(50), std::string(30, ' '));
  EXPECT_EQ(screen.At(20, 20).attr, 0x8C);
  EXPECT_EQ(screen.At(20, 33).attr, 0x8C);
  EXPECT_EQ(screen.At(20, 34).attr, 0x0F);
  EXPECT_EQ(screen.At(20, 50).attr, 0x0F);

  // The cleared screen holds only the big letters (blinking white on red).
  EXPECT_EQ(testing::ScreenRow(5), std::string(80, ' '));
  for (int r = 8; r <= 15; ++r) {
    for (int c = 1; c <= 80; ++c) {
      const Cell cell = screen.At(r, c);
      ASSERT_TRUE(cell == (Cell{' ', 0x07}) || cell == (Cell{'#', 207})) << r << "," << c;
      if (c < 20 || c > 67) {
        ASSERT_EQ(cell.ch, ' ') << r << "," << c;
      }
    }
  }
  EXPECT_EQ(screen.At(8, 20), (Cell{'#', 207}));  // the top bar of the E
  EXPECT_EQ(testing::ScreenRow(24).substr(0, 11), "status line");

  EXPECT_EQ(fake_.renderer.beeps, 1);
  EXPECT_GE(fake_.renderer.presents, 1);
  // Two seconds on the screen, then the line stamped with the time after them.
  EXPECT_EQ(dir_.Read("LINTEL.ERR"),
            "Lintel: ERROR #  53  in Line 7  ON 12-21-1993 AT 12:00:02\r\n");
}

TEST_F(ReportFatalErrorTest, TwoFailuresTwoLinesOlderFirst) {
  EXPECT_EQ(testing::ExpectProgramEnd([] { ReportFatalError(53, 0); }), 0);
  fake_.clock.SetTime(23, 59, 1);
  EXPECT_EQ(testing::ExpectProgramEnd([] { ReportFatalError(12, 3); }), 0);
  EXPECT_EQ(dir_.Read("LINTEL.ERR"),
            "Lintel: ERROR #  53  in Line 0  ON 12-21-1993 AT 12:00:02\r\n"
            "Lintel: ERROR #  12  in Line 3  ON 12-21-1993 AT 23:59:03\r\n");
  EXPECT_EQ(testing::ScreenRow(20).substr(19, 15), "Undefined error");
}

TEST_F(ReportFatalErrorTest, UndefinedNumbersShowUndefinedError) {
  for (int16_t number : {8, 12, 99}) {
    SCOPED_TRACE(number);
    EXPECT_EQ(testing::ExpectProgramEnd([number] { ReportFatalError(number, 0); }), 0);
    EXPECT_EQ(testing::ScreenRow(20).substr(19, 32), "Undefined error  Aborting.......");
  }
}

TEST_F(ReportFatalErrorTest, AnUnwritableLogStillEndsTheProgram) {
  ASSERT_TRUE(
      std::filesystem::create_directory("LINTEL.ERR"));  // a directory where the log should be
  platform::SetExitCode(3);
  EXPECT_EQ(testing::ExpectProgramEnd([] { ReportFatalError(57, 1); }), 3);
  EXPECT_EQ(testing::ScreenRow(20).substr(19, 16), "Device I/O Error");
}

// Standard error names every failure, after the sysop's terminal is given
// back; and the LINTEL.ERR line is never lost: when the log cannot take it,
// standard error carries it too.
TEST_F(ReportFatalErrorTest, ALineTheLogCannotTakeGoesToStandardError) {
  struct Case {
    const char* name;
    std::string_view log_is;  // what LINTEL.ERR is: a file, a full disk, a directory
    const char* reason;
  };
  const Case cases[] = {{"a writable log", "file", nullptr},
                        {"a full disk", "/dev/full", "Disk Full"},
                        {"a directory", "dir", "Path/File access error"}};
  const std::string line = "Lintel: ERROR #  61  in Line 441  ON 12-21-1993 AT 12:00:02";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all("LINTEL.ERR");
    if (c.log_is == "/dev/full") std::filesystem::create_symlink("/dev/full", "LINTEL.ERR");
    if (c.log_is == "dir") std::filesystem::create_directory("LINTEL.ERR");
    fake_.clock.SetTime(12, 0, 0);
    platform::NoteSuccess();  // no earlier case's LINTEL.ERR failure
    const int shutdowns = fake_.renderer.shutdowns;
    ::testing::internal::CaptureStderr();
    testing::ExpectProgramEnd([] { ReportFatalError(61, 441); });
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(testing::ScreenRow(20).substr(19, 26), "Disk Full  Aborting.......");
    const std::string summary = "gatepass: error 61 (Disk Full) at 441\n";
    EXPECT_EQ(fake_.renderer.shutdowns, shutdowns + 1);
    if (c.reason == nullptr) {
      EXPECT_EQ(said, summary);
      EXPECT_EQ(dir_.Read("LINTEL.ERR"), line + "\r\n");
    } else {
      EXPECT_EQ(said, summary + "gatepass: LINTEL.ERR could not be written (" +
                          std::string(c.reason) + "): " + line + "\n");
    }
  }
}

// The file named is the one the failing operation was about: only when the
// last file operation failed, and with the very error being reported.
TEST_F(ReportFatalErrorTest, StandardErrorNamesTheFileThatFailed) {
  struct Case {
    const char* name;
    bool then_a_success;
    int16_t reported;
    const char* expected;
  };
  const Case cases[] = {
      {"the failure reported", false, 53,
       "gatepass: error 53 (File not found) at 441: dszlog.4.log\n"},
      {"another error reported", false, 57, "gatepass: error 57 (Device I/O Error) at 441\n"},
      {"a success since", true, 53, "gatepass: error 53 (File not found) at 441\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(platform::ReadFile("dszlog.4.log").error, platform::kErrFileNotFound);
    if (c.then_a_success) {
      ASSERT_TRUE(platform::AppendToFile("GPASS.DAT", "x\r\n").ok());
    }
    ::testing::internal::CaptureStderr();
    testing::ExpectProgramEnd([&c] { ReportFatalError(c.reported, 441); });
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.expected);
    // LINTEL.ERR keeps its classic line and names the file on the next one.
    const std::vector<std::string> log = platform::ReadLines("LINTEL.ERR").value;
    ASSERT_FALSE(log.empty());
    const std::string expected_log(c.expected + std::strlen("gatepass: "),
                                   std::strlen(c.expected) - std::strlen("gatepass: ") - 1);
    if (std::string_view(c.expected).find(": dszlog") != std::string_view::npos) {
      ASSERT_GE(log.size(), 2u);
      EXPECT_EQ(log[log.size() - 2].rfind("Lintel: ERROR #  53  in Line 441  ON ", 0), 0u);
      EXPECT_EQ(log.back(), "    " + expected_log);
    } else {
      EXPECT_EQ(log.back().rfind("Lintel: ERROR # ", 0), 0u) << log.back();
    }
  }
}

// A note names the door once: behind "Gatepass: " in LINTEL.ERR, which other
// programs write too, and behind standard error's own "gatepass: ".
TEST_F(ReportFatalErrorTest, ANoteNamesTheDoorOnceInEachPlace) {
  SetFatalErrorNote("the upgrade of JOHN to 20 is pending in UP1 for the caller's next run");
  ::testing::internal::CaptureStderr();
  testing::ExpectProgramEnd([] { ReportFatalError(57, 441); });
  SetFatalErrorNote({});
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "gatepass: error 57 (Device I/O Error) at 441\n"
            "gatepass: the upgrade of JOHN to 20 is pending in UP1 for the caller's next run\n");
  const std::vector<std::string> log = platform::ReadLines("LINTEL.ERR").value;
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(),
            "Gatepass: the upgrade of JOHN to 20 is pending in UP1 for the caller's next run");
}

TEST(FatalErrorSummaryTest, NamesWhatFailedOnlyWhenThereIsSomething) {
  EXPECT_EQ(FatalErrorSummary(68, 12, "/dev/ttyS1"),
            "error 68 (Device unavailable) at 12: /dev/ttyS1");
  EXPECT_EQ(FatalErrorSummary(99, 0, ""), "error 99 (Undefined error) at 0");
}

}  // namespace
}  // namespace gatepass::display
