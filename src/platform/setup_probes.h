// Questions about the machine the door is set up on, asked without changing
// anything: is a program on PATH, may the door write into a directory, is
// there a device the caller's line could be opened on.
#pragma once

#include <cstdint>
#include <string>

namespace gatepass::platform {

// The file that `program` runs as when a shell finds it on PATH, or empty when
// no directory of PATH holds an executable of that name.
std::string FindOnPath(const std::string& program);

// True when the door may create and remove files in directory `path`.
bool DirectoryWritable(const std::string& path);

// True when the door may write into the existing file `path`.
bool FileWritable(const std::string& path);

// True when `path` (a Linux path) is a directory.
bool IsDirectory(const std::string& path);

// Empty when `path` names a character device the door may read and write,
// the kind of file a caller's line is; otherwise why not, in words for the
// sysop. The device is looked at, never opened: opening a serial port can
// raise DTR and wake a modem.
std::string LineDeviceProblem(const std::string& path);

// The current directory's path, empty when it cannot be found.
std::string CurrentDirectory();

}  // namespace gatepass::platform
