#include "src/platform/open_file_offset.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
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

// Between the counts of its mapping's pages, a mapping sender's figure moves
// with what it writes: the second answer comes from its writes alone. The
// sender has many mappings before the file's, as a big program has, so that
// its maps and smaps take many reads.
TEST_F(OpenFileOffsetTest, AMappingSendersFigureFollowsItsWrites) {
  int go[2], ready[2];
  ASSERT_EQ(pipe(go), 0);
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  if (child == 0) {
    const int fd = open("BOARD.ZIP", O_RDONLY);
    const char* map =
        static_cast<const char*>(mmap(nullptr, 1 << 20, PROT_READ, MAP_SHARED, fd, 0));
    close(fd);
    // Mapped after the file, at lower addresses: listed before it.
    for (int i = 0; i < 1000; ++i) {
      mmap(nullptr, 4096, i % 2 == 0 ? PROT_READ : PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    }
    const int out = open("/dev/null", O_WRONLY);
    size_t sent = 0;
    for (const size_t upto : {size_t{100000}, size_t{400000}}) {
      char byte;
      if (read(go[0], &byte, 1) != 1) _exit(1);
      for (size_t at = sent; at < upto; at += 4096) {
        [[maybe_unused]] volatile char touched = map[at];
      }
      [[maybe_unused]] ssize_t ignored = write(out, map + sent, upto - sent);
      sent = upto;
      ignored = write(ready[1], "r", 1);
    }
    pause();
    _exit(0);
  }
  ProcOpenFileOffsets offsets;
  char byte;
  ASSERT_EQ(write(go[1], "g", 1), 1);
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  const int64_t first = offsets.OffsetIn(child, board_);
  ASSERT_EQ(write(go[1], "g", 1), 1);
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  const int64_t second = offsets.OffsetIn(child, board_);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  EXPECT_GE(first, 100000);
  EXPECT_LE(first, 100000 + 64);
  EXPECT_GE(second, 400000);
  EXPECT_LE(second, 400000 + 64);
}

// A driver with two hundred idle descendants beside its sender: each answer
// looks at a few of them only, so its cost does not grow with them (nor with
// the machine's other processes), and the sender is found all the same.
TEST_F(OpenFileOffsetTest, ManyDescendantsCostLittleEachSecond) {
  Shell tree(
      "i=0; while [ $i -lt 200 ]; do sleep 30 & i=$((i+1)); done;"
      " sh -c 'sh -c \"exec 3<BOARD.ZIP; dd of=/dev/null bs=1000 count=9 <&3 2>/dev/null;"
      " exec sleep 30\" & wait' & wait");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ProcOpenFileOffsets offsets;
  const auto cpu_ms = [] {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
  };
  int calls = 0;
  int64_t reached = -1;
  const double before = cpu_ms();
  while (reached < 0 && calls < 40) {
    reached = offsets.OffsetIn(tree.pid(), board_);
    ++calls;
  }
  const double per_call = (cpu_ms() - before) / calls;
  EXPECT_EQ(reached, 9000);
  EXPECT_LE(calls, 200 / ProcOpenFileOffsets::kLookPerCall + 4);
  EXPECT_LT(per_call, 5.0) << calls << " calls";
  std::printf("found after %d calls, %.2f ms of CPU each\n", calls, per_call);
}

}  // namespace
}  // namespace gatepass::platform
