// The dsz adapter sending real files with lrzsz to a real receiver over a
// socket pair, and what it writes to the transfer log.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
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

// The caller's telnet client between the line and rz, as a terminal program
// with its own ZMODEM receiver works: what comes from the door is decoded
// (IAC IAC is 0xFF, commands are dropped, outside binary mode CR NUL is CR),
// what rz answers is encoded (0xFF doubled, outside binary mode CR NUL), and
// a command is slipped in now and then, the way clients send them.
class TelnetClient {
 public:
  TelnetClient(int line, int rz, bool binary) : line_(line), rz_(rz), binary_(binary) {
    fcntl(line_, F_SETFL, O_NONBLOCK);
    fcntl(rz_, F_SETFL, O_NONBLOCK);
  }

  // Relays until both sides have closed, or until `hang_up` is set: then the
  // line is closed as a caller who drops the call.
  void Run(const std::atomic<bool>& hang_up) {
    bool line_open = true, rz_open = true;
    while ((line_open || !to_rz_.empty()) && (rz_open || !to_line_.empty())) {
      if (hang_up) {
        close(line_);
        return;
      }
      pollfd polled[2] = {
          {line_, static_cast<short>((line_open ? POLLIN : 0) | (to_line_.empty() ? 0 : POLLOUT)),
           0},
          {rz_, static_cast<short>((rz_open ? POLLIN : 0) | (to_rz_.empty() ? 0 : POLLOUT)), 0},
      };
      poll(polled, 2, 50);
      char buffer[8192];
      if (line_open && (polled[0].revents & (POLLIN | POLLHUP))) {
        ssize_t n = read(line_, buffer, sizeof buffer);
        if (n > 0) Decode(std::string_view(buffer, static_cast<size_t>(n)));
        if (n == 0 || (n < 0 && errno != EAGAIN)) line_open = false;
      }
      if (rz_open && (polled[1].revents & (POLLIN | POLLHUP))) {
        ssize_t n = read(rz_, buffer, sizeof buffer);
        if (n > 0) Encode(std::string_view(buffer, static_cast<size_t>(n)));
        if (n == 0 || (n < 0 && errno != EAGAIN)) rz_open = false;
      }
      Flush(line_, to_line_);
      Flush(rz_, to_rz_);
      if (!rz_open && !line_open) break;
    }
    close(line_);
  }

 private:
  void Decode(std::string_view bytes) {
    for (char c : bytes) {
      const auto b = static_cast<unsigned char>(c);
      switch (state_) {
        case State::kData:
          if (b == 0xFF) {
            state_ = State::kIac;
          } else if (!(after_cr_ && b == 0 && !binary_)) {
            to_rz_.push_back(c);
          }
          after_cr_ = c == '\r';
          break;
        case State::kIac:
          after_cr_ = false;
          if (b == 0xFF) {
            to_rz_.push_back(c);
            state_ = State::kData;
          } else {
            state_ = b >= 251 ? State::kOption : b == 250 ? State::kSub : State::kData;
          }
          break;
        case State::kOption:
          state_ = State::kData;
          break;
        case State::kSub:
          if (b == 0xFF) state_ = State::kSubIac;
          break;
        case State::kSubIac:
          state_ = b == 240 ? State::kData : State::kSub;
          break;
      }
    }
  }
  void Encode(std::string_view bytes) {
    for (char c : bytes) {
      if (++sent_ % 500 == 0) to_line_ += (sent_ / 500) % 2 ? "\xFF\xF1" : "\xFF\xFD\x18";
      to_line_.push_back(c);
      if (c == '\xFF') to_line_.push_back(c);
      if (c == '\r' && !binary_) to_line_.push_back('\0');
    }
  }
  static void Flush(int fd, std::string& pending) {
    while (!pending.empty()) {
      ssize_t n = write(fd, pending.data(), pending.size());
      if (n <= 0) return;
      pending.erase(0, static_cast<size_t>(n));
    }
  }

  enum class State { kData, kIac, kOption, kSub, kSubIac };
  int line_, rz_;
  bool binary_;
  State state_ = State::kData;
  bool after_cr_ = false;
  size_t sent_ = 0;
  std::string to_rz_, to_line_;
};

// A line that drops every NUL that follows a CR, both ways, as some boards'
// streams do.
class CrNulDroppingLine {
 public:
  CrNulDroppingLine(int door, int caller) : ends_{door, caller} {
    for (int fd : ends_) fcntl(fd, F_SETFL, O_NONBLOCK);
  }

  // Carries bytes until either side has closed and what it sent is through.
  void Run() {
    bool open[2] = {true, true};
    while (open[0] && open[1]) {
      pollfd polled[2];
      for (int i = 0; i < 2; ++i) {
        polled[i] = {ends_[i], static_cast<short>(POLLIN | (pending_[i].empty() ? 0 : POLLOUT)), 0};
      }
      poll(polled, 2, 50);
      for (int from = 0; from < 2; ++from) {
        if (!(polled[from].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        char buffer[8192];
        const ssize_t n = read(ends_[from], buffer, sizeof buffer);
        if (n == 0 || (n < 0 && errno != EAGAIN)) open[from] = false;
        for (ssize_t i = 0; i < n; ++i) {
          if (!(after_cr_[from] && buffer[i] == '\0')) pending_[1 - from].push_back(buffer[i]);
          after_cr_[from] = buffer[i] == '\r';
        }
      }
      for (int to = 0; to < 2; ++to) {
        const ssize_t n = send(ends_[to], pending_[to].data(), pending_[to].size(), MSG_NOSIGNAL);
        if (n > 0) pending_[to].erase(0, static_cast<size_t>(n));
      }
    }
    for (int to = 0; to < 2; ++to) {
      fcntl(ends_[to], F_SETFL, 0);
      (void)!send(ends_[to], pending_[to].data(), pending_[to].size(), MSG_NOSIGNAL);
    }
  }

 private:
  int ends_[2];
  std::string pending_[2];  // what goes to each end
  bool after_cr_[2] = {false, false};
};

class DszAdapterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("GATEPASS_DSZ_ESCAPE");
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

// On a pseudo-terminal sz's closing flush can drop its "OO"; the adapter says
// it again, so rz ends at once rather than after ten seconds, and the line is
// the door's again right after, with nothing of the receiver's left on it.
TEST_F(DszAdapterTest, OnAPseudoTerminalTheLineComesBackPromptlyAfterTheReceiverEnds) {
  const std::string data = RandomBytes(1 << 20);
  WriteAll(root / "door" / "files" / "board.zip", data);
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios raw;
  ASSERT_EQ(tcgetattr(slave, &raw), 0);
  cfmakeraw(&raw);
  ASSERT_EQ(tcsetattr(slave, TCSANOW, &raw), 0);
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  pid_t receiver = Start({"rz"}, root / "caller", master, slave);
  pid_t adapter = Start({kAdapter, "portx", "2F8,3", "ha", "bo", "sz", "C:\\FILES\\BOARD.ZIP"},
                        root / "door", slave, master, DoorEnv());
  // Both are waited for as they end, not polled, so that the gap between
  // them is measured to the millisecond.
  struct Ended {
    int status = -1;
    Clock::time_point at;
  };
  auto wait_blocking = [](pid_t pid, Ended& ended) {
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) ended.status = WEXITSTATUS(status);
    ended.at = Clock::now();
  };
  Ended rz, dsz;
  std::thread rz_wait(wait_blocking, receiver, std::ref(rz));
  std::thread dsz_wait(wait_blocking, adapter, std::ref(dsz));
  rz_wait.join();
  dsz_wait.join();

  EXPECT_EQ(rz.status, 0);
  EXPECT_EQ(dsz.status, 0);
  EXPECT_LT(rz.at - start, std::chrono::seconds(5)) << "rz waited for the closing OO";
  const auto hand_back = std::chrono::duration_cast<std::chrono::milliseconds>(dsz.at - rz.at);
  EXPECT_LT(hand_back.count(), 100);
  EXPECT_EQ(ReadAll(root / "caller" / "board.zip"), data);
  EXPECT_EQ(LogText().substr(0, 2), "z ");
  pollfd polled{slave, POLLIN, 0};
  EXPECT_EQ(poll(&polled, 1, 0), 0) << "the receiver's bytes were left for the door";
  close(master);
  close(slave);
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

TEST_F(DszAdapterTest, OnATelnetLineAFileFullOfFFArrivesWhole) {
  std::string data(200000, '\xFF');
  data += RandomBytes(200000);
  WriteAll(root / "door" / "files" / "board.zip", data);
  for (const char* binary : {"both", "none"}) {
    fs::remove(root / "caller" / "board.zip");
    fs::remove(root / "door" / "dszlog.log");
    int rz_pair[2], line_pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, rz_pair), 0);
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, line_pair), 0);
    pid_t receiver = Start({"rz"}, root / "caller", rz_pair[0], rz_pair[1]);
    auto env = DoorEnv();
    env.push_back({"GATEPASS_TELNET", "1"});
    env.push_back({"GATEPASS_TELNET_BINARY", binary});
    pid_t adapter = Start({kAdapter, "portx", "2F8,3", "ha", "bo", "sz", "C:\\FILES\\BOARD.ZIP"},
                          root / "door", line_pair[1], line_pair[0], env);
    close(rz_pair[0]);
    close(line_pair[1]);
    std::atomic<bool> never = false;
    TelnetClient client(line_pair[0], rz_pair[1], std::string(binary) == "both");
    std::thread relaying([&] { client.Run(never); });
    EXPECT_EQ(WaitFor(adapter), 0) << binary;
    EXPECT_EQ(WaitFor(receiver), 0) << binary;
    relaying.join();
    close(rz_pair[1]);

    EXPECT_TRUE(ReadAll(root / "caller" / "board.zip") == data) << binary;
    const std::string log = LogText();
    EXPECT_EQ(log.substr(0, 2), "z ") << binary << ": " << log;
    EXPECT_NE(log.find(" 400000 "), std::string::npos) << log;
  }
}

TEST_F(DszAdapterTest, OnATelnetLineAHangUpEndsTheTransferWithinTwoSeconds) {
  WriteAll(root / "door" / "files" / "big.zip", RandomBytes(16 * 1024 * 1024));
  int rz_pair[2], line_pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, rz_pair), 0);
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, line_pair), 0);
  pid_t receiver = Start({"rz"}, root / "caller", rz_pair[0], rz_pair[1]);
  auto env = DoorEnv();
  env.push_back({"GATEPASS_TELNET", "1"});
  pid_t adapter = Start({kAdapter, "portx", "2F8,3", "ha", "bo", "sz", "C:\\FILES\\BIG.ZIP"},
                        root / "door", line_pair[1], line_pair[0], env);
  close(rz_pair[0]);
  close(line_pair[1]);
  std::atomic<bool> hang_up = false;
  TelnetClient client(line_pair[0], rz_pair[1], true);
  std::thread relaying([&] { client.Run(hang_up); });

  const fs::path partial = root / "caller" / "big.zip";
  for (int i = 0; i < 20000; ++i) {
    std::error_code ec;
    if (fs::exists(partial, ec) && fs::file_size(partial, ec) > 64 * 1024) break;
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  const auto hung_up = std::chrono::steady_clock::now();
  hang_up = true;
  relaying.join();
  const int status = WaitFor(adapter);
  const auto took = std::chrono::steady_clock::now() - hung_up;
  kill(receiver, SIGKILL);
  WaitFor(receiver);
  close(rz_pair[1]);

  EXPECT_NE(status, 0);
  EXPECT_LT(took, std::chrono::seconds(2));
  const std::string log = LogText();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log[0], 'L') << log;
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

// A sysop asking dsz about itself gets the answer on standard output and exit
// status 0; nothing is sent and no log line written.
TEST_F(DszAdapterTest, AskedAboutItselfItAnswersAndSendsNothing) {
  const std::pair<const char*, const char*> cases[] = {
      {"--help", "usage: dsz portx ADDR,IRQ ha bo sz|sb|sx"},
      {"--version", "dsz (Gatepass "},
  };
  for (const auto& [option, said] : cases) {
    fs::remove(root / "door" / "dszlog.log");
    const std::string command =
        "cd '" + (root / "door").string() + "' && '" + kAdapter + "' " + option + " </dev/null";
    FILE* out = popen(command.c_str(), "r");
    ASSERT_NE(out, nullptr);
    std::string text;
    char buffer[512];
    while (size_t n = fread(buffer, 1, sizeof buffer, out)) text.append(buffer, n);
    const int status = pclose(out);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << option << " " << status;
    EXPECT_NE(text.find(said), std::string::npos) << text;
    EXPECT_FALSE(fs::exists(root / "door" / "dszlog.log")) << option;
  }
}

// GATEPASS_DSZ_ESCAPE=1 gives the ZMODEM sender -e and nothing else; 0 or
// unset runs every sender as before. Fake senders on PATH record their
// command lines.
TEST_F(DszAdapterTest, TheEscapeSettingGivesTheZmodemSenderMinusE) {
  WriteAll(root / "door" / "files" / "board.zip", "data");
  const fs::path bin = root / "fake-bin";
  fs::create_directories(bin);
  for (const char* name : {"sz", "sb", "sx"}) {
    WriteAll(bin / name, "#!/bin/sh\n{ echo \"${0##*/}\"; for a; do echo \"$a\"; done; } > args\n");
    fs::permissions(bin / name, fs::perms::owner_all);
  }
  const std::string file = (root / "door" / "files" / "board.zip").string();
  struct Case {
    const char* sender;
    const char* option;  // after the protocol, or nullptr
    const char* escape;  // nullptr: unset
    std::string args;    // what the sender was given; empty: it never ran
    char code;
  };
  const Case cases[] = {
      {"sz", nullptr, nullptr, "sz\n--\n" + file + "\n", 'z'},
      {"sz", nullptr, "0", "sz\n--\n" + file + "\n", 'z'},
      {"sz", nullptr, "1", "sz\n-e\n--\n" + file + "\n", 'z'},
      {"sz", "-m", "1", "sz\n-e\n--\n" + file + "\n", 'z'},
      {"sb", "-k", "1", "sb\n-k\n--\n" + file + "\n", 'b'},
      {"sx", "-k", "1", "sx\n-k\n--\n" + file + "\n", 'S'},
      {"sx", nullptr, "0", "sx\n--\n" + file + "\n", 's'},
      {"sz", nullptr, "yes", "", 'E'},
  };
  for (const Case& c : cases) {
    const std::string what = std::string(c.sender) + " " + (c.escape ? c.escape : "unset");
    fs::remove(root / "door" / "args");
    fs::remove(root / "door" / "dszlog.log");
    auto env = DoorEnv();
    env.push_back({"PATH", bin.string() + ":/usr/bin:/bin"});
    if (c.escape) env.push_back({"GATEPASS_DSZ_ESCAPE", c.escape});
    std::vector<std::string> args = {kAdapter, "portx", "2F8,3", "ha", "bo", c.sender};
    if (c.option) args.push_back(c.option);
    args.push_back("C:\\FILES\\BOARD.ZIP");
    int null_fd = open("/dev/null", O_RDWR);
    pid_t adapter = Start(args, root / "door", null_fd, -1, env);
    close(null_fd);
    EXPECT_EQ(WaitFor(adapter), c.code == 'E' ? 1 : 0) << what;
    EXPECT_EQ(ReadAll(root / "door" / "args"), c.args) << what;
    const std::string log = LogText();
    ASSERT_FALSE(log.empty()) << what;
    EXPECT_EQ(log[0], c.code) << what << ": " << log;
  }
}

// A board's stream that drops the NUL after every CR corrupts a ZMODEM send
// of a file full of CR NUL; with GATEPASS_DSZ_ESCAPE=1 no NUL goes out raw
// either way, and the file arrives whole.
TEST_F(DszAdapterTest, WithTheEscapeSettingAFileCrossesALineThatDropsTheNulAfterCr) {
  std::string data;
  for (int i = 0; i < 4000; ++i) data += std::string("line\r\n\r\0text\0\r\0", 16);
  data += RandomBytes(100000);
  WriteAll(root / "door" / "files" / "board.zip", data);
  for (const bool escape : {true, false}) {
    fs::remove(root / "caller" / "board.zip");
    fs::remove(root / "door" / "dszlog.log");
    int rz_pair[2], line_pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, rz_pair), 0);
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, line_pair), 0);
    pid_t receiver = Start({"rz"}, root / "caller", rz_pair[0], rz_pair[1]);
    auto env = DoorEnv();
    if (escape) env.push_back({"GATEPASS_DSZ_ESCAPE", "1"});
    pid_t adapter = Start({kAdapter, "portx", "2F8,3", "ha", "bo", "sz", "C:\\FILES\\BOARD.ZIP"},
                          root / "door", line_pair[1], line_pair[0], env);
    close(rz_pair[0]);
    close(line_pair[1]);
    CrNulDroppingLine line(line_pair[0], rz_pair[1]);
    std::thread relaying([&] { line.Run(); });
    const int adapter_status = WaitFor(adapter);
    const int receiver_status = WaitFor(receiver);
    relaying.join();
    close(line_pair[0]);
    close(rz_pair[1]);

    const std::string received = ReadAll(root / "caller" / "board.zip");
    const std::string log = LogText();
    ASSERT_FALSE(log.empty()) << escape;
    if (escape) {
      EXPECT_EQ(adapter_status, 0);
      EXPECT_EQ(receiver_status, 0);
      EXPECT_TRUE(received == data) << "received " << received.size() << " of " << data.size();
      EXPECT_EQ(log.substr(0, 2), "z ") << log;
    } else {
      EXPECT_NE(adapter_status, 0);
      EXPECT_FALSE(received == data);
      EXPECT_TRUE(log[0] == 'E' || log[0] == 'L') << log;
    }
  }
}

}  // namespace
}  // namespace gatepass::door
