#include "src/platform/files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "src/platform/local_console.h"
#include "tests/support/fakes.h"

namespace gatepass::platform {
namespace {

namespace fs = std::filesystem;
using testing::ScopedTempDir;

// Sets or clears an environment variable for the lifetime of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old, had_ = true;
    value ? setenv(name, value, 1) : unsetenv(name);
  }
  ~ScopedEnv() { had_ ? setenv(name_, old_.c_str(), 1) : unsetenv(name_); }

 private:
  const char* name_;
  std::string old_;
  bool had_ = false;
};

std::vector<std::string> Entries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ResolvePath, MatchesDosNamesAgainstTheFilesOnDisk) {
  ScopedTempDir dir;
  dir.Write("Sub/Data.TXT", "d");
  dir.Write("UPPER.DAT", "u");
  dir.Write("dup.txt", "lower");
  dir.Write("DUP.TXT", "upper");
  ScopedEnv no_drive("GATEPASS_DRIVE_D", nullptr);
  struct Case {
    const char* dos;
    const char* linux;
  } cases[] = {
      {"sub\\data.txt", "Sub/Data.TXT"},
      {"SUB/DATA.TXT", "Sub/Data.TXT"},
      {".\\Sub\\\\data.TXT", "./Sub/Data.TXT"},
      {"upper.dat", "UPPER.DAT"},
      {"dup.txt", "dup.txt"},        // the exact name wins over a variant
      {"Dup.Txt", "DUP.TXT"},        // several variants: the first in sorted order
      {"D:UPPER.dat", "UPPER.DAT"},  // an unmapped drive is dropped
      {"nodir\\File.txt", "nodir/File.txt"},
      {"sub\\Missing\\X.DAT", "Sub/Missing/X.DAT"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ResolvePath(c.dos), c.linux) << c.dos;
  EXPECT_EQ(ResolvePath(dir.path().string() + "\\SUB\\data.txt"),
            (dir.path() / "Sub/Data.TXT").string());
}

TEST(ResolvePath, MapsDriveLettersThroughTheEnvironment) {
  ScopedTempDir dir;
  dir.Write("Bbs/Node1/DOOR.SYS", "x");
  ScopedEnv drive("GATEPASS_DRIVE_C", dir.path().c_str());
  EXPECT_EQ(ResolvePath("C:\\BBS\\NODE1\\door.sys"), (dir.path() / "Bbs/Node1/DOOR.SYS").string());
  EXPECT_EQ(ResolvePath("c:\\bbs\\node1\\DOOR.SYS"), (dir.path() / "Bbs/Node1/DOOR.SYS").string());
  EXPECT_EQ(FileExists("c:\\bbs\\node1\\door.sys"), -1);
}

TEST(ResolvePath, ACreatedFileReusesAnExistingCaseVariant) {
  ScopedTempDir dir;
  dir.Write("Logs/NODE1.LOG", "one\r\n");
  ASSERT_TRUE(AppendToFile("logs\\node1.log", "two\r\n").ok());
  ASSERT_TRUE(WriteFileAtomic("LOGS\\node1.log", "whole\r\n").ok());
  EXPECT_EQ(dir.Read("Logs/NODE1.LOG"), "whole\r\n");
  ASSERT_TRUE(CopyFile("Logs/NODE1.LOG", "logs/Node1.Log").ok());  // onto itself, by variant
  EXPECT_EQ(Entries(dir.path() / "Logs"), std::vector<std::string>{"NODE1.LOG"});

  // A new file gets the name as written; later writes in any case find it.
  ASSERT_TRUE(AppendToFile("logs\\New.Log", "a").ok());
  ASSERT_TRUE(AppendToFile("LOGS\\NEW.LOG", "b").ok());
  EXPECT_EQ(Entries(dir.path() / "Logs"), (std::vector<std::string>{"NODE1.LOG", "New.Log"}));
  EXPECT_EQ(dir.Read("Logs/New.Log"), "ab");
}

TEST(FileExists, TestsTheWholePathAndOnlyFiles) {
  ScopedTempDir dir;
  // Longer than the 79 characters DOS looked at: the whole name counts.
  std::string long_dir(60, 'd');
  std::string long_name(60, 'f');
  dir.Write(long_dir + "/" + long_name, "x");
  EXPECT_EQ(FileExists(long_dir + "\\" + long_name), -1);
  EXPECT_EQ(FileExists(long_dir + "\\" + long_name + "x"), 0);
  EXPECT_EQ(FileExists(""), 0);
  EXPECT_EQ(FileExists("missing.txt"), 0);
  EXPECT_EQ(FileExists("no\\such\\dir\\file"), 0);
  EXPECT_EQ(FileExists(long_dir), 0);  // a directory is not a file
  EXPECT_EQ(FileExists(std::string(long_dir.size(), 'D') + "\\" + std::string(60, 'F')), -1);
}

TEST(ReadFile, MissingFilesAreNotFoundAndMissingDirectoriesPathNotFound) {
  ScopedTempDir dir;
  EXPECT_EQ(ReadFile("nothere.dat").error, kErrFileNotFound);
  EXPECT_EQ(ReadFile("no\\dir\\nothere.dat").error, kErrPathNotFound);
  EXPECT_EQ(ReadLines("nothere.dat").error, kErrFileNotFound);
  EXPECT_EQ(FileLength("nothere.dat").error, kErrFileNotFound);
  EXPECT_EQ(ReadAt("nothere.dat", 0, 1).error, kErrFileNotFound);
  EXPECT_EQ(RemoveFile("nothere.dat").error, kErrFileNotFound);
  EXPECT_EQ(CopyFile("nothere.dat", "copy.dat").error, kErrFileNotFound);
  EXPECT_FALSE(fs::exists(dir.path() / "copy.dat"));
  EXPECT_EQ(WriteFileAtomic("no\\dir\\new.dat", "x").error, kErrPathNotFound);
  fs::create_directory(dir.path() / "Folder");
  EXPECT_EQ(ReadFile("folder").error, kErrPathFileAccess);
  EXPECT_EQ(WriteAt("folder", 0, "x").error, kErrPathFileAccess);
}

TEST(SplitLines, TakesCrLfAndLfEndsAndALastLineWithoutEnd) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},
      {"one\r\ntwo\r\n", {"one", "two"}},
      {"one\ntwo", {"one", "two"}},
      {"one\r\n\r\nthree", {"one", "", "three"}},
      {"\r\n", {""}},
      {"last\r", {"last"}},
      {"a\rb\r\n", {"a\rb"}},
      {std::string("nul\0inside\n", 11), {std::string("nul\0inside", 10)}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitLines(c.text), c.lines) << c.text;
}

TEST(ReadLines, KeepsLinesOfAnyLength) {
  ScopedTempDir dir;
  std::string huge(200000, 'x');
  dir.Write("big.txt", "first\r\n" + huge + "\r\nlast");
  Result<std::vector<std::string>> lines = ReadLines("BIG.TXT");
  ASSERT_TRUE(lines.ok());
  ASSERT_EQ(lines.value.size(), 3u);
  EXPECT_EQ(lines.value[1], huge);
  EXPECT_EQ(lines.value[2], "last");
}

TEST(ReadLines, ADosTextFileEndsAtItsFirstCtrlZ) {
  ScopedTempDir dir;
  dir.Write("gtuser.bbs", "JOHN DOE 11:30\x1a");
  dir.Write("screen.ans", "one\r\ntwo\r\n\x1aSAUCE00 record");
  EXPECT_EQ(ReadLines("gtuser.bbs").value, std::vector<std::string>{"JOHN DOE 11:30"});
  EXPECT_EQ(ReadLines("screen.ans").value, (std::vector<std::string>{"one", "two"}));
}

TEST(ReadFile, AFifoOrDeviceIsNoFileAndNeverHoldsTheDoorUp) {
  ScopedTempDir dir;
  ASSERT_EQ(mkfifo((dir.path() / "DOOR.SYS").c_str(), 0600), 0);
  EXPECT_EQ(FileExists("door.sys"), 0);
  EXPECT_EQ(ReadFile("door.sys").error, kErrPathFileAccess);  // returns at once, no writer needed
  EXPECT_EQ(FileExists("/dev/zero"), 0);
  EXPECT_EQ(ReadLines("/dev/zero").error, kErrPathFileAccess);
}

TEST(ReadAt, ReadsExactlyTheRecordOrFailsPastTheEnd) {
  ScopedTempDir dir;
  dir.Write("USERS", "0123456789");
  EXPECT_EQ(ReadAt("users", 3, 4).value, "3456");
  EXPECT_EQ(ReadAt("users", 6, 4).value, "6789");
  EXPECT_EQ(ReadAt("users", 7, 4).error, kErrInputPastEnd);
  EXPECT_EQ(ReadAt("users", 20, 1).error, kErrInputPastEnd);
  EXPECT_EQ(ReadAt("users", -1, 1).error, kErrBadRecordNumber);
  EXPECT_EQ(FileLength("Users").value, 10);
}

TEST(WriteAt, ChangesOnlyTheRecordsBytes) {
  ScopedTempDir dir;
  dir.Write("USERS", "0123456789");
  ASSERT_TRUE(WriteAt("users", 3, "ab").ok());
  EXPECT_EQ(dir.Read("USERS"), "012ab56789");
  ASSERT_TRUE(WriteAt("users", 8, "XYZ").ok());
  EXPECT_EQ(dir.Read("USERS"), "012ab567XYZ");
  EXPECT_EQ(WriteAt("missing", 0, "x").error, kErrFileNotFound);
  EXPECT_FALSE(fs::exists(dir.path() / "missing"));
}

TEST(AppendToFile, AppendsAndCreates) {
  ScopedTempDir dir;
  ASSERT_TRUE(AppendToFile("caller.log", "line 1\r\n").ok());
  ASSERT_TRUE(AppendToFile("caller.log", "line 2\r\n").ok());
  EXPECT_EQ(dir.Read("caller.log"), "line 1\r\nline 2\r\n");
}

TEST(WriteFileAtomic, ReplacesTheFileAndKeepsItsMode) {
  ScopedTempDir dir;
  dir.Write("DOOR.SYS", "old contents that are longer");
  ASSERT_EQ(chmod((dir.path() / "DOOR.SYS").c_str(), 0640), 0);
  ASSERT_TRUE(WriteFileAtomic("door.sys", "new").ok());
  EXPECT_EQ(dir.Read("DOOR.SYS"), "new");
  EXPECT_EQ(fs::status(dir.path() / "DOOR.SYS").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"DOOR.SYS"});  // no temporary left
}

TEST(WriteFileAtomic, AFailureLeavesTheOldFileAndNoTemporary) {
  ScopedTempDir dir;
  // A directory where the file should be.
  fs::create_directories(dir.path() / "DOOR.SYS" / "inside");
  EXPECT_FALSE(WriteFileAtomic("DOOR.SYS", "new").ok());
  EXPECT_TRUE(fs::is_directory(dir.path() / "DOOR.SYS" / "inside"));
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"DOOR.SYS"});

  // A write that fails half-way (here a file-size limit, which binds root too).
  dir.Write("USERS.SYS", "old record");
  rlimit old_limit{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  rlimit small = old_limit;
  small.rlim_cur = 4096;
  sighandler_t old_handler = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  Status big = WriteFileAtomic("users.sys", std::string(10000, 'n'));
  setrlimit(RLIMIT_FSIZE, &old_limit);
  signal(SIGXFSZ, old_handler);
  EXPECT_FALSE(big.ok());
  EXPECT_EQ(dir.Read("USERS.SYS"), "old record");
  EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"DOOR.SYS", "USERS.SYS"}));
}

TEST(WriteFileAtomic, AReadOnlyDirectoryLeavesTheOldFile) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes into a read-only directory";
  ScopedTempDir dir;
  dir.Write("ro/CHAIN.TXT", "old");
  ASSERT_EQ(chmod((dir.path() / "ro").c_str(), 0555), 0);
  Status status = WriteFileAtomic("RO\\chain.txt", "new");
  chmod((dir.path() / "ro").c_str(), 0755);
  EXPECT_EQ(status.error, kErrPermissionDenied);
  EXPECT_EQ(dir.Read("ro/CHAIN.TXT"), "old");
  EXPECT_EQ(Entries(dir.path() / "ro"), std::vector<std::string>{"CHAIN.TXT"});
}

TEST(RemoveAndCopy, WorkThroughTheResolver) {
  ScopedTempDir dir;
  dir.Write("GPASS.DEF", "default log");
  ASSERT_TRUE(CopyFile("gpass.def", "dszlog.log").ok());
  EXPECT_EQ(dir.Read("dszlog.log"), "default log");
  ASSERT_TRUE(RemoveFile("DSZLOG.LOG").ok());
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"GPASS.DEF"});
}

}  // namespace
}  // namespace gatepass::platform
