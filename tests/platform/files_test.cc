#include "src/platform/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>

#include "src/platform/last_failure.h"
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
  for (const Case& c : cases) EXPECT_EQ(ResolvePath(c.dos).value, c.linux) << c.dos;
  EXPECT_EQ(ResolvePath(dir.path().string() + "\\SUB\\data.txt").value,
            (dir.path() / "Sub/Data.TXT").string());
}

TEST(ResolvePath, MapsDriveLettersThroughTheEnvironment) {
  ScopedTempDir dir;
  dir.Write("Bbs/Node1/DOOR.SYS", "x");
  ScopedEnv drive("GATEPASS_DRIVE_C", dir.path().c_str());
  EXPECT_EQ(ResolvePath("C:\\BBS\\NODE1\\door.sys").value,
            (dir.path() / "Bbs/Node1/DOOR.SYS").string());
  EXPECT_EQ(ResolvePath("c:\\bbs\\node1\\DOOR.SYS").value,
            (dir.path() / "Bbs/Node1/DOOR.SYS").string());
  EXPECT_EQ(FileExists("c:\\bbs\\node1\\door.sys").value, -1);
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
  EXPECT_EQ(FileExists(long_dir + "\\" + long_name).value, -1);
  EXPECT_EQ(FileExists(long_dir + "\\" + long_name + "x").value, 0);
  EXPECT_EQ(FileExists("").value, 0);
  EXPECT_EQ(FileExists("missing.txt").value, 0);
  EXPECT_EQ(FileExists("no\\such\\dir\\file").value, 0);
  EXPECT_EQ(FileExists(long_dir).value, 0);  // a directory is not a file
  EXPECT_EQ(FileExists(std::string(long_dir.size(), 'D') + "\\" + std::string(60, 'F')).value, -1);
}

// A directory the door cannot look into (here a link to itself, ELOOP; on a
// failing disk EIO) is not one without the file: every operation reports the
// failure as an I/O error, never "File not found", and none creates a file
// beside the one it could not see.
TEST(FailedLooks, AreReportedAndNeverTakenForAbsence) {
  ScopedTempDir dir;
  fs::create_directory_symlink("loop", dir.path() / "loop");
  const std::string in_loop = "LOOP\\GPASS.DAT";
  const std::string exact = "loop\\GPASS.DAT";
  for (const std::string& path : {in_loop, exact}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(ResolvePath(path).error, kErrDeviceIo);
    EXPECT_EQ(FileExists(path).error, kErrDeviceIo);
    EXPECT_EQ(ReadFile(path).error, kErrDeviceIo);
    EXPECT_EQ(FileLength(path).error, kErrDeviceIo);
    EXPECT_EQ(AppendToFile(path, "line\r\n").error, kErrDeviceIo);
    EXPECT_EQ(WriteFileAtomic(path, "whole").error, kErrDeviceIo);
    EXPECT_EQ(WriteAt(path, 0, "x").error, kErrDeviceIo);
    EXPECT_EQ(RemoveFile(path).error, kErrDeviceIo);
    EXPECT_EQ(RemoveStaleTemporariesBeside(path).error, kErrDeviceIo);
    EXPECT_EQ(FailedOn(kErrDeviceIo), path);
  }
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"loop"});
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
  EXPECT_EQ(FileExists("door.sys").value, 0);
  EXPECT_EQ(ReadFile("door.sys").error, kErrPathFileAccess);  // returns at once, no writer needed
  EXPECT_EQ(FileExists("/dev/zero").value, 0);
  EXPECT_EQ(ReadLines("/dev/zero").error, kErrPathFileAccess);
}

// The lines a TextFileReader gives, joined from its pieces; fails the test
// when a piece breaks the reader's promises.
std::vector<std::string> PiecedLines(TextFileReader& reader, std::string_view raw,
                                     size_t buffer_size) {
  // The raw length of each line, its line end included, up to the Ctrl-Z.
  raw = raw.substr(0, raw.find('\x1a'));
  std::vector<size_t> raw_lengths;
  for (size_t pos = 0; pos < raw.size();) {
    size_t end = raw.find('\n', pos);
    end = end == std::string_view::npos ? raw.size() : end + 1;
    raw_lengths.push_back(end - pos);
    pos = end;
  }
  std::vector<std::string> lines;
  size_t pieces_of_line = 0;
  for (;;) {
    Result<TextPiece> piece = reader.Next();
    EXPECT_TRUE(piece.ok());
    if (!piece.ok() || piece.value.end_of_file) break;
    const TextPiece& p = piece.value;
    EXPECT_LE(p.text.size(), buffer_size);
    EXPECT_EQ(p.starts_line, pieces_of_line == 0);
    if (p.starts_line) lines.emplace_back();
    if (lines.empty()) break;
    lines.back() += p.text;
    ++pieces_of_line;
    if (p.ends_line) {
      const size_t index = lines.size() - 1;
      if (index < raw_lengths.size() && raw_lengths[index] < buffer_size) {
        EXPECT_EQ(pieces_of_line, 1u) << "line " << index << " fits in the buffer";
      }
      pieces_of_line = 0;
    }
  }
  EXPECT_EQ(pieces_of_line, 0u) << "the last line never ended";
  return lines;
}

TEST(TextFileReader, GivesTheLinesOfReadLinesWhateverTheBufferSize) {
  ScopedTempDir dir;
  auto check = [&dir](const std::string& text, size_t buffer_size) {
    dir.Write("text.txt", text);
    const std::vector<std::string> expected = ReadLines("text.txt").value;
    TextFileReader reader(buffer_size);
    ASSERT_TRUE(reader.Open("TEXT.TXT").ok());
    // A pass stopped after one piece, then whole passes from the start.
    ASSERT_TRUE(reader.Next().ok());
    for (int pass = 0; pass < 2; ++pass) {
      reader.Rewind();
      std::vector<std::string> lines = PiecedLines(reader, text, buffer_size);
      ASSERT_EQ(lines, expected) << "buffer " << buffer_size << ", pass " << pass << ": "
                                 << ::testing::PrintToString(text.substr(0, 40));
    }
  };

  // Every text of up to five bytes made of a letter, CR, LF and Ctrl-Z, read
  // through buffers smaller than most of them.
  const char alphabet[] = {'a', '\r', '\n', '\x1a'};
  std::vector<std::string> texts{""};
  for (size_t begin = 0, length = 0; length < 5; ++length) {
    const size_t end = texts.size();
    for (size_t i = begin; i < end; ++i) {
      for (char c : alphabet) texts.push_back(texts[i] + c);
    }
    begin = end;
  }
  for (const std::string& text : texts) {
    for (size_t buffer_size : {1, 2, 3, 4}) check(text, buffer_size);
  }

  // Long lines and long runs of CRs against small buffers and the usual one.
  const std::string digits = [] {
    std::string d;
    for (int i = 0; d.size() < 200000; ++i) d += std::to_string(i);
    return d;
  }();
  const std::string long_texts[] = {
      "first\r\n" + digits + "\r\nlast",
      digits.substr(0, 65400) + std::string(300, '\r') + "x\r\n",
      digits.substr(0, 65400) + std::string(300, '\r') + "\r\nnext\n",
      std::string(70000, '\r') + "data" + std::string(70000, '\r'),
      std::string(65535, 'y') + "\r\r\n" + std::string(65536, 'z') + "\r",
      "one\r\n" + std::string(70000, '\n') + "\x1a" + digits,
  };
  for (const std::string& text : long_texts) {
    for (size_t buffer_size : {size_t{100}, TextFileReader::kBufferSize}) check(text, buffer_size);
  }
}

TEST(TextFileReader, OpensOnlyRegularFilesAndNotesWhatFailed) {
  ScopedTempDir dir;
  TextFileReader reader;
  EXPECT_EQ(reader.Next().error, kErrBadFileNumber);  // nothing open
  EXPECT_EQ(reader.Open("nothere.txt").error, kErrFileNotFound);
  EXPECT_EQ(FailedOn(kErrFileNotFound), "nothere.txt");
  EXPECT_EQ(reader.Next().error, kErrBadFileNumber);
  EXPECT_EQ(reader.Open("no\\dir\\nothere.txt").error, kErrPathNotFound);
  fs::create_directory(dir.path() / "folder");
  EXPECT_EQ(reader.Open("folder").error, kErrPathFileAccess);
  ASSERT_EQ(mkfifo((dir.path() / "pipe").c_str(), 0600), 0);
  EXPECT_EQ(reader.Open("pipe").error, kErrPathFileAccess);  // at once, no writer needed

  dir.Write("one.txt", "one");
  ASSERT_TRUE(reader.Open("one.txt").ok());
  EXPECT_EQ(FailedOn(kErrFileNotFound), "");
  EXPECT_EQ(reader.Next().value.text, "one");
  EXPECT_TRUE(reader.Next().value.end_of_file);
  EXPECT_TRUE(reader.Next().value.end_of_file);
}

TEST(TextFileReader, AFailedReadIsNotedWithThePath) {
  // The memory of this process is a regular file, and a read at address 0 fails.
  TextFileReader reader;
  if (!reader.Open("/proc/self/mem").ok()) GTEST_SKIP() << "/proc/self/mem cannot be opened";
  EXPECT_EQ(reader.Next().error, kErrDeviceIo);
  EXPECT_EQ(FailedOn(kErrDeviceIo), "/proc/self/mem");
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

// A line appended to a shared log goes in whole or not at all: a torn line
// would run into the next one another node appends.
TEST(AppendToFile, ALineThatDoesNotFitFailsAsDiskFullAndLeavesNoPartOfItself) {
  ScopedTempDir dir;
  const std::string older(4090, 'o');
  const std::string line = "Lintel: ERROR #  61  in Line 441\r\n";

  // A file-size limit with room for six more bytes.
  dir.Write("LIMITED.LOG", older);
  rlimit old_limit{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  rlimit small = old_limit;
  small.rlim_cur = 4096;
  sighandler_t old_handler = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const Status limited = AppendToFile("limited.log", line);
  // A file the append would create, past the limit at its first byte: it is
  // not left behind empty.
  small.rlim_cur = 0;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const Status created = AppendToFile("NEW.LOG", line);
  setrlimit(RLIMIT_FSIZE, &old_limit);
  signal(SIGXFSZ, old_handler);
  EXPECT_EQ(limited.error, kErrDiskFull);
  EXPECT_EQ(dir.Read("LIMITED.LOG"), older);
  EXPECT_EQ(created.error, kErrDiskFull);
  EXPECT_FALSE(fs::exists(dir.path() / "NEW.LOG"));

  // A full disk.
  fs::create_symlink("/dev/full", dir.path() / "FULL.LOG");
  EXPECT_EQ(AppendToFile("full.log", line).error, kErrDiskFull);
}

// Nodes that share the caller list take turns: a second holder waits until
// the first lets go, through the first one's own opens and closes of the
// file; a wait that runs out is Permission denied, naming the file.
TEST(FileLock, NodesTakeTurnsAndAWaitThatRunsOutIsAnError) {
  ScopedTempDir dir;
  int to_child[2];
  int to_parent[2];
  ASSERT_EQ(pipe(to_child), 0);
  ASSERT_EQ(pipe(to_parent), 0);
  const pid_t other = fork();
  if (other == 0) {
    // Another node: holds the lock, reads and appends meanwhile, and lets go
    // when told.
    FileLock lock;
    if (!lock.Acquire("GPASS.Dat", 1000).ok()) _exit(1);
    if (!AppendToFile("GPASS.Dat", "A\r\n").ok() || !ReadFile("gpass.dat").ok()) _exit(2);
    char c = 'h';
    if (write(to_parent[1], &c, 1) != 1 || read(to_child[0], &c, 1) != 1) _exit(3);
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(to_parent[0], &c, 1), 1);
  FileLock mine;
  const Status waited = mine.Acquire("gpass.dat", 300);
  EXPECT_EQ(waited.error, kErrPermissionDenied);
  EXPECT_EQ(FailedOn(kErrPermissionDenied), "gpass.dat");
  ASSERT_EQ(write(to_child[1], "g", 1), 1);
  EXPECT_TRUE(mine.Acquire("gpass.dat", 5000).ok());
  int status = 0;
  ASSERT_EQ(waitpid(other, &status, 0), other);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"GPASS.Dat"});
  EXPECT_EQ(dir.Read("GPASS.Dat"), "A\r\n");
}

// Temporaries that a killed door left: only the door's own names, only those
// of processes that are gone, and only files.
TEST(RemoveStaleTemporariesBeside, ClearsOnlyTheDoorsOwnOfProcessesThatAreGone) {
  ScopedTempDir dir;
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  ASSERT_GT(gone, 0);
  ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
  const std::string dead = std::to_string(gone);
  const std::string self = std::to_string(getpid());
  const std::string parent = std::to_string(getppid());

  const std::vector<std::string> stale = {".DOOR.SYS.gp" + dead + "-0",
                                          ".lastcall.GPD.gp" + dead + "-12"};
  const std::vector<std::string> kept = {
      "DOOR.SYS",
      ".DOOR.SYS.gp" + self + "-1",    // this door's own, being written
      ".DOOR.SYS.gp" + parent + "-1",  // another node's door, still running
      "DOOR.SYS.gp" + dead + "-1",     // not hidden: not a name the door makes
      ".gp" + dead + "-1",             // no file name in it
      ".DOOR.SYS.gp" + dead + "-x",    // no counter
      ".DOOR.SYS.gp" + dead + "-",
      ".DOOR.SYS.gp-1",  // no process id
      ".DOOR.SYS.gp" + dead + "1",
  };
  for (const std::string& name : stale) dir.Write(name, "partial");
  for (const std::string& name : kept) dir.Write(name, "keep");
  fs::create_directories(dir.path() / (".BULLET.TXT.gp" + dead + "-1"));  // not a file
  dir.Write("pcb/.PCBOARD.SYS.gp" + dead + "-3", "partial");
  dir.Write("other/.USERS.SYS.gp" + dead + "-3", "elsewhere");

  EXPECT_EQ(RemoveStaleTemporariesBeside("lastcall.GPD").value, 2);
  // A drop file named the DOS way, in a folder that differs in case, that
  // has not been written yet.
  EXPECT_EQ(RemoveStaleTemporariesBeside("C:PCB\\PCBOARD.SYS").value, 1);

  std::vector<std::string> expected = kept;
  expected.push_back(".BULLET.TXT.gp" + dead + "-1");
  expected.push_back("other");
  expected.push_back("pcb");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Entries(dir.path()), expected);
  EXPECT_TRUE(Entries(dir.path() / "pcb").empty());
  EXPECT_EQ(Entries(dir.path() / "other").size(), 1u);
}

// A door killed at any moment of replacing a file leaves the old file or the
// new one, never a torn one, and no temporary that outlives the next start.
TEST(WriteFileAtomic, AKillAtAnyMomentLeavesAWholeFileAndNothingAfterTheNextStart) {
  ScopedTempDir dir;
  const std::string a(2 << 20, 'a');
  const std::string b(2 << 20, 'b');
  ASSERT_TRUE(WriteFileAtomic("DOOR.SYS", a).ok());
  std::mt19937 random(12345);
  constexpr int kKills = 40;
  int left_behind = 0;
  for (int kill_number = 0; kill_number < kKills; ++kill_number) {
    const pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
      for (int i = 0;; ++i) (void)WriteFileAtomic("DOOR.SYS", i % 2 ? a : b);
    }
    usleep(static_cast<useconds_t>(random() % 20000));
    kill(writer, SIGKILL);
    ASSERT_EQ(waitpid(writer, nullptr, 0), writer);
    const std::string now = dir.Read("DOOR.SYS");
    ASSERT_TRUE(now == a || now == b) << "torn after kill " << kill_number;
    left_behind += static_cast<int>(Entries(dir.path()).size()) - 1;
    ASSERT_TRUE(RemoveStaleTemporariesBeside("DOOR.SYS").ok());
    ASSERT_EQ(Entries(dir.path()), std::vector<std::string>{"DOOR.SYS"});
  }
  RecordProperty("temporaries_left", left_behind);
  // Written without a name, the temporary is named only for the moment
  // between its link and its rename; a file system without unnamed files
  // leaves a named one at most kills, for the next start to clear.
  const int unnamed = open(dir.path().c_str(), O_TMPFILE | O_WRONLY, 0600);
  if (unnamed < 0) GTEST_SKIP() << "no unnamed temporary files here";
  close(unnamed);
  EXPECT_LE(left_behind, kKills / 4)
      << left_behind << " temporaries left by " << kKills << " kills";
}

}  // namespace
}  // namespace gatepass::platform
