#include "src/display/fatal_error.h"

#include <cstdio>
#include <utility>

#include "src/console/cell_screen.h"
#include "src/console/local_console.h"
#include "src/dropfile/drop_file_screens.h"
#include "src/dropfile/text.h"
#include "src/platform/files.h"
#include "src/platform/last_failure.h"
#include "src/platform/process.h"
#include "src/platform/standard_error.h"
#include "src/services/services.h"

namespace gatepass::display {

namespace {

struct ErrorText {
  int16_t number;
  const char* message;
};

constexpr ErrorText kErrorTexts[] = {
    {1, "NEXT without FOR"},    {2, "Syntax Error"},           {3, "RETURN without GOSUB"},
    {4, "Out of DATA"},         {5, "Illegal Function Call"},  {6, "Overflow"},
    {7, "Out of Memory"},       {9, "Subscript out of range"}, {10, "Duplicate Definition"},
    {11, "Division by Zero"},   {13, "Type Mismatch"},         {14, "Out of String Space"},
    {24, "Device Timeout"},     {26, "FOR without NEXT"},      {29, "WHILE without WEND"},
    {30, "WEND without WHILE"}, {50, "FIELD overflow"},        {52, "Bad File Number"},
    {53, "File not found"},     {54, "Bad File Mode"},         {55, "File already OPEN"},
    {57, "Device I/O Error"},   {58, "File Already Exists"},   {61, "Disk Full"},
    {62, "Input Past End"},     {63, "Bad record number"},     {64, "Bad file name"},
    {68, "Device unavailable"}, {70, "Permission denied"},     {75, "Path/File access error"},
    {76, "Path not found"},
};

constexpr char kErrorLog[] = "LINTEL.ERR";
// The screen stays up this long before the program ends: a wall-clock two
// seconds rather than two tick-counted delay units (about 1.98 s).
constexpr int kPauseMs = 2000;

std::string TwoDigits(int value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d", value);
  return text;
}

FatalErrorHook g_fatal_error_hook = nullptr;
FatalErrorEnding g_fatal_error_ending = nullptr;
std::string g_fatal_error_note;
FatalErrorSeen g_fatal_error_seen;

}  // namespace

void SetFatalErrorHook(FatalErrorHook hook) { g_fatal_error_hook = hook; }

void SetFatalErrorNote(std::string note) { g_fatal_error_note = std::move(note); }

std::string ErrorMessage(int16_t error_number) {
  for (const ErrorText& entry : kErrorTexts) {
    if (entry.number == error_number) return entry.message;
  }
  return "Undefined error";
}

std::string ErrorLogLine(int16_t error_number, int16_t line_number, int month, int day, int year,
                         int hour, int minute, int second) {
  char date[16];
  std::snprintf(date, sizeof date, "%04d", year);
  return "Lintel: ERROR # " + dropfile::NumberFieldText(error_number) + " in Line" +
         dropfile::NumberFieldText(line_number) + " ON " + TwoDigits(month) + "-" + TwoDigits(day) +
         "-" + date + " AT " + TwoDigits(hour) + ":" + TwoDigits(minute) + ":" + TwoDigits(second);
}

std::string FatalErrorSummary(int16_t error_number, int16_t line_number,
                              std::string_view failed_on) {
  std::string summary = "error " + std::to_string(error_number) + " (" +
                        ErrorMessage(error_number) + ") at " + std::to_string(line_number);
  if (!failed_on.empty()) summary += ": " + std::string(failed_on);
  return summary;
}

void SetFatalErrorEnding(FatalErrorEnding step) { g_fatal_error_ending = step; }

FatalErrorSeen FatalErrorReported() { return g_fatal_error_seen; }

void ForgetFatalErrorReported() { g_fatal_error_seen = {}; }

void ReportFatalError(int16_t error_number, int16_t line_number) {
  if (g_fatal_error_seen.error_number == 0) g_fatal_error_seen = {error_number, line_number};
  if (g_fatal_error_hook) {
    g_fatal_error_hook(error_number, line_number);
    platform::EndProgram();
  }
  const std::string message = ErrorMessage(error_number);
  // Read before LINTEL.ERR is appended to, which is a file operation too.
  const std::string failed_on = platform::FailedOn(error_number);
  services::Services& services = services::Platform();
  console::CellScreen& screen = console::Screen();

  dropfile::DrawErrorBanner();
  screen.SetColor(28, 0);
  screen.Print(message);
  screen.SetColor(15, 0);
  screen.Print("  Aborting.......");
  screen.NewLine();

  // What the caller was sent goes out first; a line found gone here changes
  // nothing: the report goes on.
  services.line->Flush();
  services.line->TakeCarrierNotice();
  services::PresentScreen();
  services.clock->Wait({}, kPauseMs);

  const platform::DateTime now = services.clock->Now();
  const std::string line = ErrorLogLine(error_number, line_number, now.month, now.day, now.year,
                                        now.hour, now.minute, now.second);
  // The classic line holds only the numbers; what failed, when it was a file
  // or device, follows indented on a line of its own, and a note (an upgrade
  // pending) on another, all in the same write, so that the error line keeps
  // its layout for whatever reads LINTEL.ERR. On a nearly full disk the
  // classic line and the note alone may still fit.
  const std::string note = g_fatal_error_note;
  // In LINTEL.ERR, which other programs write too, the note names the door.
  const std::string tail = note.empty() ? "" : "Gatepass: " + note + "\r\n";
  platform::Status logged;
  if (!failed_on.empty()) {
    logged = platform::AppendToFile(
        kErrorLog, line + "\r\n    " + FatalErrorSummary(error_number, line_number, failed_on) +
                       "\r\n" + tail);
  }
  if (failed_on.empty() || !logged.ok()) {
    logged = platform::AppendToFile(kErrorLog, line + "\r\n" + tail);
  }
  // The screen is gone once the terminal is given back, and LINTEL.ERR holds
  // no more than the numbers: standard error keeps the failure readable, with
  // the file or device it was about when there was one.
  services.renderer->Shutdown();
  platform::WriteStandardError(FatalErrorSummary(error_number, line_number, failed_on));
  if (!note.empty()) platform::WriteStandardError(note);
  // A log that cannot be written (a full disk, most often) ends the program
  // all the same, but its line is not lost.
  if (!logged.ok()) {
    platform::WriteStandardError(std::string(kErrorLog) + " could not be written (" +
                                 ErrorMessage(logged.error) + "): " + line);
  }
  // Taken before it runs: a failure inside it is reported, and the program
  // then ends without it.
  if (const FatalErrorEnding ending = std::exchange(g_fatal_error_ending, nullptr)) ending();
  platform::EndProgram();
}

namespace {

// The drop-file readers and writers below report through the platform's
// failure path; from the start of the program on, it ends here.
const bool kReportSet = (platform::SetFatalErrorReport(&ReportFatalError), true);

}  // namespace

}  // namespace gatepass::display
