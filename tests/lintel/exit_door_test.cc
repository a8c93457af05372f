/*
 * Runs ExitDoor to the end of the program and checks what it leaves behind: the exit code, the
 * drop file, the texts the caller got and the order of the hang-up. A test first fills the global
 * State, usually through RemoteCaller and DropFile, and sets up hooks such as the carrier notice.
 * It then calls ExitDoor inside ExpectProgramEnd, which hands back the exit code so that the test
 * can go on. The fake line records sends, DTR changes and the close as events, and fake.clock
 * supplies their times, so two-second pauses can be measured. State, Framework and the screen are
 * shared, so tests that leave the door more than once reset what the last pass changed.
 */
#include "src/lintel/exit_door.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "src/console/cell_screen.h"
#include "src/console/local_console.h"
#include "src/dropfile/door_state.h"
#include "src/dropfile/write_back.h"
#include "src/lintel/framework.h"
#include "src/lintel/time_checks.h"
#include "src/platform/errors.h"
#include "src/platform/process.h"
#include "src/services/services.h"
#include "tests/lintel/lintel_fixture.h"
#include "tests/support/fakes.h"

namespace gatepass::lintel {
namespace {

using dropfile::State;

class ExitDoorTest : public LintelTest {
 protected:
  // Sets the names and minutes that the farewell and log-off texts are built from.
  ExitDoorTest() {
    State().ProgramName = "Gatepass";
    // The blanks on both sides are deliberate: the farewell is expected to read "Please wait while
    // PCBoard reloads." with single spaces, so they must not reach the caller.
    State().BbsProgramName = " PCBoard ";
    State().UserName = "JANE CALLER";
    State().UserFirstName = "JANE";
    State().MinutesUsed = 5;
  }
  // Only State changes here and no file is made, so a drop file found after the exit was written
  // by the exit itself.
  void DropFile(int16_t kind, const std::string& path) {
    State().DropFileKind = kind;
    State().DropFilePath = path;
  }
  bool Exists(const std::string& name) { return std::filesystem::exists(dir.path() / name); }
  // Index of the first recorded event that starts with `prefix`, or npos when there is none. As
  // npos is larger than any index, a "less than" check proves its left side was found, but not its
  // right side.
  size_t EventIndex(std::string_view prefix) {
    const std::vector<std::string>& events = line.events();
    auto it = std::find_if(events.begin(), events.end(),
                           [&](const std::string& e) { return e.rfind(prefix, 0) == 0; });
    return it == events.end() ? std::string::npos : static_cast<size_t>(it - events.begin());
  }
};

// One way of leaving, and what the board and the caller should see of it.
struct ExitCase {
  const char* mode;
  int16_t kind;
  const char* drop_file;
  // Also tells the test whether this row is a log-off: any code but 0 means one.
  int exit_code;
  bool written;
  bool farewell;
};

class ExitCodeTest : public ExitDoorTest, public ::testing::WithParamInterface<ExitCase> {};

// Covers the mode letter in either case, and drop file kinds that are written back as well as
// kinds that are not. Mode G ends with 62 or 1 depending on the kind; the other modes end with 0.
TEST_P(ExitCodeTest, ModeAndKindDecideTheExitCode) {
  const ExitCase& c = GetParam();
  RemoteCaller(0);
  DropFile(c.kind, c.drop_file);
  services::ArmCarrierNotice(&CarrierLost);
  // Set by hand so that the last check shows the exit cleared it.
  Framework().ConfigOpen = true;

  EXPECT_EQ(testing::ExpectProgramEnd([&] { ExitDoor(c.mode); }), c.exit_code);

  EXPECT_EQ(Exists(c.drop_file), c.written);
  EXPECT_EQ(line.sent().find("Thank you for using Gatepass") != std::string::npos, c.farewell);
  // Works because the rows with code 0 are just those whose mode is not G. The log-off flag, the
  // thanks text and the DTR drop must all agree with it.
  bool log_off = c.exit_code != 0;
  EXPECT_EQ(State().LogOffRequested, log_off ? 1 : 0);
  EXPECT_EQ(line.sent().find("Thanks for calling, JANE!") != std::string::npos, log_off);
  EXPECT_EQ(EventIndex("dtr0") != std::string::npos, log_off);
  EXPECT_EQ(line.close_count(), 1);
  EXPECT_FALSE(line.is_open());
  EXPECT_FALSE(services::CarrierNoticeArmed());
  EXPECT_FALSE(Framework().ConfigOpen);
}

// CHAIN.TXT and DOOR32.SYS are expected to be missing on disk even after a log-off, so there the
// exit code alone tells the board.
INSTANTIATE_TEST_SUITE_P(Table, ExitCodeTest,
                         ::testing::Values(ExitCase{"N", 3, "DOOR.SYS", 0, true, false},
                                           ExitCase{"Y", 3, "DOOR.SYS", 0, true, true},
                                           ExitCase{"y", 3, "DOOR.SYS", 0, true, true},
                                           ExitCase{"Q", 3, "DOOR.SYS", 0, true, false},
                                           ExitCase{"G", 3, "DOOR.SYS", 62, true, false},
                                           ExitCase{"g", 4, "CALLINFO.BBS", 1, true, false},
                                           ExitCase{"G", 8, "USERINFO.DAT", 1, true, false},
                                           ExitCase{"G", 5, "CHAIN.TXT", 62, false, false},
                                           ExitCase{"N", 5, "CHAIN.TXT", 0, false, false},
                                           ExitCase{"G", 11, "DOOR32.SYS", 62, false, false},
                                           ExitCase{"Y", 11, "DOOR32.SYS", 0, false, true}));

// The blanks before `text` in what the caller received.
size_t PadBefore(const std::string& sent, const std::string& text) {
  size_t at = sent.find(text);
  // A missing text gives npos rather than 0, so it cannot pass for a text sent without padding.
  if (at == std::string::npos) return std::string::npos;
  // Counts backwards from the text. The `pad < at` test comes first, so the unsigned index cannot
  // wrap when the blanks reach the start of `sent`.
  size_t pad = 0;
  while (pad < at && sent[at - pad - 1] == ' ') ++pad;
  return pad;
}

TEST_F(ExitDoorTest, PlainCallerFarewellIsPaddedByHand) {
  struct Case {
    size_t name_length;
    // Follows (80 - length) / 2. A 4-letter name makes 24 characters and 28 blanks; 5 letters give
    // 27.5, which goes to 28; 7 letters give 26.5, which goes to 26; 70 letters count as 78 and
    // leave 1.
    size_t pad;
  };
  // "Thank you for using " is 20 characters; halves go to the even number;
  // the count stops at 78 characters.
  for (Case c : {Case{4, 28}, Case{5, 28}, Case{7, 26}, Case{70, 1}}) {
    SCOPED_TRACE(c.name_length);
    // The cases share one line and PadBefore takes the first match, so text left from the previous
    // case would be measured instead.
    line.ClearSent();
    RemoteCaller(0);
    DropFile(dropfile::kKindChainTxt, "CHAIN.TXT");
    State().ProgramName = std::string(c.name_length, 'G');

    testing::ExpectProgramEnd([] { ExitDoor("Y"); });

    // The first 20 letters of the name are enough to find the text; for the 70-letter name the
    // rest is not looked at.
    EXPECT_EQ(PadBefore(line.sent(), "Thank you for using " + State().ProgramName.substr(0, 20)),
              c.pad)
        << line.sent();
    // "Please wait while PCBoard reloads." is 34 characters.
    EXPECT_EQ(PadBefore(line.sent(), "Please wait while PCBoard reloads."), 23u);
    EXPECT_EQ(line.sent().find('^'), std::string::npos);
    EXPECT_EQ(line.sent().find('|'), std::string::npos);
  }
}

TEST_F(ExitDoorTest, AnsiCallerFarewellIsCentredWithoutPadding) {
  RemoteCaller(dropfile::kTrue);
  DropFile(dropfile::kKindChainTxt, "CHAIN.TXT");
  // Makes the text 24 characters long, the same as the 4-letter case above, so 28 blanks is again
  // the centre. Here the blanks must not be sent, and the position is read from the local screen.
  State().ProgramName = "GATE";

  testing::ExpectProgramEnd([] { ExitDoor("Y"); });

  EXPECT_EQ(line.sent().find(std::string(28, ' ') + "Thank you for using"), std::string::npos);
  bool shown = false;
  for (int row = 1; row <= 23; ++row) {
    std::string text = testing::ScreenRow(row);
    size_t at = text.find("Thank you for using GATE");
    if (at != std::string::npos) {
      shown = true;
      // `at` counts from 0, so it equals the number of columns to the left of the text; one column
      // either way is accepted.
      EXPECT_NEAR(static_cast<double>(at), 28.0, 1.0);
    }
  }
  EXPECT_TRUE(shown);
}

// The colour of the first character of `text` on the local screen, or -1.
int ColourOf(const std::string& text) {
  for (int row = 1; row <= 23; ++row) {
    size_t at = testing::ScreenRow(row).find(text);
    if (at != std::string::npos) {
      // find counts from 0 and the screen column from 1, hence the + 1.
      return console::Screen().At(row, static_cast<int>(at) + 1).attr;
    }
  }
  return -1;
}

// As a colour caller's copy shows them on the local screen.
TEST_F(ExitDoorTest, FarewellAndLogOffTextsInTheirColours) {
  RemoteCaller(dropfile::kTrue);
  DropFile(dropfile::kKindChainTxt, "CHAIN.TXT");
  testing::ExpectProgramEnd([] { ExitDoor("Y"); });
  EXPECT_EQ(ColourOf("Thank you for using"), console::MakeAttribute(14, 0));
  EXPECT_EQ(ColourOf("Please wait while"), console::MakeAttribute(11, 0));

  // Clears the first exit's texts, so the colours below can only come from the log-off.
  console::Screen().Reset();
  RemoteCaller(dropfile::kTrue);
  testing::ExpectProgramEnd([] { ExitDoor("G"); });
  EXPECT_EQ(ColourOf("Minutes Used: 5"), console::MakeAttribute(11, 0));
  EXPECT_EQ(ColourOf("Thanks for calling, JANE!"), console::MakeAttribute(10, 0));
}

// Follows a log-off through a modem: the texts, DTR low, DTR high, ATH1, then the close.
TEST_F(ExitDoorTest, LogOffHangsUpInOrder) {
  RemoteCaller(0);
  DropFile(dropfile::kKindChainTxt, "CHAIN.TXT");
  services::ArmCarrierNotice(&CarrierLost);
  int64_t thanks_ms = -1;
  int64_t ath_ms = -1;
  line.on_send = [&](std::string_view text) {
    if (text.find("Thanks for calling, JANE!") != std::string_view::npos) {
      thanks_ms = ClockMs(fake.clock);
    }
    // Compares the whole send, so the command and its line end have to go out in one piece.
    if (text == "ATH1\r\n") ath_ms = ClockMs(fake.clock);
  };

  EXPECT_EQ(testing::ExpectProgramEnd([] { ExitDoor("G"); }), 62);

  size_t minutes = line.sent().find("Minutes Used: 5");
  size_t thanks = line.sent().find("Thanks for calling, JANE!");
  ASSERT_NE(minutes, std::string::npos);
  ASSERT_NE(thanks, std::string::npos);
  EXPECT_LT(minutes, thanks);

  size_t dtr0 = EventIndex("dtr0");
  size_t dtr1 = EventIndex("dtr1");
  size_t ath = EventIndex("send:ATH1\r\n");
  size_t close = EventIndex("close");
  // This one check is enough for all four events: the comparisons below then prove that dtr0 and
  // dtr1 were found, and `close` must equal the last index.
  ASSERT_NE(ath, std::string::npos);
  EXPECT_LT(dtr0, dtr1);
  EXPECT_LT(dtr1, ath);
  EXPECT_LT(ath, close);
  EXPECT_EQ(close, line.events().size() - 1);
  // One entry for each of the two DTR changes. The notice was armed above, so the exit has to
  // disarm it before the first change; otherwise the hang-up's own loss of carrier could start
  // CarrierLost in the middle of it.
  EXPECT_EQ(line.notice_armed_at_dtr, (std::vector<bool>{false, false}));

  // Two seconds before each step of the hang-up and after the last.
  auto stamp = [&](const char* event) {
    // Time of the first event with exactly this name, or -1 when it never happened.
    for (auto& [name, ms] : line.stamps)
      if (name == event) return ms;
    return int64_t{-1};
  };
  // Five moments give four gaps, each about 2000 ms on the fake clock, so a log-off takes some
  // eight seconds from the thanks to the close.
  std::vector<int64_t> times = {thanks_ms, stamp("dtr0"), stamp("dtr1"), ath_ms, stamp("close")};
  for (size_t i = 1; i < times.size(); ++i) {
    EXPECT_GE(times[i] - times[i - 1], 1900) << i;
    EXPECT_LE(times[i] - times[i - 1], 2100) << i;
  }
}

// A failure after the write-back of a log-off (the marker cannot be released):
// where the drop file already tells the board the caller logged off, the exit
// code and the hang-up follow it; where the file says nothing of it, the call
// ends as any failure does.
class FailureAfterWriteBack : public ExitDoorTest {
 protected:
  // Leaves the door with a failure planted right after the write-back, and returns the exit code.
  int Leave(int16_t kind, const char* drop_file, const char* mode) {
    // Drops what an earlier exit in this process may have recorded, so that only this write-back
    // decides the outcome.
    dropfile::ForgetLogOffWrittenBack();
    RemoteCaller(0);
    DropFile(kind, drop_file);
    SetAfterWriteBack([] { platform::FatalError(platform::kErrDeviceIo, 453); });
    const int code = testing::ExpectProgramEnd([mode] { ExitDoor(mode); });
    // The hook is not part of the fixture and would outlive the test, making later exits fail too.
    SetAfterWriteBack(nullptr);
    // Shows the failure came after the write and not in place of it.
    EXPECT_TRUE(Exists(drop_file));
    return code;
  }
  bool HungUp() {
    return EventIndex("dtr0") != std::string::npos &&
           EventIndex("send:ATH1\r\n") != std::string::npos;
  }
};

// The code is 1, the same as for an undisturbed log-off with USERINFO.DAT.
TEST_F(FailureAfterWriteBack, ADropFileThatHoldsTheLogOffIsFollowed) {
  EXPECT_EQ(Leave(dropfile::kKindUserinfoDat, "USERINFO.DAT", "G"), 1);
  EXPECT_TRUE(HungUp());
}

// An undisturbed log-off with DOOR.SYS ends with 62; after the failure it is 0 and the modem is
// left alone.
TEST_F(FailureAfterWriteBack, ADropFileThatCannotSayItEndsAsAnyFailure) {
  EXPECT_EQ(Leave(dropfile::kKindDoorSys, "DOOR.SYS", "G"), 0);
  EXPECT_FALSE(HungUp());
}

// Same kind of file as the first case, but mode N puts no log-off in it, so there is nothing to
// follow.
TEST_F(FailureAfterWriteBack, AReturnToTheBoardHangsNothingUp) {
  EXPECT_EQ(Leave(dropfile::kKindUserinfoDat, "USERINFO.DAT", "N"), 0);
  EXPECT_FALSE(HungUp());
}

// Only a serial port has a modem to hang up. On any other line the log-off
// sends no modem command and waits for nothing; the exit code (and the
// hang-up file, where the board asks for one) has the board end the call.
struct HangUpCase {
  const char* mode;
  bool has_modem;
  const char* hangup_file;  // GATEPASS_HANGUP_FILE, null when unset
  int exit_code;
  // Stands for all three steps together: DTR low, DTR high and ATH1.
  bool modem_hang_up;
  // Looked at only when hangup_file is set.
  bool file_made;
};

class HangUpTest : public ExitDoorTest, public ::testing::WithParamInterface<HangUpCase> {};

TEST_P(HangUpTest, ModemOnlyOnASerialPortAndTheFileOnlyWithoutOne) {
  const HangUpCase& c = GetParam();
  ScopedEnv hangup_file("GATEPASS_HANGUP_FILE", c.hangup_file);
  line.set_has_modem(c.has_modem);
  RemoteCaller(0);
  DropFile(dropfile::kKindDoorSys, "DOOR.SYS");
  services::ArmCarrierNotice(&CarrierLost);
  int64_t thanks_ms = -1;
  line.on_send = [&](std::string_view text) {
    if (text.find("Thanks for calling, JANE!") != std::string_view::npos) {
      thanks_ms = ClockMs(fake.clock);
    }
  };

  EXPECT_EQ(testing::ExpectProgramEnd([&] { ExitDoor(c.mode); }), c.exit_code);

  EXPECT_TRUE(Exists("DOOR.SYS"));
  EXPECT_EQ(EventIndex("dtr0") != std::string::npos, c.modem_hang_up);
  EXPECT_EQ(EventIndex("dtr1") != std::string::npos, c.modem_hang_up);
  EXPECT_EQ(line.sent().find("ATH1") != std::string::npos, c.modem_hang_up);
  EXPECT_EQ(line.close_count(), 1);
  // A log-off without a modem: the close must carry the same clock reading as the thanks text,
  // which proves that no wait came between them.
  if (c.exit_code != 0 && !c.modem_hang_up) {
    ASSERT_EQ(line.stamps.back().first, "close");
    EXPECT_EQ(line.stamps.back().second, thanks_ms) << "the log-off waited for a modem";
  }
  if (c.hangup_file != nullptr) {
    std::error_code error;
    EXPECT_EQ(std::filesystem::exists(c.hangup_file, error), c.file_made);
    if (c.file_made) {
      EXPECT_EQ(std::filesystem::file_size(c.hangup_file), 0u);
    }
  }
}

// Nothing here creates the folder node3, so that row shows that a hang-up file which cannot be
// made leaves the exit code at 62. The N and Y rows show that a return to the board makes no file.
INSTANTIATE_TEST_SUITE_P(Table, HangUpTest,
                         ::testing::Values(HangUpCase{"G", true, nullptr, 62, true, false},
                                           HangUpCase{"G", false, nullptr, 62, false, false},
                                           HangUpCase{"G", false, "hangup.now", 62, false, true},
                                           HangUpCase{"G", false, "node3/hangup.now", 62, false,
                                                      false},
                                           HangUpCase{"G", true, "hangup.now", 62, true, false},
                                           HangUpCase{"N", false, "hangup.now", 0, false, false},
                                           HangUpCase{"Y", false, "hangup.now", 0, false, false}));

TEST_F(ExitDoorTest, LogOffWithoutAModemReplacesAnOldHangUpFile) {
  ScopedEnv hangup_file("GATEPASS_HANGUP_FILE", "hangup.now");
  // The old content lets the empty read below tell a fresh file from the one left behind.
  dir.Write("hangup.now", "left by an earlier call");
  line.set_has_modem(false);
  RemoteCaller(0);
  DropFile(dropfile::kKindUserinfoDat, "USERINFO.DAT");

  EXPECT_EQ(testing::ExpectProgramEnd([] { ExitDoor("G"); }), 1);

  EXPECT_EQ(dir.Read("hangup.now"), "");
  EXPECT_EQ(line.events().back(), "close");
}

// A local logon at the board, as opposed to a run started with LOCAL: the board still gets its
// drop file and code 62, but the line sees no event at all, not even a close.
TEST_F(ExitDoorTest, LogOffOfALocalCallerNeverDrivesTheModem) {
  State().LocalMode = 1;
  State().DisplayOn = dropfile::kTrue;
  State().CrLf = "\r\n";
  DropFile(dropfile::kKindDoorSys, "DOOR.SYS");

  EXPECT_EQ(testing::ExpectProgramEnd([] { ExitDoor("G"); }), 62);

  EXPECT_TRUE(Exists("DOOR.SYS"));
  EXPECT_TRUE(line.events().empty());
}

// With LOCAL on the command line no board is waiting, so even mode G ends with 0 and writes
// nothing.
TEST_F(ExitDoorTest, LocalRunReturnsToDosWithoutWriting) {
  for (const char* mode : {"Y", "G", "N"}) {
    SCOPED_TRACE(mode);
    // Without this the "Returning you to DOS" of the previous mode would satisfy the check for the
    // next one.
    console::Screen().Reset();
    State().LogOffRequested = 0;
    Framework().CommandLine = "GP.CFG LOCAL";
    State().LocalMode = 1;
    State().DisplayOn = dropfile::kTrue;
    DropFile(dropfile::kKindDoorSys, "DOOR.SYS");

    EXPECT_EQ(testing::ExpectProgramEnd([&] { ExitDoor(mode); }), 0);

    bool shown = false;
    for (int row = 1; row <= 25; ++row) {
      if (testing::ScreenRow(row).rfind("Returning you to DOS", 0) == 0) shown = true;
      EXPECT_EQ(testing::ScreenRow(row).find("Thank you"), std::string::npos);
    }
    EXPECT_TRUE(shown);
    EXPECT_FALSE(Exists("DOOR.SYS"));
    EXPECT_TRUE(line.events().empty());
  }
}

// The line drops during the first farewell text, so the second must not be sent, yet the file is
// written and the line is closed just once.
TEST_F(ExitDoorTest, CarrierLostDuringTheFarewellStillWritesTheDropFile) {
  RemoteCaller(0);
  DropFile(dropfile::kKindDoorSys, "DOOR.SYS");
  services::ArmCarrierNotice(&CarrierLost);
  line.on_send = [&](std::string_view text) {
    if (text.find("Thank you for using") != std::string_view::npos) line.DropCarrier();
  };

  EXPECT_EQ(testing::ExpectProgramEnd([] { ExitDoor("Y"); }), 0);

  EXPECT_TRUE(Exists("DOOR.SYS"));
  EXPECT_EQ(line.sent().find("Please wait while"), std::string::npos);
  EXPECT_EQ(line.close_count(), 1);
}

TEST_F(ExitDoorTest, CarrierLostAfterTheWriteBackDoesNotWriteAgain) {
  RemoteCaller(0);
  DropFile(dropfile::kKindDoorSys, "DOOR.SYS");
  services::ArmCarrierNotice(&CarrierLost);
  // Remove the written file when the log-off texts start and drop the line: a
  // second write-back would bring the file back.
  line.on_send = [&](std::string_view text) {
    if (text.find("Minutes Used:") != std::string_view::npos) {
      std::filesystem::remove(dir.path() / "DOOR.SYS");
      line.DropCarrier();
    }
  };

  // The code stays 62 although the carrier went before the hang-up, because the log-off was
  // already under way.
  EXPECT_EQ(testing::ExpectProgramEnd([] { ExitDoor("G"); }), 62);

  EXPECT_FALSE(Exists("DOOR.SYS"));
  EXPECT_EQ(line.close_count(), 1);
}

}  // namespace
}  // namespace gatepass::lintel
