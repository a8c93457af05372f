// Which line the caller is on: the DOOR32.SYS handle, GATEPASS_LINE over a
// drop file that says local, and the drop file that goes back as it was read.
#include "src/lintel/caller_line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "src/display/fatal_error.h"
#include "src/dropfile/door_state.h"
#include "src/dropfile/write_back.h"
#include "src/line/line_choice.h"
#include "src/lintel/framework.h"
#include "src/lintel/startup.h"
#include "src/services/services.h"
#include "tests/lintel/lintel_fixture.h"
#include "tests/support/fakes.h"

namespace gatepass::lintel {
namespace {

using dropfile::DoorState;
using dropfile::State;

struct ChoiceCase {
  const char* what;
  int16_t kind;
  int16_t comm_type;
  int32_t handle;
  int16_t local_mode;
  const char* line_env;
  const char* descriptor_problem;  // what the platform would say of the handle
  // Expected:
  const char* setting;
  bool make_remote;
  const char* problem;  // a part of the reason, or "" for none
  int checked_fd;       // the handle the platform was asked about, -1 for none
};

constexpr int16_t kDoor32 = dropfile::kKindDoor32Sys;
constexpr int16_t kDoorSys = dropfile::kKindDoorSys;
constexpr char kRegular[] = "descriptor 7 is a regular file, not a socket or a terminal";

const ChoiceCase kChoices[] = {
    {"telnet socket", kDoor32, 2, 7, 0, "", "", "fd:7", false, "", 7},
    {"serial tty", kDoor32, 1, 4, 0, "", "", "fd:4", false, "", 4},
    {"telnet, handle a file", kDoor32, 2, 7, 0, "", kRegular, "", false,
     "DOOR32.SYS comm type 2 (telnet) hands over descriptor 7 as the caller's line, but "
     "descriptor 7 is a regular file",
     7},
    {"telnet, handle -1", kDoor32, 2, -1, 0, "", "", "", false,
     "comm type 2 (telnet) hands over no line: line 2 is -1 and GATEPASS_LINE is not set", -1},
    {"telnet, handle 0", kDoor32, 2, 0, 0, "", "", "", false, "line 2 is 0", -1},
    {"serial, no handle", kDoor32, 1, 0, 0, "", "", "", false, "comm type 1 (serial)", -1},
    // GATEPASS_LINE names the line: the handle is neither used nor checked.
    {"telnet, GATEPASS_LINE", kDoor32, 2, 7, 0, "stdio", kRegular, "", false, "", -1},
    {"telnet, no handle, GATEPASS_LINE", kDoor32, 2, -1, 0, "/dev/ttyS1", "", "", false, "", -1},
    {"local", kDoor32, 0, -1, 1, "", "", "", false, "", -1},
    {"local with a handle", kDoor32, 0, 5, 1, "", kRegular, "", false, "", -1},
    {"local, GATEPASS_LINE", kDoor32, 0, 5, 1, "fd:3", kRegular, "", true, "", -1},
    {"DOOR.SYS COM0:, GATEPASS_LINE", kDoorSys, 0, 0, 1, "stdio", "", "", true, "", -1},
    {"DOOR.SYS COM2:, GATEPASS_LINE", kDoorSys, 0, 0, 0, "stdio", "", "", false, "", -1},
    {"DOOR.SYS COM0:", kDoorSys, 0, 0, 1, "", "", "", false, "", -1},
    {"PCBOARD.SYS Local, GATEPASS_LINE", dropfile::kKindPcboardSys, 0, 0, 1, "/dev/ttyUSB0", "", "",
     true, "", -1},
};

TEST(ChooseCallerLine, CommTypeHandleAndGatepassLine) {
  for (const ChoiceCase& c : kChoices) {
    SCOPED_TRACE(c.what);
    DoorState state;
    state.DropFileKind = c.kind;
    state.Door32CommType = c.comm_type;
    state.Door32Handle = c.handle;
    state.LocalMode = c.local_mode;
    int checked = -1;
    const CallerLineChoice choice = ChooseCallerLine(state, c.line_env, [&](int fd) {
      checked = fd;
      return std::string(c.descriptor_problem);
    });
    EXPECT_EQ(choice.setting, c.setting);
    EXPECT_EQ(choice.make_remote, c.make_remote);
    if (*c.problem == '\0') {
      EXPECT_EQ(choice.problem, "");
    } else {
      EXPECT_NE(choice.problem.find(c.problem), std::string::npos) << choice.problem;
    }
    EXPECT_EQ(checked, c.checked_fd);
  }
}

TEST(MakeCallRemote, TakesAPortTheLineOpensAndTheSpeedTheDropFileHolds) {
  struct Case {
    const char* what;
    int16_t port;
    const char* baud_rate_text;
    const char* locked;
    const char* baud_text;
    int16_t want_port;
    const char* want_speed;
  } cases[] = {
      {"DOOR.SYS line 2", 0, "2400", "19200", "", 1, "2400"},
      {"DOOR.SYS line 2 of 0", 0, "0", "38400", "", 1, "38400"},
      {"DORINFOx.DEF speed line", 0, "", "LOCAL", "9600 BAUD,N,8,1", 1, "9600"},
      {"CHAIN.TXT local speed line", 3, "", "", "KB", 3, "0"},
      {"a port out of the rule's range kept", 17, "", "", "", 17, "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DoorState s;
    s.ComPort = c.port;
    s.ConnectSpeed = "LOCAL";
    s.LocalMode = 1;
    s.BaudRateText = c.baud_rate_text;
    s.LockedSpeed = c.locked;
    s.BaudText = c.baud_text;
    MakeCallRemote(s);
    EXPECT_EQ(s.LocalMode, 0);
    EXPECT_EQ(s.ComPort, c.want_port);
    EXPECT_EQ(s.ConnectSpeed, c.want_speed);
    EXPECT_EQ(s.RemoteByLineSetting, dropfile::kTrue);
    EXPECT_EQ(s.ComPortAsRead, c.port);
    EXPECT_EQ(s.ConnectSpeedAsRead, "LOCAL");
  }
}

std::string Fixture(const std::string& name) {
  std::ifstream in(std::string(GATEPASS_SOURCE_DIR) + "/tests/fixtures/" + name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// `text` with CR LF line `n` replaced by `value`.
std::string WithLine(const std::string& text, int n, const std::string& value) {
  size_t begin = 0;
  for (int i = 1; i < n; ++i) begin = text.find("\r\n", begin) + 2;
  const size_t end = text.find("\r\n", begin);
  return text.substr(0, begin) + value + text.substr(end);
}

// CR LF line `n` of `text`, without its line end.
std::string LineOf(const std::string& text, int n) {
  size_t begin = 0;
  for (int i = 1; i < n; ++i) begin = text.find("\r\n", begin) + 2;
  return text.substr(begin, text.find("\r\n", begin) - begin);
}

class CallerLineStartup : public LintelTest {
 protected:
  ~CallerLineStartup() override { line::SetCallerLineSetting(""); }

  // A configuration whose first line names `drop_line`, and the drop file.
  void Board(const std::string& drop_line, const std::string& name, const std::string& content) {
    dir.Write("gp.cfg", drop_line + "\r\nPCBoard\r\nSam\r\nSysop\r\n");
    dir.Write(name, content);
  }
  void Fresh() {
    State() = {};
    Framework() = {};
    line::SetCallerLineSetting("");
  }
};

// A drop file that says local, with GATEPASS_LINE set: the call is remote on
// that line, and the drop file goes back byte for byte as the same call
// without GATEPASS_LINE writes it, port line included.
TEST_F(CallerLineStartup, GatepassLineMakesALocalDropFileRemoteAndItGoesBackAsRead) {
  const struct Case {
    const char* name;
    std::string content;
    const char* speed;  // on the status line while the caller is in the door
    int16_t port;       // the port the line is opened with
    int line;           // the port (or speed) line to look at in the written file
    const char* written;
  } cases[] = {
      {"DOOR.SYS", WithLine(Fixture("door_sys/typical.sys"), 1, "COM0:"), "38400", 1, 1, "COM0:"},
      {"DOOR.SYS", WithLine(Fixture("door_sys/typical.sys"), 1, "COM16"), "38400", 1, 1, "COM16"},
      {"CALLINFO.BBS", WithLine(Fixture("callinfo_bbs/typical.bbs"), 2, "5"), "19200", 1, 2, "5"},
      {"CALLINFO.BBS", WithLine(Fixture("callinfo_bbs/typical.bbs"), 28, "LOCAL"), "19200", 1, 2,
       "5"},
      {"DORINFO1.DEF", WithLine(Fixture("dorinfo_def/typical.def"), 4, "COM0"), "9600", 1, 4,
       "COM0"},
      {"SFDOORS.DAT", WithLine(WithLine(Fixture("sfdoors_dat/typical.dat"), 5, "0"), 6, "0"), "0",
       1, 6, "0"},
      {"TRIBBS.SYS", WithLine(WithLine(Fixture("tribbs_sys/typical.sys"), 12, "0"), 13, "0"),
       "19200", 1, 13, "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.written);
    std::string classic;
    {
      Fresh();
      ScopedEnv unset("GATEPASS_LINE", nullptr);
      Board(c.name, c.name, c.content);
      DoorStartup("gp.cfg");
      ASSERT_EQ(State().LocalMode, 1);
      dropfile::WriteBackDropFile();
      classic = dir.Read(c.name);
    }
    Fresh();
    ScopedEnv set("GATEPASS_LINE", "stdio");
    Board(c.name, c.name, c.content);
    const int opens = line.open_count();
    DoorStartup("gp.cfg");

    EXPECT_EQ(State().LocalMode, 0);
    EXPECT_EQ(State().ConnectSpeed, c.speed);
    EXPECT_EQ(line.open_count(), opens + 1);
    EXPECT_EQ(line.last_port(), c.port);
    EXPECT_TRUE(services::CarrierNoticeArmed());
    EXPECT_EQ(line::CallerLineSetting(), "stdio") << "GATEPASS_LINE still names the line";

    dropfile::WriteBackDropFile();
    const std::string written = dir.Read(c.name);
    EXPECT_EQ(written, classic);
    EXPECT_EQ(LineOf(written, c.line), c.written);
    // The door goes on as the remote call it is.
    EXPECT_EQ(State().ConnectSpeed, c.speed);
    EXPECT_EQ(State().ComPort, c.port);
    EXPECT_EQ(State().LocalMode, 0);
    services::DisarmCarrierNotice();
  }
}

TEST_F(CallerLineStartup, ALocalRunIgnoresGatepassLine) {
  ScopedEnv set("GATEPASS_LINE", "stdio");
  DoorStartup("gp.cfg LOCAL");
  EXPECT_EQ(State().LocalMode, 1);
  EXPECT_EQ(State().RemoteByLineSetting, 0);
  EXPECT_EQ(line.open_count(), 0);
}

TEST_F(CallerLineStartup, Door32HandleIsHandedToTheSystemLine) {
  ScopedEnv unset("GATEPASS_LINE", nullptr);
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  // Any case in the configuration: start-up upper-cases the path, and the
  // file on disk is found whatever its case.
  Board("node1\\door32.sys", "node1/door32.sys",
        "2\r\n" + std::to_string(sv[0]) +
            "\r\n57600\r\nBBS\r\n3\r\nAnn Lee\r\nAL\r\n40\r\n25\r\n"
            "1\r\n2\r\n");
  DoorStartup("gp.cfg");
  EXPECT_EQ(State().DropFileKind, dropfile::kKindDoor32Sys);
  EXPECT_EQ(line::CallerLineSetting(), "fd:" + std::to_string(sv[0]));
  EXPECT_EQ(State().LocalMode, 0);
  EXPECT_EQ(State().ConnectSpeed, "57600");
  EXPECT_EQ(line.open_count(), 1);
  EXPECT_NE(line.last_port(), 0);
  services::DisarmCarrierNotice();
  close(sv[0]);
  close(sv[1]);
}

TEST_F(CallerLineStartup, AHandleThatIsNoLineEndsWithDeviceUnavailable) {
  ScopedEnv unset("GATEPASS_LINE", nullptr);
  const int file_fd = ::open((dir.path() / "not-a-line").c_str(), O_CREAT | O_RDWR, 0600);
  ASSERT_GE(file_fd, 0);
  // High enough that nothing the test opens meanwhile takes its number.
  const int closed_fd = 987;
  ASSERT_EQ(::fcntl(closed_fd, F_GETFD), -1);
  struct Case {
    int handle;
    const char* says;
  } cases[] = {
      {file_fd, "is a regular file, not a socket or a terminal"},
      {closed_fd, "is not open"},
  };
  for (const Case& c : cases) {
    Fresh();
    std::filesystem::remove(dir.path() / "LINTEL.ERR");
    const std::string door32 = "2\r\n" + std::to_string(c.handle) + "\r\n38400\r\n";
    Board("DOOR32.SYS", "DOOR32.SYS", door32);
    ::testing::internal::CaptureStderr();
    testing::ExpectProgramEnd([] { DoorStartup("gp.cfg"); });
    const std::string said = ::testing::internal::GetCapturedStderr();
    const std::string handle = "descriptor " + std::to_string(c.handle);
    EXPECT_NE(said.find("gatepass: DOOR32.SYS comm type 2 (telnet) hands over " + handle),
              std::string::npos)
        << said;
    EXPECT_NE(said.find(handle + " " + c.says), std::string::npos) << said;
    EXPECT_EQ(dir.Read("LINTEL.ERR").rfind("Lintel: ERROR #  68  in Line 109 ", 0), 0u)
        << dir.Read("LINTEL.ERR");
    EXPECT_EQ(line.open_count(), 0);
    EXPECT_FALSE(services::CarrierNoticeArmed());
    EXPECT_EQ(line::CallerLineSetting(), "");
    EXPECT_EQ(dir.Read("DOOR32.SYS"), door32);
  }
  ::close(file_fd);
}

}  // namespace
}  // namespace gatepass::lintel
