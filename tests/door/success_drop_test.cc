// A caller whose transfer succeeded and whose line drops on the success
// screen goes back to the board with the new security and every record.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "src/door/navigation.h"
#include "src/door/transfer_log.h"
#include "src/lintel/time_checks.h"
#include "src/services/services.h"
#include "tests/door/door_fixture.h"

namespace gatepass::door {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

// A line whose carrier goes once a given text has reached the caller.
class DroppingLine : public testing::FakeLine {
 public:
  void SendText(std::string_view text) override {
    FakeLine::SendText(text);
    if (!drop_after.empty() && text.find(drop_after) != std::string_view::npos) DropCarrier();
  }
  std::string drop_after;
};

class SuccessDropTest : public DoorFixture {
 protected:
  void SetUp() override {
    DoorFixture::SetUp();
    services::InstallServices(
        services::Services{&fake.clock, &line, &fake.keyboard, &fake.renderer, &fake.commands});
    int16_t irq = 0;
    line.Open(2, irq, 0, 0, 0, 3, 0);
    services::ArmCarrierNotice(&lintel::CarrierLost);
    dropfile::DoorState& s = dropfile::State();
    s.DropFileKind = dropfile::kKindDoorSys;
    s.DropFilePath = "DOOR.SYS";
    s.SecurityLevel = 10;
    DriverWrites("z 115200  2400 bps  240 cps   0 errors     0 1024 C:\\ADS\\BOARD.ZIP -1\r\n");
  }

  DroppingLine line;
};

struct DropCase {
  const char* when;
  const char* drop_after;  // the last text the caller receives
};

void PrintTo(const DropCase& c, std::ostream* os) { *os << c.when; }

class SuccessDropCases : public SuccessDropTest, public ::testing::WithParamInterface<DropCase> {};

TEST_P(SuccessDropCases, LineLostOnTheSuccessScreenKeepsTheUpgrade) {
  line.drop_after = GetParam().drop_after;
  line.Feed("ZB");  // ZModem, Begin; the caller types nothing after the transfer

  EXPECT_EQ(testing::ExpectProgramEnd([] { RunStep(Screen::kOfferDownload); }), 0);

  EXPECT_THAT(line.sent(), HasSubstr(GetParam().drop_after));
  EXPECT_THAT(line.sent(), Not(HasSubstr("Enter R, I, Q or G")));
  platform::Result<std::vector<std::string>> drop = platform::ReadLines("DOOR.SYS");
  ASSERT_TRUE(drop.ok()) << "the drop file was not written back";
  ASSERT_GE(drop.value.size(), 15u);
  EXPECT_EQ(drop.value[14], "20");  // DOOR.SYS line 15: the security level
  // The board has the new level: the marker has nothing left to keep.
  EXPECT_FALSE(Exists("UP1"));
  EXPECT_EQ(dir.Read("GPASS.Dat"),
            "JOHN Q CALLER                     12-21-1993          12:00:00\r\n");
  platform::Result<std::vector<std::string>> notice = platform::ReadLines("lastcall.GPD");
  ASSERT_EQ(notice.value.size(), 14u);
  EXPECT_EQ(notice.value[7], "Security when Gatepass was entered: 10");
  EXPECT_TRUE(Exists("gpasscal.bul"));
  EXPECT_FALSE(Exists(TransferLogName()));
  EXPECT_THAT(ActivityLines(),
              Contains("        Successful Gatepass Download of C:\\ADS\\BOARD.ZIP at 12:00"));
}

INSTANTIATE_TEST_SUITE_P(
    Moments, SuccessDropCases,
    ::testing::Values(DropCase{"AtTheKey", "Hit Any Key To Continue... >> "},
                      DropCase{"WhileTheScreenGoesOut",
                               "From this end, it appears you have successfully"}),
    [](const ::testing::TestParamInfo<DropCase>& info) { return std::string(info.param.when); });

}  // namespace
}  // namespace gatepass::door
