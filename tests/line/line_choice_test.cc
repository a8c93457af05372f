// The line setting start-up hands over, and the check that an inherited
// descriptor can be a caller's line.
#include "src/line/line_choice.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "src/line/line.h"

namespace gatepass::line {
namespace {

// Gives real descriptors, settings and port numbers to the checks that decide what a caller's line
// is, and compares the texts they return. The setting handed over by start-up is process-wide,
// like the GATEPASS_LINE variable, so this guard sets or unsets the variable for one scope and
// clears both when it ends; otherwise one test's choice would reach the next. The tests go from
// checks on a bare descriptor, through which of the two settings wins, to a line opened on the
// handed descriptor and a probe that describes the line a setting or port names.
class ScopedGatepassLine {
 public:
  explicit ScopedGatepassLine(const char* value) {
    if (value) {
      setenv("GATEPASS_LINE", value, 1);
    } else {
      unsetenv("GATEPASS_LINE");
    }
  }
  ~ScopedGatepassLine() {
    unsetenv("GATEPASS_LINE");
    SetCallerLineSetting("");
  }
};

// Standard input and output a board redirects (GATEPASS_LINE=stdio) may be a
// terminal, a socket or a pipe; /dev/null, a file or a closed stream carries
// no caller.
TEST(StandardStreamProblem, NamesWhatCannotCarryACaller) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  const int null_fd = open("/dev/null", O_RDWR);
  ASSERT_GE(null_fd, 0);
  char file_name[] = "/tmp/gatepass-stream-XXXXXX";
  const int file_fd = mkstemp(file_name);
  ASSERT_GE(file_fd, 0);
  // The open descriptor keeps the file alive, so its name can go at once and nothing stays in /tmp
  // if a later assertion ends the test.
  unlink(file_name);
  // Closing the copy leaves a number that was valid a moment ago and now names nothing; no
  // descriptor is opened between here and the loop that could take it again.
  const int closed_fd = dup(null_fd);
  close(closed_fd);
  const struct {
    int fd;
    const char* said;  // nullptr: no problem
  } cases[] = {
      {sv[0], nullptr},
      {pipe_fds[0], nullptr},
      {null_fd, "the door's standard input is /dev/null: no caller can be on it"},
      {file_fd, "the door's standard input is a regular file, not a caller's line"},
      {closed_fd, "the door's standard input is not open"},
  };
  for (const auto& c : cases) {
    // The second argument is the stream's name inside the expected sentences. No problem comes
    // back as an empty text, so nullptr is compared as "".
    EXPECT_EQ(StandardStreamProblem(c.fd, "standard input"), c.said ? c.said : "") << c.fd;
  }
  for (int fd : {sv[0], sv[1], pipe_fds[0], pipe_fds[1], null_fd, file_fd}) close(fd);
}

TEST(DescriptorLineProblem, OnlyAnOpenSocketOrTerminalIsALine) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  int master = -1;
  int slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  const int null_fd = open("/dev/null", O_RDWR);
  const int dir_fd = open("/", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(null_fd, 0);
  ASSERT_GE(dir_fd, 0);
  // An arbitrary high number; the assertion below stops the test if the process happens to have it
  // open.
  const int closed_fd = 991;
  ASSERT_EQ(fcntl(closed_fd, F_GETFD), -1);

  struct Case {
    int fd;
    const char* problem;  // after "descriptor N"; "" for a line
  } cases[] = {
      {sv[0], ""},
      {slave, ""},
      {master, ""},
      {pipe_fds[0], " is a pipe, not a socket or a terminal"},
      {fileno(file), " is a regular file, not a socket or a terminal"},
      {null_fd, " is a character device, not a socket or a terminal"},
      {dir_fd, " is a directory, not a socket or a terminal"},
      {closed_fd, " is not open"},
      {-1, " cannot be a descriptor"},
  };
  for (const Case& c : cases) {
    // For -1 the pieces join to "descriptor -1 cannot be a descriptor"; an empty tail means the
    // whole text must be empty, without the "descriptor N" start.
    const std::string want =
        *c.problem == '\0' ? std::string() : "descriptor " + std::to_string(c.fd) + c.problem;
    EXPECT_EQ(DescriptorLineProblem(c.fd), want) << c.fd;
  }
  for (int fd : {sv[0], sv[1], master, slave, pipe_fds[0], pipe_fds[1], null_fd, dir_fd}) {
    close(fd);
  }
  // The stream owns its descriptor, so it is closed here and left out of the loop above; closing
  // it in both places would close the number twice.
  std::fclose(file);
}

TEST(CallerLineSetting, TheHandedSettingWinsOverGatepassLine) {
  {
    ScopedGatepassLine env(nullptr);
    EXPECT_EQ(CallerLineSetting(), "");
    SetCallerLineSetting("fd:9");
    EXPECT_EQ(CallerLineSetting(), "fd:9");
  }
  {
    ScopedGatepassLine env("/dev/ttyS1");
    EXPECT_EQ(CallerLineSetting(), "/dev/ttyS1");
    SetCallerLineSetting("fd:9");
    EXPECT_EQ(CallerLineSetting(), "fd:9");
    SetCallerLineSetting("");
    EXPECT_EQ(CallerLineSetting(), "/dev/ttyS1") << "an empty setting gives the choice back";
  }
}

// The system line opens the descriptor handed over, not what GATEPASS_LINE
// names (here a device that does not exist).
TEST(CallerLineSetting, TheSystemLineOpensTheHandedDescriptor) {
  ScopedGatepassLine env("/dev/no-such-tty");
  // The line object is made before the socket pair exists, so the handed setting must be read at
  // the open, not here.
  std::unique_ptr<Line> line = MakeSystemLine();
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  SetCallerLineSetting("fd:" + std::to_string(sv[0]));
  int16_t irq = 0;
  ASSERT_EQ(line->Open(1, irq, 0, 0, 0, 3, 0), 0);
  line->SendText("handed");
  // Short text is gathered until a flush; without this one the blocking read below could wait for
  // ever.
  line->Flush();
  char buf[16] = {};
  ASSERT_EQ(read(sv[1], buf, sizeof buf), 6);
  EXPECT_STREQ(buf, "handed");
  ASSERT_EQ(write(sv[1], "k", 1), 1);
  // ReadByte does not wait for a key, so the test gives the byte up to about 100 ms to show.
  for (int i = 0; i < 100 && line->CharsWaiting() == 0; ++i) usleep(1000);
  EXPECT_EQ(line->ReadByte(), 'k');
  line->Close();
  close(sv[0]);
  close(sv[1]);
}

TEST(SetupProbes, NamesTheLineASettingOrPortWouldOpen) {
  struct Case {
    std::string setting;
    int16_t port;
    std::string line_has;
    std::string problem_has;  // empty: no problem
  };
  // Port 2 gives /dev/ttyS1 because device numbers start at zero; 0x3F8 is read as a base address,
  // not as a port number, and gives /dev/ttyS0.
  const Case cases[] = {
      {"stdio", 2, "standard input and output", ""},
      {"/dev/null", 2, "/dev/null (GATEPASS_LINE)", ""},
      {"/dev/ttyGATEPASS-none", 2, "/dev/ttyGATEPASS-none", "does not exist"},
      {"fd:x1", 2, "fd:x1", "names no descriptor"},
      {"fd:987", 2, "descriptor 987", "is not open"},
      {"", 2, "/dev/ttyS1 (COM2)", ""},
      {"", 0x3F8, "/dev/ttyS0", ""},
      {"", 99, "port 99 has no device", "none of COM1..COM15"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting + " port " + std::to_string(c.port));
    const LineProbe probe = ProbeCallerLine(c.setting, c.port);
    EXPECT_NE(probe.line.find(c.line_has), std::string::npos) << probe.line;
    if (c.setting.empty() && c.port != 99) {
      continue;  // whether /dev/ttyS0 and ttyS1 exist depends on the machine
    }
    if (c.problem_has.empty()) {
      EXPECT_EQ(probe.problem, "");
    } else {
      EXPECT_NE(probe.problem.find(c.problem_has), std::string::npos) << probe.problem;
    }
  }
}

}  // namespace
}  // namespace gatepass::line
