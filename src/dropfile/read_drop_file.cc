#include "src/dropfile/read_drop_file.h"

#include "src/console/local_console.h"
#include "src/dropfile/door_state.h"
#include "src/dropfile/drop_file_screens.h"
#include "src/dropfile/pcboard_read.h"
#include "src/dropfile/text.h"
#include "src/dropfile/text_reader_rules.h"
#include "src/dropfile/text_readers.h"
#include "src/platform/errors.h"
#include "src/platform/files.h"
#include "src/platform/last_failure.h"
#include "src/platform/process.h"
#include "src/services/services.h"

namespace gatepass::dropfile {

namespace {

bool EndsWith(std::string_view path, std::string_view name) {
  return path.size() >= name.size() && path.substr(path.size() - name.size()) == name;
}

// USERINFO.DAT holds only part of the caller: the DOOR.SYS of the same directory
// is read first, then USERINFO.DAT overwrites what it gives.
void ReadUserinfoWithDoorSys() {
  DoorState& s = State();
  const std::string userinfo_path = s.DropFilePath;
  s.DropFilePath = Left(userinfo_path, userinfo_path.size() - 12) + "DOOR.SYS";
  ReadDoorSys();
  s.DropFilePath = userinfo_path;
  ReadUserinfoDat();
}

// GTUSER.BBS names neither port nor node; configuration lines 5 and 6 do, each
// read only while the configuration file lasts.
void ReadGtuserWithConfigLines(const ConfigLineSource& next_config_line) {
  DoorState& s = State();
  platform::Result<std::string> port_line =
      next_config_line ? next_config_line()
                       : platform::Result<std::string>::Fail(platform::kErrInputPastEnd);
  if (port_line.ok()) {
    s.ComPortText = port_line.value;
    s.ComPort = TextToInt16(port_line.value);
    platform::Result<std::string> node_line = next_config_line();
    if (node_line.ok()) s.NodeNumber = TextToInt16(node_line.value);
  }
  if (s.ComPort < 1) s.ComPort = 1;
  if (s.NodeNumber < 1) s.NodeNumber = 1;
  ReadGtuserBbs();
}

}  // namespace

int16_t DropFileKindForPath(std::string_view path) {
  if (EndsWith(path, "PCBOARD.SYS")) return kKindPcboardSys;
  if (EndsWith(path, "USERS.SYS")) return kKindUsersSys;
  if (EndsWith(path, "DOOR.SYS")) return kKindDoorSys;
  if (EndsWith(path, "CALLINFO.BBS")) return kKindCallinfoBbs;
  if (EndsWith(path, "CHAIN.TXT")) return kKindChainTxt;
  if (Contains(Right(path, 12), "DORINFO")) return kKindDorinfoDef;
  if (EndsWith(path, "SFDOORS.DAT")) return kKindSfdoorsDat;
  if (EndsWith(path, "USERINFO.DAT")) return kKindUserinfoDat;
  if (EndsWith(path, "GTUSER.BBS")) return kKindGtuserBbs;
  if (EndsWith(path, "TRIBBS.SYS")) return kKindTribbsSys;
  // Tested after the classic names, whose order stays as it was; none of them
  // is a tail of "DOOR32.SYS", so DOOR.SYS never takes it.
  if (EndsWith(path, "DOOR32.SYS")) return kKindDoor32Sys;
  return kKindNone;
}

void RequireDropFile(int16_t location) {
  const platform::Result<int16_t> exists = platform::FileExists(State().DropFilePath);
  // A drop file that could not be looked at is unreadable, not missing.
  platform::Trap(exists.error, static_cast<int16_t>(location + 1));
  if (exists.value != 0) return;
  // The existence test is no file operation of its own: the report names the
  // drop file it looked for.
  platform::NoteFailure(platform::kErrFileNotFound, State().DropFilePath);
  ShowSystemFileError();
  services::DelaySeconds(4);
  platform::FatalError(platform::kErrFileNotFound, location);
}

void CompleteDropFileRecord() {
  DoorState& s = State();
  if (s.UserFirstName.empty()) {
    size_t blank = s.UserName.find(' ');
    if (blank != std::string::npos) s.UserFirstName = s.UserName.substr(0, blank);
  }
  s.LocalMode = s.ConnectSpeed == "LOCAL" ? 1 : 0;
}

void ReadDropFile(const ConfigLineSource& next_config_line) {
  switch (DropFileKindForPath(State().DropFilePath)) {
    case kKindPcboardSys:
      ReadPcboardSys();
      break;
    case kKindUsersSys:
      ReadUsersSys();
      break;
    case kKindDoorSys:
      ReadDoorSys();
      break;
    case kKindCallinfoBbs:
      ReadCallinfoBbs();
      break;
    case kKindChainTxt:
      ReadChainTxt();
      break;
    case kKindDorinfoDef:
      ReadDorinfoDef();
      break;
    case kKindSfdoorsDat:
      ReadSfdoorsDat();
      break;
    case kKindUserinfoDat:
      ReadUserinfoWithDoorSys();
      break;
    case kKindGtuserBbs:
      ReadGtuserWithConfigLines(next_config_line);
      break;
    case kKindTribbsSys:
      ReadTribbsSys();
      break;
    case kKindDoor32Sys:
      ReadDoor32Sys();
      break;
    default:
      ShowConfigurationError();
      services::DelaySeconds(3);
      platform::EndProgram();
  }
  CompleteDropFileRecord();
}

}  // namespace gatepass::dropfile
