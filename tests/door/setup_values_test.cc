// What the set-up check says of values: read the way the door reads them,
// judged against what the board's file can hold.
#include "src/door/setup_values.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gatepass::door {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// All four switches are set to Y, a value the check accepts, so any problem reported for this
// configuration comes from the new security alone. A test that wants a bad switch changes that one
// field afterwards.
DoorConfig Lines(const std::string& security) {
  DoorConfig c;
  c.NewSecurity = security;
  c.ListShowEnabled = c.ListSendEnabled = c.OverviewEnabled = c.RatesEnabled = "Y";
  return c;
}

// The same text can be right for one drop file kind and wrong for another, so each case pairs a
// value with a kind. For instance 300 passes for DOOR.SYS, whose levels run to 32767, but not for
// PCBOARD.SYS or USERS.SYS, which stop at 255. USERINFO.DAT takes a profile name, so VIP passes
// there and only a blank value is reported.
TEST(SetUpValues, NewSecurityIsJudgedAsTheDoorReadsIt) {
  struct Case {
    const char* value;
    int16_t kind;
    const char* problem;  // "" for none
  };
  // Reading stops at the first character that is no digit: "2O" ends in a letter and gives 2, and
  // an empty value gives 0. Both are within range, so the message names the level the caller would
  // get instead of a limit.
  const Case cases[] = {
      {"20", dropfile::kKindPcboardSys, ""},
      {" 20 ", dropfile::kKindDoorSys, ""},
      {"nochange", dropfile::kKindPcboardSys, ""},
      {"2O", dropfile::kKindPcboardSys,
       "new security \"2O\" (line 8) is read as 2: a caller who downloads gets level 2"},
      {"", dropfile::kKindDoorSys,
       "new security \"\" (line 8) is read as 0: a caller who downloads gets level 0"},
      {"300", dropfile::kKindPcboardSys,
       "new security \"300\" (line 8) is outside 0 to 255, the levels PCBOARD.SYS can hold, "
       "which it would keep as 255"},
      {"300", dropfile::kKindUsersSys,
       "new security \"300\" (line 8) is outside 0 to 255, the levels USERS.SYS can hold, which "
       "it would keep as 255"},
      {"300", dropfile::kKindDoorSys, ""},
      {"-5", dropfile::kKindDoorSys,
       "new security \"-5\" (line 8) is outside 0 to 32767, the levels DOOR.SYS can hold"},
      {"99999", dropfile::kKindTribbsSys,
       "new security \"99999\" (line 8) is outside 0 to 32767, the levels TRIBBS.SYS can hold"},
      {"VIP", dropfile::kKindUserinfoDat, ""},
      {"  ", dropfile::kKindUserinfoDat,
       "new security \"  \" (line 8) is empty: a caller who downloads gets a blank profile"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const std::vector<std::string> problems = JudgeDoorLines(Lines(c.value), c.kind, 5);
    if (std::string(c.problem).empty()) {
      EXPECT_THAT(problems, IsEmpty());
    } else {
      // ElementsAre also fixes the count: a bad value gives exactly one message, never a range
      // message and a reading message together.
      EXPECT_THAT(problems, ElementsAre(c.problem));
    }
  }
}

TEST(SetUpValues, SwitchesAndLineNumbersFollowTheFile) {
  // The drop file named in the configuration decides where the door's lines begin, whatever its
  // case or surrounding blanks. GTUSER.BBS takes two more framework lines than PCBOARD.SYS, hence
  // 7 and not 5.
  EXPECT_EQ(FirstDoorLine("C:\\BBS\\PCBOARD.SYS"), 5);
  EXPECT_EQ(FirstDoorLine(" c:\\gt\\gtuser.bbs "), 7);
  DoorConfig c = Lines("20");
  c.ListSendEnabled = "y";
  c.RatesEnabled = "N";
  // Option C is the seventh door line, so with a first line of 7 it is reported at 7 + 6 = 13. The
  // plain N in RatesEnabled is a valid answer and adds no message.
  EXPECT_THAT(JudgeDoorLines(c, dropfile::kKindGtuserBbs, 7),
              ElementsAre("option C \"y\" (line 13) is neither Y nor N: the door takes it as N "
                          "(off)"));
}

TEST(SetUpValues, ACallersRecordThatIsNoCall) {
  dropfile::DoorState s;
  s.DropFileKind = dropfile::kKindDoorSys;
  s.UserName = "JOHN DOE";
  s.MinutesLeft = 60;
  s.NodeNumber = 2;
  EXPECT_THAT(JudgeCallerRecord(s), IsEmpty());
  // Two minutes is the least that passes here; one minute, below, is already reported.
  s.MinutesLeft = 2;
  EXPECT_THAT(JudgeCallerRecord(s), IsEmpty());
  // A name made only of blanks counts as no name. The three faults are set together to show that
  // one does not hide the others and that their order is fixed.
  s.UserName = " ";
  s.MinutesLeft = 1;
  s.NodeNumber = 0;
  EXPECT_THAT(
      JudgeCallerRecord(s),
      ElementsAre("the drop file names no caller: is it really a DOOR.SYS?",
                  "the caller has 1 minutes left: the call would end at once (\"Sorry, but your "
                  "time has expired!\")",
                  "the drop file gives node 0: nodes count from 1 (is it really a DOOR.SYS?)"));
}

// Fixed answers to whether a path can be written, so the result does not depend on the rights of
// the user who runs the tests.
bool Yes(const std::string&) { return true; }
bool No(const std::string&) { return false; }

TEST(SetUpValues, WhatTheCallWritesBackMustBeWritable) {
  dropfile::DoorState s;
  s.DropFileKind = dropfile::kKindPcboardSys;
  s.DropFilePath = "/srv/bbs/PCBOARD.SYS";
  s.UsersFilePath = "/srv/bbs/USERS";
  WriteBackProblems all_right = JudgeWriteBack(s, Yes, Yes);
  // The targets are listed even when nothing is wrong.
  EXPECT_THAT(all_right.targets, ElementsAre("/srv/bbs/PCBOARD.SYS (replaced whole)",
                                             "/srv/bbs/USERS (the caller's record)"));
  EXPECT_THAT(all_right.problems, IsEmpty());
  WriteBackProblems refused = JudgeWriteBack(s, No, No);
  // An ASSERT, because the lines below index both entries.
  ASSERT_EQ(refused.problems.size(), 2u);
  EXPECT_EQ(refused.problems[0],
            "the drop file's directory /srv/bbs/ is not writable by this user: the call could "
            "not write /srv/bbs/PCBOARD.SYS back, and the caller's data would be lost");
  EXPECT_EQ(refused.problems[1],
            "the USERS file \"/srv/bbs/USERS\" is not writable by this user: an upgrade would "
            "never reach the caller's record");
  // A text kind has no USERS file; a kind that is never written back needs nothing.
  s.DropFileKind = dropfile::kKindDoorSys;
  // UsersFilePath is still set, yet only the drop file is reported: the kind decides, not the
  // path.
  EXPECT_EQ(JudgeWriteBack(s, No, No).problems.size(), 1u);
  s.DropFileKind = dropfile::kKindDoor32Sys;
  EXPECT_THAT(JudgeWriteBack(s, No, No).targets, IsEmpty());
}

}  // namespace
}  // namespace gatepass::door
