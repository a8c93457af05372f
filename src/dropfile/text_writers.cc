#include "src/dropfile/text_writers.h"

#include <string>
#include <string_view>
#include <vector>

#include "src/dropfile/door_state.h"
#include "src/dropfile/text.h"
#include "src/platform/errors.h"
#include "src/platform/files.h"

namespace gatepass::dropfile {

namespace {

// Location numbers of the text writers' failures.
constexpr int16_t kLocDoorSys = 210;
constexpr int16_t kLocCallinfoBbs = 220;
constexpr int16_t kLocDorinfoDef = 230;
constexpr int16_t kLocSfdoorsDat = 240;
constexpr int16_t kLocTribbsSys = 250;
constexpr int16_t kLocUserinfoDat = 260;

// The lines of a drop file being built; numbers go in plain decimal, without
// the blank that messages put in place of a plus sign.
class Lines {
 public:
  void Add(std::string_view text) { lines_.emplace_back(text); }
  void Add(int64_t number) { lines_.push_back(std::to_string(number)); }
  void AddYesNo(int16_t flag) { Add(flag != 0 ? "Y" : "N"); }

  // Replaces the whole drop file; the old one survives a failed write.
  void WriteTo(const std::string& path, int16_t location) const {
    std::string data;
    for (const std::string& line : lines_) {
      data += line;
      data += "\r\n";
    }
    platform::Trap(platform::WriteFileAtomic(path, data).error, location);
  }

 private:
  std::vector<std::string> lines_;
};

std::string TrimLeft(std::string_view text) {
  size_t begin = text.find_first_not_of(' ');
  return begin == std::string_view::npos ? std::string() : std::string(text.substr(begin));
}

// SFDOORS.DAT and TRIBBS.SYS give a local call as speed 0.
std::string SpeedOrZero(const std::string& speed) { return speed == "LOCAL" ? "0" : speed; }

// CALLINFO.BBS keeps the connect speed as a code; a speed without a code is
// written as the BBS gave it.
std::string CallinfoSpeedCode(const std::string& speed) {
  struct Code {
    std::string_view speed;
    std::string_view code;
  };
  static constexpr Code kCodes[] = {{"2400", "0"}, {"300", "1"},   {"1200", "2"},
                                    {"9600", "3"}, {"19200", "4"}, {"LOCAL", "5"}};
  for (const Code& c : kCodes) {
    if (speed == c.speed) return std::string(c.code);
  }
  return speed;
}

}  // namespace

void WriteDoorSys() {
  const DoorState& s = State();
  Lines out;
  out.Add(s.ComPortText);
  out.Add(s.BaudRateText);
  out.Add(s.DataBits);
  out.Add(s.NodeNumber);
  out.Add(s.LockedSpeed);
  out.AddYesNo(s.DisplayOn);
  out.AddYesNo(s.PrinterOn);
  out.AddYesNo(s.PageBell);
  out.AddYesNo(s.CallerAlarm);
  out.Add(s.UserName);
  out.Add(s.UserCity);
  out.Add(s.HomePhone);
  out.Add(s.DataPhone);
  out.Add(s.Password);
  out.Add(s.SecurityLevel);
  out.Add(s.TimesOn);
  out.Add(s.LastCallDate);
  out.Add(s.SecondsLeftText);  // not brought up to date: BBSes recompute it
  out.Add(s.MinutesLeft);
  out.Add(s.GraphicsText);
  out.Add(s.PageLength);
  out.Add(s.ExpertMode);
  out.Add(s.ConferencesJoined);
  out.Add(TrimLeft(s.ConferenceNumber));
  out.Add(s.ExpirationDate);
  out.Add(s.UserRecord);
  out.Add(s.Protocol);
  out.Add(s.TotalUploads);
  out.Add(s.TotalDownloads);
  out.Add(s.DailyDownloadK);
  out.Add(s.DailyDownloadLimit);
  out.Add(s.UserBirthDate);
  // The short forms of DOOR.SYS stop after the birth date or the main
  // directory; the long form goes on to 52 lines.
  if (!s.MainDir.empty()) {
    out.Add(s.MainDir);
    if (!s.GenDir.empty()) {
      out.Add(s.GenDir);
      out.Add(s.DoorSysSysopName);
      out.Add(s.UserAlias);
      out.Add(s.EventTime);
      out.AddYesNo(s.ErrorCorrected);
      out.Add(s.AnsiNgText);
      out.Add(s.RecordLockingText);
      out.Add(s.DefaultColor);
      out.Add(s.TimeCredits);
      out.Add(s.LastScanDate);
      out.Add(s.LogonTime);
      out.Add(s.LastCallTime);
      out.Add(s.MaxDailyFiles);
      out.Add(s.FilesDownloadedToday);
      out.Add(s.TotalUploadK);
      out.Add(s.TotalDownloadK);
      out.Add(s.UserComment);
      out.Add(s.DoorsOpened);
      out.Add(s.MessagesLeft);
    }
  }
  out.WriteTo(s.DropFilePath, kLocDoorSys);
}

void WriteCallinfoBbs() {
  const DoorState& s = State();
  Lines out;
  out.Add(s.UserName);
  out.Add(CallinfoSpeedCode(s.ConnectSpeed));
  out.Add(s.UserCity);
  out.Add(s.SecurityLevel);
  out.Add(s.MinutesLeft);
  out.Add(s.GraphicsText);
  out.Add(s.Password);
  out.Add(s.UserRecord);
  out.Add(s.MinutesUsed);
  out.Add(s.CallinfoLine10);
  out.Add(s.LogonStamp);
  out.Add(s.ConferencesJoined);
  out.Add(s.FilesDownloadedToday);
  out.Add(s.DailyDownloadLimit);
  out.Add(s.DailyDownloadK);
  out.Add(s.DailyDownloadKLimit);
  out.Add(s.HomePhone);
  out.Add(s.LastCallText);  // the line as read, not the converted date
  out.Add(s.ExpertMode);
  out.Add(s.Protocol);
  out.Add(s.LastScanDate);
  out.Add(s.TimesOn);
  out.Add(s.PageLength);
  out.Add(s.LastMessageRead);
  out.Add(s.TotalUploads);
  out.Add(s.TotalDownloads);
  out.Add(s.DataBitsText);
  out.Add(s.RemoteText);
  out.Add(s.ComPortText);
  out.Add(s.UserBirthDate);
  out.Add(s.LockedSpeed);
  out.Add(s.CallinfoLine32);
  out.Add(s.ModemConnectText);
  out.Add(s.CallinfoLine34);
  out.Add(s.NodeNumber);
  out.Add(s.CallinfoLine36);
  out.WriteTo(s.DropFilePath, kLocCallinfoBbs);
}

void WriteDorinfoDef() {
  const DoorState& s = State();
  Lines out;
  out.Add(Trim(s.BbsName));
  out.Add(s.DorinfoSysopFirst);
  out.Add(s.DorinfoSysopLast);
  // A local run goes back as port 0, whatever port the file named.
  out.Add(s.LocalMode != 0 ? std::string("COM0") : s.ComPortText);
  out.Add(s.BaudText);
  out.Add(s.RecordLockingText);
  out.Add(s.UserFirstName);
  out.Add(s.UserLastName);
  out.Add(s.UserCity);
  out.Add(s.GraphicsText);
  // DORINFOx.DEF keeps the blank of the signed form before the level and the time.
  out.Add(SignedText(s.SecurityLevel));
  out.Add(SignedText(s.MinutesLeft));
  if (!s.DorinfoLine13.empty()) out.Add(s.DorinfoLine13);
  out.WriteTo(s.DropFilePath, kLocDorinfoDef);
}

void WriteSfdoorsDat() {
  const DoorState& s = State();
  Lines out;
  out.Add(s.UserRecord);
  out.Add(s.UserName);
  out.Add(s.Password);
  out.Add(s.UserFirstName);
  out.Add(SpeedOrZero(s.ConnectSpeed));
  out.Add(s.ComPort);
  out.Add(s.MinutesLeft);
  out.Add(s.CurrentSeconds);
  out.Add(s.BbsHomeDir);
  out.Add(s.AnsiText);
  out.Add(s.SecurityLevel);
  out.Add(s.TotalUploads);
  out.Add(s.TotalDownloads);
  out.Add(s.TimeAllowed);
  out.Add(s.LogonSeconds);
  out.Add(s.SfdoorsLine16);
  out.Add(s.SfdoorsLine17);
  out.Add(s.SfdoorsLine18);
  out.Add(s.SfdoorsLine19);
  out.Add(s.SfdoorsLine20);
  out.Add(s.ErrorCorrected != 0 ? "TRUE" : "FALSE");
  out.Add(s.SfdoorsLine22);
  out.Add(s.SfdoorsLine23);
  out.Add(s.NodeNumber);
  out.Add(s.SfdoorsLine25);
  out.Add(s.FilesDownloadedToday);
  out.Add(s.DailyDownloadLimit);
  out.Add(s.DailyDownloadK);
  out.Add(s.TotalUploadK);
  out.Add(s.TotalDownloadK);
  out.Add(s.HomePhone);
  out.Add(s.UserCity);
  if (!s.DorinfoLine13.empty()) out.Add(s.DorinfoLine13);
  out.WriteTo(s.DropFilePath, kLocSfdoorsDat);
}

void WriteTribbsSys() {
  const DoorState& s = State();
  Lines out;
  out.Add(s.UserRecord);
  out.Add(s.UserName);
  out.Add(s.Password);
  out.Add(s.SecurityLevel);
  out.Add(s.ExpertMode);
  out.AddYesNo(s.AnsiDetected);
  out.Add(s.MinutesLeft);
  out.Add(s.HomePhone);
  out.Add(s.UserCity);
  out.Add(s.UserBirthDate);
  out.Add(s.NodeNumber);
  out.Add(s.ComPort);
  out.Add(SpeedOrZero(s.ConnectSpeed));
  out.Add(SpeedOrZero(s.LockedSpeed));
  out.Add(s.RtsCtsText);
  out.AddYesNo(s.ErrorCorrected);
  out.Add(s.BbsName);
  out.Add(s.SysopName);
  out.WriteTo(s.DropFilePath, kLocTribbsSys);
}

void WriteUserinfoDat() {
  const DoorState& s = State();
  Lines out;
  out.Add(s.UserName);
  out.Add(s.ConnectSpeed);
  out.Add(s.DataBitsText);
  out.Add(s.AnsiNgText);
  out.AddYesNo(s.ErrorCorrected);
  out.Add(s.LogonStamp);
  out.Add(s.CallinfoLine10);
  out.Add(s.MinutesLeft);
  out.Add(s.UserinfoLine9);
  out.Add(s.LastConference);
  out.Add(s.UserinfoLine11);
  out.Add(s.SecurityProfile);
  out.Add(s.UserinfoLine13);
  out.Add(s.CallinfoLine36);
  out.Add(s.UserAlias);
  out.Add(s.UserinfoLine16);
  out.Add(s.UserinfoLine17);
  out.Add(s.UserinfoLine18);
  out.Add(Trim(s.LastScanDate));
  out.WriteTo(s.DropFilePath, kLocUserinfoDat);
}

}  // namespace gatepass::dropfile
