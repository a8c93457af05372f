/*
 * Reads PCBoard drop files through ReadDropFile and checks both the record they fill and the way a
 * bad set of files ends the program. One caller is spread over several files: PCBOARD.SYS gives
 * the session and the record number, PCBOARD.DAT gives the paths, and the USERS file gives the
 * record at that number; USERS.SYS, when it is the drop file, supplies most caller fields itself.
 * The tests therefore lay down the complete set first and then damage or replace one part, so that
 * a failure can be traced to that part.
 */
#include "src/dropfile/pcboard_read.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "src/console/cell_screen.h"
#include "src/dropfile/door_state.h"
#include "src/dropfile/read_drop_file.h"
#include "src/platform/process.h"
#include "tests/dropfile/read_test_support.h"

namespace gatepass::dropfile {
namespace {

using testing::ReaderFixture;

// Keeps the bytes of PCBOARD.SYS and USERS in memory next to the files on disk, so that a test can
// patch or shorten them and later compare the images in State() with what was written.
class PcboardReadTest : public testing::ReaderTest {
 protected:
  // PCBOARD.SYS, PCBOARD.DAT and the USERS file of the typical caller (record 2).
  void CopyPcboardFiles() {
    // Loading the fixture again also undoes earlier patches, so a loop that calls this in each
    // round starts from good files.
    pcboard_sys_ = ReaderFixture("pcboard_sys/typical_pcboard.sys");
    users_ = ReaderFixture("pcboard_sys/typical_users");
    Write("PCBOARD.SYS", pcboard_sys_);
    Copy("pcboard_sys/typical_pcboard.dat", "PCBOARD.DAT");
    Write("USERS", users_);
  }
  // Changes the copy in memory and writes the whole file again. CopyPcboardFiles has to run first,
  // because replace throws when the offset lies past the end of an empty string.
  void PatchPcboardSys(size_t offset, std::string_view bytes) {
    pcboard_sys_.replace(offset, bytes.size(), bytes);
    Write("PCBOARD.SYS", pcboard_sys_);
  }
  // The record number is 16 bits at offset 23, low byte first: 4 is stored as 04 00 and -3 as FD
  // FF.
  void SetRecordNumber(int16_t record) {
    PatchPcboardSys(
        23, std::string{static_cast<char>(record & 0xff), static_cast<char>((record >> 8) & 0xff)});
  }
  // Reads PCBOARD.SYS through ReadDropFile and returns the exit code it ended
  // with, or -2 when it returned.
  int ReadEnding(const std::string& path) {
    UseDropFile(path);
    // Under test the end of the program arrives as an exception carrying the exit code. -2
    // therefore means that ReadDropFile came back normally, which no caller of this helper
    // expects.
    try {
      ReadDropFile(nullptr);
    } catch (const platform::ProgramEnded& ended) {
      return ended.exit_code;
    }
    return -2;
  }
  std::string ErrorLog() { return dir_.Read("LINTEL.ERR"); }

  std::string pcboard_sys_;
  std::string users_;
};

TEST_F(PcboardReadTest, PcboardSysFillsTheRecordFromAllThreeFiles) {
  CopyPcboardFiles();
  UseDropFile("PCBOARD.SYS");
  ReadDropFile(nullptr);
  const DoorState& s = State();
  EXPECT_EQ(s.DropFileKind, kKindPcboardSys);
  EXPECT_EQ(s.DisplayOn, kTrue);
  EXPECT_EQ(s.PrinterOn, kFalse);
  EXPECT_EQ(s.PageBell, kTrue);
  EXPECT_EQ(s.CallerAlarm, kFalse);
  EXPECT_EQ(s.SysopFlag, "N");
  EXPECT_EQ(s.ErrorCorrected, kTrue);
  EXPECT_EQ(s.GraphicsText, "Y");
  EXPECT_EQ(s.UserAnsi, kTrue);
  EXPECT_EQ(s.NodeChatStatus, "C");
  EXPECT_EQ(s.LockedSpeed, "38400");
  EXPECT_EQ(s.ConnectSpeed, "9600");
  EXPECT_EQ(s.UserRecord, 2);
  EXPECT_EQ(s.UserFirstName, "IRIS");
  EXPECT_EQ(s.Password, "OPENUP");
  // The same moment as LogonTime, in minutes since midnight: 10 * 60 + 15 = 615.
  EXPECT_EQ(s.LogonMinute, 615);
  EXPECT_EQ(s.MinutesUsed, 12);
  EXPECT_EQ(s.LogonTime, "10:15");
  EXPECT_EQ(s.TimeAllowed, 90);
  // The file counts kilobytes and the record counts bytes, so 500 becomes 512000.
  EXPECT_EQ(s.DownloadBytesAllowed, 500 * 1024);
  // The conference is kept as the raw byte, not as the digit "3".
  EXPECT_EQ(s.ConferenceNumber, "\x03");
  EXPECT_EQ(s.LanguageExt, ".SPA");
  EXPECT_EQ(s.UserName, "IRIS IVERSON");
  EXPECT_EQ(s.TimeLeftAtEntry, 75);
  EXPECT_EQ(s.NodeNumber, 4);
  EXPECT_EQ(s.ComPort, 2);
  EXPECT_EQ(s.UsersFilePath, "USERS");
  EXPECT_EQ(s.CallerLogPath, "CALLER");
  // Record 2 of the USERS file, not its neighbours.
  EXPECT_EQ(s.UserCity, "IOWA CITY, IA");
  EXPECT_EQ(s.DataPhone, "319-555-0100");
  EXPECT_EQ(s.HomePhone, "319-555-0111");
  EXPECT_EQ(s.LastCallDate, "12-21-93");
  EXPECT_EQ(s.ExpertMode, "Y");
  EXPECT_EQ(s.Protocol, "Z");
  EXPECT_EQ(s.LastScanDate, "931220");
  EXPECT_EQ(s.SecurityLevel, 60);
  EXPECT_EQ(s.TimesOn, 321);
  EXPECT_EQ(s.PageLength, 24);
  EXPECT_EQ(s.TotalUploads, 14);
  EXPECT_EQ(s.TotalDownloads, 99);
  EXPECT_EQ(s.UserComment, "Likes doors                   ");
  EXPECT_EQ(s.ElapsedTimeOn, 25);
  EXPECT_EQ(s.ExpirationDate, "940630");
  EXPECT_EQ(s.LocalMode, 0);
  // The images keep every byte as read.
  EXPECT_EQ(std::string(s.PcboardSysImage.begin(), s.PcboardSysImage.end()), pcboard_sys_);
  // Records are 400 bytes and numbered from 1, so record 2 starts at (2 - 1) * 400 = 400.
  EXPECT_EQ(std::string(s.UsersRecordImage.begin(), s.UsersRecordImage.end()),
            users_.substr(400, 400));
}

TEST_F(PcboardReadTest, UsersSysTakesTheCallerFromUsersSysAndTheDatesFromTheUsersFile) {
  CopyPcboardFiles();
  std::string users_sys = ReaderFixture("users_sys/typical_users.sys");
  Write("USERS.SYS", users_sys);
  UseDropFile("USERS.SYS");
  ReadDropFile(nullptr);
  const DoorState& s = State();
  EXPECT_EQ(s.DropFileKind, kKindUsersSys);
  EXPECT_EQ(s.ConnectSpeed, "9600");
  EXPECT_EQ(s.UserFirstName, "IRIS");  // PCBOARD.SYS first name, both kinds
  EXPECT_EQ(s.Password, "PW");         // from USERS.SYS, not PCBOARD.SYS
  EXPECT_EQ(s.MinutesUsed, 0);         // kind 1 only
  EXPECT_EQ(s.LanguageExt, "");        // kind 1 only
  EXPECT_EQ(s.UserName, "JANE JONES");
  EXPECT_EQ(s.UserCity, "DES MOINES, IA");
  EXPECT_EQ(s.DataPhone, "515-555-0100");
  EXPECT_EQ(s.HomePhone, "515-555-0111");
  EXPECT_EQ(s.ExpertMode, "Y");
  EXPECT_EQ(s.Protocol, "Z");
  EXPECT_EQ(s.SecurityLevel, 110);
  EXPECT_EQ(s.TimesOn, 500);
  EXPECT_EQ(s.PageLength, 23);
  EXPECT_EQ(s.TotalUploads, 40);
  EXPECT_EQ(s.TotalDownloads, 41);
  EXPECT_EQ(s.DailyDownloadBytes, 123456);
  EXPECT_EQ(s.UserComment, "Kind two");
  EXPECT_EQ(s.ElapsedTimeOn, 33);
  EXPECT_EQ(s.LastConference, 5);
  EXPECT_EQ(s.TotalDownloadBytes, 7654321);
  EXPECT_EQ(s.TotalUploadBytes, 1234567);
  EXPECT_EQ(s.DeleteFlag, 0);
  EXPECT_EQ(s.MessagesRead, 1000);
  EXPECT_EQ(s.MessagesLeft, 50);
  // This date and the two after it come from record 2 of the USERS file, although the name and the
  // counters above belong to the caller in USERS.SYS.
  EXPECT_EQ(s.LastCallDate, "12-21-93");
  EXPECT_EQ(s.LastScanDate, "931220");
  EXPECT_EQ(s.ExpirationDate, "940630");
  EXPECT_EQ(std::string(s.UsersSysImage.begin(), s.UsersSysImage.end()), users_sys);
  EXPECT_EQ(std::string(s.UsersRecordImage.begin(), s.UsersRecordImage.end()),
            users_.substr(400, 400));
}

TEST_F(PcboardReadTest, UsersSysNameFieldsLoseTheirNulBytesAndBlanks) {
  CopyPcboardFiles();
  std::string users_sys = ReaderFixture("users_sys/typical_users.sys");
  // The name takes 26 bytes at offset 40 and the city 25 at offset 66. The length 10 is given
  // because the literal contains NUL bytes and would otherwise end after "ANN". NULs and blanks
  // alternate behind the name, so trimming one kind and then the other once would leave some over.
  users_sys.replace(40, 26, std::string("  ANN\0\0  \0", 10) + std::string(16, '\0'));
  users_sys.replace(66, 25, std::string(25, '\0'));
  Write("USERS.SYS", users_sys);
  UseDropFile("USERS.SYS");
  ReadDropFile(nullptr);
  EXPECT_EQ(State().UserName, "ANN");
  EXPECT_EQ(State().UserCity, "");
}

TEST_F(PcboardReadTest, ConnectSpeedLocalMakesALocalRun) {
  CopyPcboardFiles();
  // The speed is five characters at offset 18, ending just before the record number at 23. Mixed
  // case is used because the reader has to recognise the word in any case and store it in
  // capitals.
  PatchPcboardSys(18, "Local");
  UseDropFile("PCBOARD.SYS");
  ReadDropFile(nullptr);
  EXPECT_EQ(State().ConnectSpeed, "LOCAL");
  EXPECT_EQ(State().LocalMode, 1);
}

TEST_F(PcboardReadTest, ABlankConnectSpeedEndsTheProgramSilently) {
  for (const char* name : {"PCBOARD.SYS", "USERS.SYS"}) {
    // The record and the screen are both cleared, so the second name cannot pass on what the first
    // one left.
    State() = DoorState{};
    console::Screen().Reset();
    CopyPcboardFiles();
    Copy("users_sys/typical_users.sys", "USERS.SYS");
    // Both kinds take the speed from PCBOARD.SYS, so blanking it there stops a USERS.SYS run as
    // well.
    PatchPcboardSys(18, "     ");
    EXPECT_EQ(ReadEnding(name), 0) << name;
    EXPECT_EQ(gatepass::testing::ScreenRow(1), std::string(80, ' ')) << name;
    EXPECT_EQ(gatepass::testing::ScreenRow(19), std::string(80, ' ')) << name;
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "LINTEL.ERR")) << name;
  }
}

TEST_F(PcboardReadTest, UsersSysWithoutAWholePcboardSysBesideItShowsTheMessageAndEnds) {
  Copy("users_sys/typical_users.sys", "NODE1/USERS.SYS");
  // -1 stands for no file at all, 0 for an empty one and 127 for one byte less than the 128-byte
  // record. The missing case has to come first, because the later rounds leave a file behind.
  for (int size : {-1, 0, 127}) {
    if (size >= 0)
      Write("NODE1/PCBOARD.SYS", ReaderFixture("pcboard_sys/typical_pcboard.sys").substr(0, size));
    console::Screen().Reset();
    // The message appears at the cursor, so a position away from the corner shows that it is not
    // moved: column 7 is index 6 in the row checked below.
    console::Screen().Locate(5, 7);
    platform_.renderer.beeps = 0;
    EXPECT_EQ(ReadEnding("NODE1\\USERS.SYS"), 0) << size;
    EXPECT_EQ(platform_.renderer.beeps, 1) << size;
    EXPECT_EQ(gatepass::testing::ScreenRow(5).substr(6, 25), "Error reading PCBOARD.SYS") << size;
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "LINTEL.ERR")) << size;
  }
}

TEST_F(PcboardReadTest, RecordFailuresAreReportedAndNothingIsLeftHalfRead) {
  // The full file is 1200 bytes, three records of 400. Record 4 would start at 1200, where nothing
  // is left, which is error 63. With 1000 bytes record 3 starts at 800 and has only 200 of its 400
  // bytes, which is error 62, input past end.
  struct Case {
    const char* what;
    int16_t record;
    size_t users_size;  // bytes of the USERS file kept
    const char* error;  // the start of the LINTEL.ERR line
  } cases[] = {
      {"record 0", 0, 1200, "Lintel: ERROR #  63  in Line 52 "},
      {"negative record", -3, 1200, "Lintel: ERROR #  63  in Line 52 "},
      {"record past the end", 4, 1200, "Lintel: ERROR #  63  in Line 52 "},
      {"record cut short", 3, 1000, "Lintel: ERROR #  62  in Line 52 "},
      {"empty USERS file", 1, 0, "Lintel: ERROR #  63  in Line 52 "},
  };
  for (const Case& c : cases) {
    State() = DoorState{};
    std::filesystem::remove(dir_.path() / "LINTEL.ERR");
    CopyPcboardFiles();
    // Shortening the file and setting the number both follow CopyPcboardFiles, which would
    // otherwise restore the good versions.
    Write("USERS", users_.substr(0, c.users_size));
    SetRecordNumber(c.record);
    EXPECT_EQ(ReadEnding("PCBOARD.SYS"), 0) << c.what;
    EXPECT_EQ(ErrorLog().rfind(c.error, 0), 0u) << c.what << ": " << ErrorLog();
    // The image stays all zeros even when part of the record could be read.
    EXPECT_EQ(State().UsersRecordImage, (std::array<uint8_t, 400>{})) << c.what;
  }
}

TEST_F(PcboardReadTest, ShortOrMissingPcboardFilesAreReportedWithTheirErrorNumbers) {
  // The line number tells which file failed: 51 PCBOARD.SYS, 52 USERS, 53 PCBOARD.DAT. The error
  // number tells how: 53 missing, 62 too short, 54 the wrong sort of content. The text case is 147
  // bytes long, more than a record needs, so it is refused for what it holds and not for its
  // length.
  struct Case {
    const char* what;
    const char* file;
    std::string content;  // "" with remove = the file is missing
    bool remove;
    const char* error;
  } cases[] = {
      {"PCBOARD.SYS of 100 bytes", "PCBOARD.SYS", std::string(100, ' '), false,
       "Lintel: ERROR #  62  in Line 51 "},
      {"PCBOARD.DAT missing", "PCBOARD.DAT", "", true, "Lintel: ERROR #  53  in Line 53 "},
      {"PCBOARD.DAT of 29 lines", "PCBOARD.DAT", std::string(29, '\n'), false,
       "Lintel: ERROR #  62  in Line 53 "},
      {"USERS missing", "USERS", "", true, "Lintel: ERROR #  53  in Line 52 "},
      // A DOOR.SYS saved as PCBOARD.SYS: never taken for a record.
      {"PCBOARD.SYS of text lines", "PCBOARD.SYS",
       "COM1:\r\n2400\r\n8\r\n1\r\n2400\r\nY\r\nN\r\nN\r\nN\r\nJOHN DOE\r\n" +
           std::string(100, ' '),
       false, "Lintel: ERROR #  54  in Line 51 "},
  };
  for (const Case& c : cases) {
    State() = DoorState{};
    std::filesystem::remove(dir_.path() / "LINTEL.ERR");
    CopyPcboardFiles();
    if (c.remove) {
      std::filesystem::remove(dir_.path() / c.file);
    } else {
      Write(c.file, c.content);
    }
    EXPECT_EQ(ReadEnding("PCBOARD.SYS"), 0) << c.what;
    EXPECT_EQ(ErrorLog().rfind(c.error, 0), 0u) << c.what << ": " << ErrorLog();
  }
}

TEST_F(PcboardReadTest, UsersSysShorterThanItsRecordIsInputPastEnd) {
  CopyPcboardFiles();
  // A whole USERS.SYS record is 258 bytes; the other files are intact, so location 54 in the log
  // belongs to this file.
  Write("USERS.SYS", ReaderFixture("users_sys/typical_users.sys").substr(0, 200));
  EXPECT_EQ(ReadEnding("USERS.SYS"), 0);
  EXPECT_EQ(ErrorLog().rfind("Lintel: ERROR #  62  in Line 54 ", 0), 0u) << ErrorLog();
  EXPECT_EQ(State().UsersSysImage, (std::array<uint8_t, 258>{}));
}

TEST_F(PcboardReadTest, PcbdatNamesPcboardDatWhenSetAndNotEmpty) {
  CopyPcboardFiles();
  std::string dat = ReaderFixture("pcboard_sys/typical_pcboard.dat");
  // With the usual file gone, the read can succeed only through the path in PCBDAT.
  std::filesystem::remove(dir_.path() / "PCBOARD.DAT");
  Write("CONFIG/MAIN.DAT", dat);
  ::setenv("PCBDAT", "CONFIG\\MAIN.DAT", 1);
  UseDropFile("PCBOARD.SYS");
  ReadDropFile(nullptr);
  EXPECT_EQ(State().UsersFilePath, "USERS");

  State() = DoorState{};
  ::setenv("PCBDAT", "", 1);  // empty: the PCBOARD.DAT beside the drop file
  Write("PCBOARD.DAT", dat);
  UseDropFile("PCBOARD.SYS");
  ReadDropFile(nullptr);
  EXPECT_EQ(State().CallerLogPath, "CALLER");
}

TEST_F(PcboardReadTest, PcboardDatIsFoundBesideTheDropFileForBothKinds) {
  Write("NODE2/PCBOARD.SYS", ReaderFixture("pcboard_sys/typical_pcboard.sys"));
  Copy("users_sys/typical_users.sys", "NODE2/USERS.SYS");
  std::string dat = ReaderFixture("pcboard_sys/typical_pcboard.dat");
  // The search includes the line end so that it finds the line ending in USERS, while only the
  // five letters are replaced and the CR LF stays. The path is used as written, not taken relative
  // to the drop file, so it has to name NODE2 itself.
  size_t at = dat.find("USERS\r\n");
  dat.replace(at, 5, "NODE2/USERS");
  Write("NODE2/PCBOARD.DAT", dat);
  Copy("pcboard_sys/typical_users", "NODE2/USERS");
  for (const char* path : {"NODE2\\PCBOARD.SYS", "NODE2\\USERS.SYS"}) {
    State() = DoorState{};
    UseDropFile(path);
    ReadDropFile(nullptr);
    EXPECT_EQ(State().UsersFilePath, "NODE2/USERS") << path;
    EXPECT_EQ(State().LastCallDate, "12-21-93") << path;
  }
}

TEST(UsersDateToMmDdYy, RearrangesYymmdd) {
  EXPECT_EQ(UsersDateToMmDdYy("931221"), "12-21-93");
  EXPECT_EQ(UsersDateToMmDdYy("000101"), "01-01-00");
  // Month, day and year are cut from positions 2, 4 and 0. With four characters the day is empty,
  // which leaves two dashes together; an empty date gives the dashes alone.
  EXPECT_EQ(UsersDateToMmDdYy("9312"), "12--93");  // short: what is there, no crash
  EXPECT_EQ(UsersDateToMmDdYy(""), "--");
}

}  // namespace
}  // namespace gatepass::dropfile
