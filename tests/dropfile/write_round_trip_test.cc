// Round trips: a drop file as a BBS writes it is read, the caller's level (or
// profile) and time change as they do in the door, and the file written back
// must be exactly the expected one.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "src/dropfile/door_state.h"
#include "src/dropfile/read_drop_file.h"
#include "src/dropfile/write_back.h"
#include "src/platform/errors.h"
#include "tests/dropfile/write_test_support.h"

namespace gatepass::dropfile {
namespace {

using write_test::Fixture;

class WriteRoundTrip : public write_test::WriteBackTest {
 protected:
  void Copy(const std::string& fixture, const std::string& name) {
    dir_.Write(name, Fixture(fixture));
  }

  // Reads the drop file at 12:00 as start-up would, then lets seven minutes
  // pass in the door and raises the level, as a successful download does.
  void ReadAndSpendSevenMinutes(const std::string& drop_file_path) {
    State().DropFilePath = drop_file_path;
    State().DoorStartMinute = 12 * 60;
    ReadDropFile([] { return platform::Result<std::string>::Fail(platform::kErrInputPastEnd); });
    platform_.clock.SetTime(12, 7, 0);
    UpdateTimeModel(State(), 12, 7);
    State().SecurityLevel = 99;
  }
};

TEST_F(WriteRoundTrip, TextKinds) {
  struct Case {
    const char* kind;
    std::vector<std::pair<const char*, const char*>> files;  // fixture, name
    const char* drop_file;
    const char* expected;
  };
  const Case cases[] = {
      {"door_sys",
       {{"door_sys/typical.sys", "DOOR.SYS"}},
       "DOOR.SYS",
       "door_sys/typical_written.sys"},
      {"callinfo_bbs",
       {{"callinfo_bbs/typical.bbs", "CALLINFO.BBS"}},
       "CALLINFO.BBS",
       "callinfo_bbs/typical_written.bbs"},
      {"dorinfo_def",
       {{"dorinfo_def/typical.def", "DORINFO1.DEF"}},
       "DORINFO1.DEF",
       "dorinfo_def/typical_written.def"},
      {"sfdoors_dat",
       {{"sfdoors_dat/typical.dat", "SFDOORS.DAT"}},
       "SFDOORS.DAT",
       "sfdoors_dat/typical_written.dat"},
      {"tribbs_sys",
       {{"tribbs_sys/typical.sys", "TRIBBS.SYS"}},
       "TRIBBS.SYS",
       "tribbs_sys/typical_written.sys"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    State() = DoorState{};
    platform_.clock.SetTime(12, 0, 0);
    for (const auto& [fixture, name] : c.files) Copy(fixture, name);
    ReadAndSpendSevenMinutes(c.drop_file);
    WriteBackDropFile();
    EXPECT_EQ(dir_.Read(c.drop_file), Fixture(c.expected));
  }
}

// USERINFO.DAT goes back with the new profile; the DOOR.SYS read beside it
// stays as the BBS wrote it.
TEST_F(WriteRoundTrip, UserinfoDat) {
  Copy("userinfo_dat/typical.dat", "USERINFO.DAT");
  Copy("userinfo_dat/typical_door.sys", "DOOR.SYS");
  ReadAndSpendSevenMinutes("USERINFO.DAT");
  State().SecurityProfile = "GOLD";
  WriteBackDropFile();
  EXPECT_EQ(dir_.Read("USERINFO.DAT"), Fixture("userinfo_dat/typical_written.dat"));
  EXPECT_EQ(dir_.Read("DOOR.SYS"), Fixture("userinfo_dat/typical_door.sys"));
}

std::string Le16(int v) {
  return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}

// `before` with the given fields stored into it.
std::string With(std::string before, const std::vector<std::pair<size_t, std::string>>& fields) {
  for (const auto& [offset, bytes] : fields) before.replace(offset, bytes.size(), bytes);
  return before;
}

class PcboardRoundTrip : public WriteRoundTrip {
 protected:
  void CopyPcboardFiles(const std::string& dir) {
    Copy("pcboard_sys/typical_pcboard.sys", dir + "PCBOARD.SYS");
    Copy("pcboard_sys/typical_pcboard.dat", dir + "PCBOARD.DAT");
    Copy("pcboard_sys/typical_users", "USERS");
  }
};

// Kind 1: the USERS record comes back as read but for the new level; in
// PCBOARD.SYS the minutes used and left move on, everything else is as read.
TEST_F(PcboardRoundTrip, PcboardSys) {
  CopyPcboardFiles("");
  ReadAndSpendSevenMinutes("PCBOARD.SYS");
  WriteBackDropFile();
  const std::string users = Fixture("pcboard_sys/typical_users");
  EXPECT_EQ(dir_.Read("USERS"), With(users, {{400 + 107, std::string(1, 99)}}));
  const std::string pcboard = Fixture("pcboard_sys/typical_pcboard.sys");
  // Logged on at 10:15 with 75 minutes left; now 12:07.
  EXPECT_EQ(dir_.Read("PCBOARD.SYS"), With(pcboard, {{54, Le16(112)}, {109, Le16(68)}}));
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "CALLER4"));
}

TEST_F(PcboardRoundTrip, PcboardSysLogOff) {
  CopyPcboardFiles("");
  ReadAndSpendSevenMinutes("PCBOARD.SYS");
  State().LogOffRequested = 1;
  WriteBackDropFile();
  EXPECT_EQ(dir_.Read("PCBOARD.SYS"), "-1 0-1 0N" + std::string(119, ' '));
  const std::string log = dir_.Read("CALLER4");
  ASSERT_EQ(log.size(), 256u);
  EXPECT_EQ(log.substr(64, 64), "      Minutes Used: 112" + std::string(39, ' ') + "\r\n");
  EXPECT_EQ(log.substr(128, 64),
            "12-21-93 (12:07) (4) IRIS IVERSON Off Normally" + std::string(16, ' ') + "\r\n");
}

// Kind 2: the caller's data of USERS.SYS goes into the USERS record as well.
TEST_F(PcboardRoundTrip, UsersSys) {
  CopyPcboardFiles("BBS/");
  Copy("users_sys/typical_users.sys", "BBS/USERS.SYS");
  ReadAndSpendSevenMinutes("BBS\\USERS.SYS");
  WriteBackDropFile();

  const std::string users = Fixture("pcboard_sys/typical_users");
  EXPECT_EQ(dir_.Read("USERS"), With(users, {{400 + 25, "DES MOINES, IA          "},
                                             {400 + 61, "515-555-0100 "},
                                             {400 + 74, "515-555-0111 "},
                                             {400 + 107, std::string(1, 99)},
                                             {400 + 108, Le16(500)},
                                             {400 + 110, std::string(1, 23)},
                                             {400 + 111, Le16(40)},
                                             {400 + 113, Le16(41)},
                                             {400 + 123, "Kind two" + std::string(22, ' ')}}));
  const std::string pcboard = Fixture("pcboard_sys/typical_pcboard.sys");
  EXPECT_EQ(dir_.Read("BBS/PCBOARD.SYS"), With(pcboard, {{54, Le16(112)}, {109, Le16(68)}}));
  const std::string users_sys = Fixture("users_sys/typical_users.sys");
  EXPECT_EQ(dir_.Read("BBS/USERS.SYS"), With(users_sys, {{39, std::string(1, 1)},
                                                         {134, "12:07 "},
                                                         {145, Le16(99)},
                                                         {222, Le16(34514)}}));  // 30 June 1994
}

}  // namespace
}  // namespace gatepass::dropfile
