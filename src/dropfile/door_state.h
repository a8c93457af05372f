// The Door state record: the one process-wide state of the door, filled from the
// BBS's drop file at start-up, read and changed while the caller is in the door,
// and written back into the same drop-file format at exit.
//
// Types follow the drop-file formats: texts without line ends, 16- and 32-bit
// signed numbers, raw record images. Flags are 16-bit, -1 for true and 0 for
// false, except LocalMode and LogOffRequested, which hold 1 for true.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace gatepass::dropfile {

// DropFileKind values; other modules test these numbers.
enum DropFileKindValue : int16_t {
  kKindNone = 0,  // local test run from the command line
  kKindPcboardSys = 1,
  kKindUsersSys = 2,
  kKindDoorSys = 3,
  kKindCallinfoBbs = 4,
  kKindChainTxt = 5,
  kKindDorinfoDef = 6,
  kKindSfdoorsDat = 7,
  kKindUserinfoDat = 8,
  kKindGtuserBbs = 9,
  kKindTribbsSys = 10,
  kKindDoor32Sys = 11,  // read only: nothing goes back into it
};

constexpr int16_t kTrue = -1;
constexpr int16_t kFalse = 0;

struct DoorState {
  // Drop-file bookkeeping. The three images keep every byte of the PCBoard records
  // as read, so that the write-back changes only the fields it names.
  std::string DropFilePath{};
  int16_t DropFileKind{};
  std::string UsersFilePath{};
  std::string CallerLogPath{};
  std::array<uint8_t, 128> PcboardSysImage{};
  std::array<uint8_t, 400> UsersRecordImage{};
  std::array<uint8_t, 258> UsersSysImage{};

  // Caller identity.
  std::string UserName{};
  std::string UserFirstName{};
  std::string UserLastName{};
  std::string UserAlias{};
  std::string UserCity{};
  std::string HomePhone{};
  std::string DataPhone{};
  std::string Password{};
  std::string UserBirthDate{};
  std::string UserComment{};
  int16_t UserRecord{};

  // Security level and caller statistics.
  int32_t SecurityLevel{};
  std::string SecurityProfile{};
  int16_t TimesOn{};
  int32_t TotalUploads{};
  int32_t TotalDownloads{};
  int32_t TotalUploadK{};
  int32_t TotalDownloadK{};
  int32_t TotalUploadBytes{};
  int32_t TotalDownloadBytes{};
  int32_t DailyDownloadK{};
  int32_t DailyDownloadLimit{};
  int32_t DailyDownloadKLimit{};
  int32_t DailyDownloadBytes{};
  int32_t FilesDownloadedToday{};
  int16_t MaxDailyFiles{};
  int32_t DownloadBytesAllowed{};
  int32_t MessagesLeft{};
  int32_t MessagesRead{};
  int16_t DoorsOpened{};
  int16_t TimeCredits{};
  int16_t ElapsedTimeOn{};
  int16_t LastConference{};
  std::string ConferencesJoined{};
  std::string ConferenceNumber{};
  std::string ExpirationDate{};
  std::string LastCallDate{};
  std::string LastCallText{};
  std::string LastCallTime{};
  std::string LastScanDate{};
  std::string LastMessageRead{};
  std::string ExpertMode{};
  std::string Protocol{};
  int16_t PageLength{};
  int16_t DefaultColor{};
  int16_t DeleteFlag{};

  // Line, terminal and node. ConnectSpeed is exactly "LOCAL" for a call at the
  // local keyboard.
  std::string ConnectSpeed{};
  std::string LockedSpeed{};
  std::string BaudRateText{};  // DOOR.SYS line 2 or DOOR32.SYS line 3, as read
  std::string BaudText{};
  int16_t ComPort{};
  std::string ComPortText{};
  int16_t LocalMode{};
  int16_t ErrorCorrected{};
  std::string ModemConnectText{};
  int16_t DataBits{};
  std::string DataBitsText{};
  std::string RemoteText{};
  std::string RtsCtsText{};
  int16_t NodeNumber{};
  int16_t UserAnsi{};
  int16_t AnsiDetected{};
  std::string GraphicsText{};
  std::string AnsiText{};
  std::string AnsiNgText{};
  int16_t DisplayOn{};
  int16_t PrinterOn{};
  int16_t PageBell{};
  int16_t CallerAlarm{};
  std::string SysopFlag{};
  std::string NodeChatStatus{};
  std::string LanguageExt{};
  // DOOR32.SYS lines 1 and 2: 0 local, 1 serial, 2 telnet; and the inherited
  // descriptor of the line, -1 or 0 for none.
  int16_t Door32CommType{};
  int32_t Door32Handle{};
  // DOOR32.SYS line 9 as read, and whether GATEPASS_DOOR32_TIME took it as
  // seconds rather than minutes.
  std::string Door32TimeText{};
  bool Door32TimeInSeconds{};
  // Set (-1) when GATEPASS_LINE put a call that the drop file gave as local on
  // a line. The port and speed as read are kept so the BBS gets its drop file
  // back with the port line it wrote.
  int16_t RemoteByLineSetting{};
  int16_t ComPortAsRead{};
  std::string ConnectSpeedAsRead{};

  // Time. Minutes unless the name says seconds; a minute of day is 0..1439.
  int16_t TimeLeftAtEntry{};
  std::string LogonTime{};
  int16_t LogonMinute{};
  int32_t LogonSeconds{};
  std::string LogonStamp{};
  int16_t TimeAllowed{};
  std::string SecondsLeftText{};
  std::string EventTime{};
  int16_t DoorStartMinute{};
  int16_t TimeAdjustMinutes{};
  int16_t MinutesUsed{};
  int16_t MinutesLeft{};

  // BBS and sysop.
  std::string BbsName{};
  std::string BbsProgramName{};
  std::string BbsHomeDir{};
  std::string MainDir{};
  std::string GenDir{};
  std::string SysopFirstName{};
  std::string SysopLastName{};
  std::string SysopName{};
  std::string DorinfoSysopFirst{};
  std::string DorinfoSysopLast{};
  std::string DoorSysSysopName{};

  // Program identity and exit state.
  std::string ProgramName{};
  std::string ProgramVersion{};
  int16_t LogOffRequested{};

  // Pass-through fields: read from one line of a format, never interpreted, written
  // back unchanged.
  std::string CallinfoLine10{};
  std::string CallinfoLine32{};
  std::string CallinfoLine34{};
  std::string CallinfoLine36{};
  std::string UserinfoLine9{};
  int16_t UserinfoLine11{};
  int16_t UserinfoLine13{};
  std::string UserinfoLine16{};
  int32_t UserinfoLine17{};
  int32_t UserinfoLine18{};
  int32_t CurrentSeconds{};
  std::string SfdoorsLine16{};
  std::string SfdoorsLine17{};
  std::string SfdoorsLine18{};
  std::string SfdoorsLine19{};
  std::string SfdoorsLine20{};
  std::string SfdoorsLine22{};
  std::string SfdoorsLine23{};
  int32_t SfdoorsLine25{};
  std::string DorinfoLine13{};
  std::string RecordLockingText{};

  // Working fields of the framework and the display.
  std::string InputText{};
  int16_t SkipMarkup{};
  int16_t CursorRow{};
  int16_t CursorColumn{};
  int16_t StatusHelpShown{};
  std::string CrLf{};
  std::string Esc{};
};

// The drop file's name for a kind ("DOOR.SYS"); "unknown" outside 0 to 11.
const char* DropFileKindName(int16_t kind);

// The single record of this run. Tests reset it with `State() = DoorState{}`.
DoorState& State();

// Working values of the time model, returned for the status line.
struct TimeModel {
  int16_t MinuteOfDay = 0;  // 1440 added after midnight
  int16_t MinutesInDoor = 0;
};

// Recomputes MinutesUsed and MinutesLeft of `state` for the clock reading
// `hours`:`minutes`; MinutesLeft never goes below 0. The status line calls this
// every time it is drawn, visible or not.
TimeModel UpdateTimeModel(DoorState& state, int hours, int minutes);

}  // namespace gatepass::dropfile
