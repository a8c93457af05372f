#include "src/platform/locked_append.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <sstream>
#include <string>

#include "src/platform/clock.h"
#include "tests/support/fakes.h"

namespace gatepass::platform {
namespace {

// Lines long enough that a write torn by another process would show.
std::string LineOf(int writer, int number) {
  const std::string head = std::to_string(writer) + ":" + std::to_string(number) + ":";
  return head + std::string(3000, static_cast<char>('a' + writer)) + "\n";
}

TEST(LockedAppend, WritersInSeveralProcessesKeepEveryLineWhole) {
  testing::ScopedTempDir dir;
  const std::string path = (dir.path() / "history.jsonl").string();
  constexpr int kWriters = 6;
  constexpr int kLines = 40;
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (int n = 0; n < kLines; ++n) {
        // _exit skips destructors, so a child does not run the cleanup of the parent's `dir`.
        if (!AppendLineLocked(path, LineOf(w, n), 10000).empty()) _exit(1);
      }
      _exit(0);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::istringstream text(dir.Read("history.jsonl"));
  std::set<std::string> seen;
  std::string line;
  while (std::getline(text, line)) {
    const int writer = line[0] - '0';
    ASSERT_TRUE(writer >= 0 && writer < kWriters) << line.substr(0, 20);
    // In "3:17:ddd" the second colon is at 4, so two characters from 2 give "17".
    const std::string number = line.substr(2, line.find(':', 2) - 2);
    EXPECT_EQ(line + "\n", LineOf(writer, std::stoi(number)));
    seen.insert(line.substr(0, line.find(':', 2)));
  }
  EXPECT_EQ(seen.size(), static_cast<size_t>(kWriters * kLines));
}

TEST(LockedAppend, ANewFileIsNotForEveryone) {
  testing::ScopedTempDir dir;
  // The mask belongs to the whole process, so it is put back after the call. A file created with
  // 0666 would show here as 0644.
  const mode_t old_mask = umask(022);
  EXPECT_EQ(AppendLineLocked((dir.path() / "h.jsonl").string(), "x\n", 1000), "");
  umask(old_mask);
  struct stat st {};
  ASSERT_EQ(stat((dir.path() / "h.jsonl").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(AppendLineLocked(dir.path().string(), "x\n", 1000).rfind("cannot be opened", 0), 0u);
}

// What is not a regular file in the history's place is refused at once and
// named, never waited on: a FIFO without a reader, one with a reader that
// never reads, a terminal; a symbolic link is not followed, even to a file.
TEST(LockedAppend, WhatIsNotAFileIsRefusedAtOnce) {
  testing::ScopedTempDir dir;
  const std::string fifo = (dir.path() / "fifo.jsonl").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string target = (dir.path() / "real.jsonl").string();
  const std::string link = (dir.path() / "link.jsonl").string();
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);

  const auto refused = [](const std::string& path) {
    const int64_t before = MonotonicMs();
    const std::string why = AppendLineLocked(path, "x\n", 5000);
    EXPECT_LT(MonotonicMs() - before, 1000) << path;
    return why;
  };
  EXPECT_EQ(refused(fifo), "is not a regular file (a FIFO or a device)");
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(refused(fifo), "is not a regular file (a FIFO or a device)");
  char got[8];
  EXPECT_LT(read(reader, got, sizeof got), 1);  // nothing was written to it
  close(reader);
  EXPECT_EQ(refused("/dev/null"), "is not a regular file (a FIFO or a device)");
  EXPECT_EQ(refused(link), "is a symbolic link, which is not followed");
  EXPECT_FALSE(std::filesystem::exists(target));
}

// A disk that takes only part of the line (here a file-size limit, which
// fails a write past it as a full disk does) leaves the file as it was.
TEST(LockedAppend, AShortWriteLeavesNoHalfLine) {
  testing::ScopedTempDir dir;
  const std::string path = (dir.path() / "h.jsonl").string();
  ASSERT_EQ(AppendLineLocked(path, "first line\n", 1000), "");
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // By default this signal kills the process; ignored, it lets the write fail with an error
    // instead.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit {};
    // "first line\n" takes 11 bytes, so only 9 of the next 41 fit. The limit stays in the child,
    // leaving the parent free to append afterwards.
    limit.rlim_cur = limit.rlim_max = 20;
    setrlimit(RLIMIT_FSIZE, &limit);
    const std::string said = AppendLineLocked(path, std::string(40, 'y') + "\n", 1000);
    _exit(said.rfind("cannot be written", 0) == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(dir.Read("h.jsonl"), "first line\n");
  EXPECT_EQ(AppendLineLocked(path, "next\n", 1000), "");
  EXPECT_EQ(dir.Read("h.jsonl"), "first line\nnext\n");
}

}  // namespace
}  // namespace gatepass::platform
