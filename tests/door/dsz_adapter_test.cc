// The dsz adapter sending real files with lrzsz to a real receiver over a
// socket pair, and what it writes to the transfer log.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace gatepass::door {
namespace {

namespace fs = std::filesystem;

const std::string kAdapter = std::string(GATEPASS_BINARY_DIR) + "/dsz";

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteAll(const fs::path& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

std::string RandomBytes(size_t n) {
  std::mt19937 rng(12345);
  std::string data(n, '\0');
  for (char& c : data) c = static_cast<char>(rng() & 0xFF);
  return data;
}

// Starts `argv` in `dir` with the descriptor as its standard input and output,
// standard error discarded and `env` added to the environment; `other_end` (the
// far side of the socket pair) is closed in the child, so that the end of one
// side is seen by the other.
pid_t Start(const std::vector<std::string>& argv, const fs::path& dir, int fd, int other_end,
            const std::vector<std::pair<std::string, std::string>>& env = {}) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    if (other_end >= 0) close(other_end);
    if (chdir(dir.c_str()) != 0) _exit(126);
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    int null_fd = open("/dev/null", O_WRONLY);
    dup2(fd, 0);
    dup2(fd, 1);
    dup2(null_fd, 2);
    execvp(args[0], args.data());
    _exit(127);
  }
  return pid;
}

// Waits up to 60 seconds; the exit status, or -1 when it had to be killed.
int WaitFor(pid_t pid) {
  for (int i = 0; i < 6000; ++i) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1;
}

class DszAdapterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() /
           ("gatepass-dsz-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root / "door" / "files");
    fs::create_directories(root / "caller");
  }
  void TearDown() override { fs::remove_all(root); }

  std::vector<std::pair<std::string, std::string>> DoorEnv() const {
    return {{"GATEPASS_DRIVE_C", (root / "door").string()}, {"DSZLOG", "dszlog.log"}};
  }

  std::string LogText() const { return ReadAll(root / "door" / "dszlog.log"); }

  fs::path root;
};

TEST_F(DszAdapterTest, SendsTheFileTheReceiverGetsWhole) {
  struct Case {
    const char* sender;
    std::vector<std::string> receiver;
    const char* code;
    bool padded;  // XMODEM fills the last block
  };
  const Case cases[] = {
      {"sz", {"rz"}, "z ", false},
      {"sb", {"rb"}, "b ", false},
      {"sx", {"rx", "BOARD.ZIP"}, "S ", true},
  };
  const std::string data = RandomBytes(150000);
  WriteAll(root / "door" / "files" / "board.zip", data);
  for (const Case& c : cases) {
    fs::remove(root / "caller" / "board.zip");
    fs::remove(root / "caller" / "BOARD.ZIP");
    fs::remove(root / "door" / "dszlog.log");
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    pid_t receiver = Start(c.receiver, root / "caller", sv[0], sv[1]);
    std::vector<std::string> args = {kAdapter, "portx", "2F8,3", "ha", "bo", c.sender};
    if (std::string(c.sender) == "sx") args.push_back("-k");
    args.push_back("C:\\FILES\\BOARD.ZIP");
    pid_t adapter = Start(args, root / "door", sv[1], sv[0], DoorEnv());
    close(sv[0]);
    close(sv[1]);
    EXPECT_EQ(WaitFor(adapter), 0) << c.sender;
    EXPECT_EQ(WaitFor(receiver), 0) << c.sender;

    std::string received = ReadAll(root / "caller" / "board.zip");
    if (received.empty()) received = ReadAll(root / "caller" / "BOARD.ZIP");
    if (c.padded) {
      ASSERT_GE(received.size(), data.size()) << c.sender;
      EXPECT_EQ(received.substr(0, data.size()), data) << c.sender;
      EXPECT_LT(received.size() - data.size(), 1024u);
    } else {
      EXPECT_EQ(received, data) << c.sender;
    }
    const std::string log = LogText();
    EXPECT_EQ(log.substr(0, 2), c.code) << log;
    EXPECT_NE(log.find(" 150000 "), std::string::npos) << log;
    EXPECT_NE(log.find(" C:\\FILES\\BOARD.ZIP -1\r\n"), std::string::npos) << log;
  }
}

TEST_F(DszAdapterTest, ReceiverKilledHalfwayIsAFailureLine) {
  const std::string data = RandomBytes(16 * 1024 * 1024);
  WriteAll(root / "door" / "files" / "big.zip", data);
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  pid_t receiver = Start({"rz"}, root / "caller", sv[0], sv[1]);
  pid_t adapter = Start({kAdapter, "portx", "2F8,3", "ha", "bo", "sz", "C:\\FILES\\BIG.ZIP"},
                        root / "door", sv[1], sv[0], DoorEnv());
  close(sv[0]);
  close(sv[1]);
  // Once the first data has landed, the caller goes away.
  const fs::path partial = root / "caller" / "big.zip";
  for (int i = 0; i < 20000; ++i) {
    std::error_code ec;
    if (fs::exists(partial, ec) && fs::file_size(partial, ec) > 0) break;
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  kill(receiver, SIGKILL);
  WaitFor(receiver);
  EXPECT_NE(WaitFor(adapter), 0);
  std::error_code ec;
  EXPECT_LT(fs::file_size(partial, ec), data.size());

  const std::string log = LogText();
  ASSERT_FALSE(log.empty());
  EXPECT_TRUE(log[0] == 'E' || log[0] == 'L') << log;
  EXPECT_NE(log.find(" C:\\FILES\\BIG.ZIP -1\r\n"), std::string::npos) << log;
}

TEST_F(DszAdapterTest, NothingSentIsNeverASuccess) {
  WriteAll(root / "door" / "files" / "board.zip", "data");
  fs::create_directories(root / "empty-path");
  struct Case {
    const char* file;
    std::vector<std::pair<std::string, std::string>> extra_env;
  };
  const Case cases[] = {
      {"C:\\FILES\\MISSING.ZIP", {}},
      {"C:\\FILES\\BOARD.ZIP", {{"PATH", (root / "empty-path").string()}}},  // no sz
  };
  for (const Case& c : cases) {
    fs::remove(root / "door" / "dszlog.log");
    auto env = DoorEnv();
    env.insert(env.end(), c.extra_env.begin(), c.extra_env.end());
    int null_fd = open("/dev/null", O_RDWR);
    pid_t adapter = Start({kAdapter, "portx", "2F8,3", "ha", "bo", "sz", c.file}, root / "door",
                          null_fd, -1, env);
    close(null_fd);
    EXPECT_NE(WaitFor(adapter), 0) << c.file;
    const std::string log = LogText();
    ASSERT_FALSE(log.empty()) << c.file;
    EXPECT_EQ(log[0], 'E') << log;
  }
}

}  // namespace
}  // namespace gatepass::door
