// Files on a case-sensitive file system, named by DOS-style paths.
//
// Every path the door opens, tests or deletes goes through ResolvePath: "\" is a
// separator like "/", a leading drive "X:" becomes $GATEPASS_DRIVE_X (or is
// dropped when that is unset), and each component is matched exactly first,
// then without regard to case (first match in sorted order).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "src/platform/errors.h"

namespace gatepass::platform {

// The Linux path for an existing file; when a component does not exist the
// rest is kept as given, so the open that follows reports it missing. A look
// on the way that fails for any other reason (an I/O error, a directory that
// cannot be listed) is that failure, never "not there".
Result<std::string> ResolvePath(std::string_view dos_path);

// Whole-file reads.
Result<std::string> ReadFile(std::string_view path);
// Lines ended by CR LF or a bare LF; no CR is kept; a last line without a line
// end counts.
Result<std::vector<std::string>> ReadLines(std::string_view path);
std::vector<std::string> SplitLines(std::string_view text);
Result<int64_t> FileLength(std::string_view path);

// -1 when the file can be opened for reading, 0 when there is no such file (or
// what is there is no file); never prompts. A test that fails for any other
// reason (an I/O error, no permission) is a failure, not absence.
Result<int16_t> FileExists(std::string_view name);

// One piece of a line of a text file (TextFileReader).
struct TextPiece {
  std::string_view text;  // valid until the reader's next call
  bool starts_line = false;
  bool ends_line = false;
  bool end_of_file = false;  // no piece: every line has been read
};

// Where a text file ends: at its first Ctrl-Z, as a DOS text file does (and
// ReadLines reads), or only at the end of the file.
enum class TextEnd { kCtrlZ, kFileEnd };

// A text file read a piece at a time, split into the lines ReadLines gives
// (the same line ends, the same Ctrl-Z end unless told otherwise), so that
// memory stays within one buffer however long the file or its lines are. A line that fits in the
// buffer comes as one piece; a longer one comes in several, without a byte
// of it lost or changed.
class TextFileReader {
 public:
  static constexpr size_t kBufferSize = 65536;

  // `buffer_size` is the most the reader holds; a smaller file gets a
  // buffer of its own size.
  explicit TextFileReader(size_t buffer_size = kBufferSize, TextEnd end = TextEnd::kCtrlZ);
  ~TextFileReader();
  TextFileReader(const TextFileReader&) = delete;
  TextFileReader& operator=(const TextFileReader&) = delete;

  // Opens a regular file, as ReadFile does.
  Status Open(std::string_view path);
  // Back to the first line of the file already open, for another pass.
  void Rewind();
  Result<TextPiece> Next();

 private:
  Status Fill();

  int fd_ = -1;
  std::string path_;
  size_t buffer_limit_;
  TextEnd text_end_;
  std::string buffer_;
  size_t begin_ = 0;  // the bytes not yet handed out: buffer_[begin_, end_)
  size_t end_ = 0;
  int64_t offset_ = 0;    // where the next read starts
  bool at_end_ = false;   // nothing more to read: the file's end or its Ctrl-Z
  bool in_line_ = false;  // the last piece did not end its line
  // Carriage returns at the end of a full buffer: the line's end drops them,
  // any other byte after them makes them part of the line.
  uint64_t held_crs_ = 0;
};
// Exactly `count` bytes at `offset`; kErrInputPastEnd when the file is shorter.
Result<std::string> ReadAt(std::string_view path, int64_t offset, size_t count);

// Whole-file write: a temporary file in the same directory, flushed, renamed
// over the old one. A failure leaves the old file as it was, and no temporary.
Status WriteFileAtomic(std::string_view path, std::string_view data);
// Clears the directory of `dos_file` of temporaries that a door killed in the
// middle of a whole-file write left there: only names of the door's own shape
// (".NAME.gp<pid>-<n>") whose process is no longer running. Returns how many
// went; a directory that cannot be listed is a failure.
Result<int> RemoveStaleTemporariesBeside(std::string_view dos_file);
// A record written in place; the file must exist and nothing else changes.
Status WriteAt(std::string_view path, int64_t offset, std::string_view data);
// One write() with O_APPEND (the file is created when missing): a line that
// several nodes append to stays whole. A line that does not fit (a full disk)
// fails with Disk Full and leaves no part of itself behind.
Status AppendToFile(std::string_view path, std::string_view data);
Status RemoveFile(std::string_view path);

// An exclusive record lock (fcntl) on the whole of a file that nodes share,
// for a read-modify-write of it or of what is built from it. The file is
// created when missing. Waits at most `wait_ms`, in short sleeps; a wait that
// runs out is Permission denied, as DOS reported a file another node held.
// The lock goes with the object, or when the program ends.
class FileLock {
 public:
  FileLock() = default;
  ~FileLock() { Release(); }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  Status Acquire(std::string_view path, int wait_ms);
  void Release();

  // Appends `data` to the locked file (see AppendDurably). A file that the
  // lock made and the line did not reach goes again.
  Status Append(std::string_view data);

 private:
  int fd_ = -1;
  std::string path_;      // as named, for the report
  std::string linux_;     // as resolved
  bool created_ = false;  // the lock made the file
};
Status CopyFile(std::string_view from, std::string_view to);

// The directory part of a Linux path: "." for a bare name, "/" for a file at
// the root.
std::string DirectoryOf(const std::string& path);

// Writes `data` with one write() on `append_fd`, a descriptor opened with
// O_APPEND, and makes it durable (fsync) before it returns, so that a node on
// another machine that takes the file's lock next finds it. With O_APPEND the
// file server puts the line at the end it has, never at an end a network
// client's cache remembers. A line that does not fit (a full disk) is cut back
// to where it began, counted back from the end it reached: no half line stays.
// Returns 0, or the errno of what failed.
int AppendDurably(int append_fd, std::string_view data);

}  // namespace gatepass::platform
