#include "src/platform/open_file_offset.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/support/fakes.h"

namespace gatepass::platform {
namespace {

// A process started with /bin/sh -c, killed with its group at the end.
class Shell {
 public:
  explicit Shell(const std::string& script) {
    pid_ = fork();
    if (pid_ == 0) {
      setpgid(0, 0);
      execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    setpgid(pid_, pid_);
  }
  ~Shell() {
    kill(-pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_;
};

// Asks until `want` comes or two seconds have passed; returns the last answer.
int64_t OffsetWhenSettled(OpenFileOffsets& offsets, pid_t root, const FileIdentity& file,
                          int64_t want) {
  int64_t got = -1;
  for (int i = 0; i < 200; ++i) {
    got = offsets.OffsetIn(root, file);
    if (got == want) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return got;
}

class OpenFileOffsetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.Write("BOARD.ZIP", std::string(1 << 20, 'x'));
    dir_.Write("OTHER.TXT", std::string(100000, 'y'));
    ASSERT_EQ(link("BOARD.ZIP", "LINKED.ZIP"), 0);
    const Result<FileIdentity> id = IdentifyFile("BOARD.ZIP");
    ASSERT_TRUE(id.ok());
    board_ = id.value;
  }

  testing::ScopedTempDir dir_;
  FileIdentity board_;
};

TEST_F(OpenFileOffsetTest, FindsTheDescendantReadingTheFileUnderAnyName) {
  // Two levels below the root, a reader of the file under another name, at
  // offset 3000; the root itself reads another file to 7000, and a process
  // outside the tree has the file open at 5000: neither is taken.
  Shell outside("exec 3<BOARD.ZIP; dd of=/dev/null bs=1000 count=5 <&3 2>/dev/null; exec sleep 30");
  Shell tree(
      "exec 4<OTHER.TXT; dd of=/dev/null bs=1000 count=7 <&4 2>/dev/null;"
      " sh -c 'exec 3<LINKED.ZIP; dd of=/dev/null bs=1000 count=3 <&3 2>/dev/null;"
      " sleep 30 & exec 3<&-; wait' & wait");
  ProcOpenFileOffsets offsets;
  EXPECT_EQ(OffsetWhenSettled(offsets, tree.pid(), board_, 3000), 3000);
  // Asked again, the reader found is looked at first and still answers.
  EXPECT_EQ(offsets.OffsetIn(tree.pid(), board_), 3000);
  ProcOpenFileOffsets fresh;
  EXPECT_EQ(OffsetWhenSettled(fresh, outside.pid(), board_, 5000), 5000);
}

TEST_F(OpenFileOffsetTest, NoneWhenNoDescendantHasTheFile) {
  Shell tree("exec 4<OTHER.TXT; dd of=/dev/null bs=1000 count=7 <&4 2>/dev/null; sleep 30");
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ProcOpenFileOffsets offsets;
  EXPECT_EQ(offsets.OffsetIn(tree.pid(), board_), -1);
  EXPECT_FALSE(IdentifyFile("MISSING.ZIP").ok());
}

// As lrzsz's sz does: the file mapped whole and its descriptor closed, then
// read from the start through the mapping, `touched` pages of it, and
// `sent` bytes written out; returns what the reader makes of it.
int64_t ReachOfAMappingSender(const FileIdentity& board, int touched, int sent) {
  int ready[2];
  if (pipe(ready) != 0) return -2;
  const pid_t child = fork();
  if (child == 0) {
    const int fd = open("BOARD.ZIP", O_RDONLY);
    void* map = mmap(nullptr, 1 << 20, PROT_READ, MAP_SHARED, fd, 0);
    close(fd);
    for (int page = 0; page < touched; ++page) {
      [[maybe_unused]] volatile char byte = static_cast<const char*>(map)[page * 4096];
    }
    const int out = open("/dev/null", O_WRONLY);
    [[maybe_unused]] ssize_t ignored = write(out, map, static_cast<size_t>(sent));
    ignored = write(ready[1], "r", 1);
    pause();
    _exit(0);
  }
  char byte;
  const bool came = read(ready[0], &byte, 1) == 1;
  ProcOpenFileOffsets offsets;
  const int64_t reached = came ? offsets.OffsetIn(child, board) : -3;
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  close(ready[0]);
  close(ready[1]);
  return reached;
}

TEST_F(OpenFileOffsetTest, AReaderThatMapsTheFileCountsThePagesItTouched) {
  // The kernel maps the pages around the one touched too (64 KB at most).
  const int64_t reached = ReachOfAMappingSender(board_, 3, 3 * 4096);
  EXPECT_GE(reached, 3 * 4096);
  EXPECT_LE(reached, 3 * 4096 + 128 * 1024);
}

// Pages resident beyond what the sender has sent (the page cache may map a
// large folio at the first touch) do not count.
TEST_F(OpenFileOffsetTest, AMappingSenderCountsNoMoreThanItHasWritten) {
  const int64_t reached = ReachOfAMappingSender(board_, 256, 100000);
  EXPECT_GE(reached, 100000);
  EXPECT_LE(reached, 100000 + 64);
}

}  // namespace
}  // namespace gatepass::platform
