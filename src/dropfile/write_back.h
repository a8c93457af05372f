// The write-back at exit: the Door state record goes back into the drop file
// it was read from, in that file's format.
#pragma once

namespace gatepass::dropfile {

// Dispatches on DropFileKind. CHAIN.TXT and GTUSER.BBS are not written back. A
// kind outside 1..10 (a local test run, which reads no drop file) shows the
// "Error writing System File!!" screen on the local console and returns. A
// file that cannot be written ends the program through the fatal-error report.
void WriteBackDropFile();

// True once a drop file that can say so tells the board the caller logged off
// (PCBoard's log-off record of PCBOARD.SYS, "Y" in USERINFO.DAT): from then
// on the board will treat the call as ended, whatever fails after it.
bool LogOffWrittenBack();
// Noted by the writer that has just written the log-off; forgotten for a new
// call (tests run several in one process).
void NoteLogOffWrittenBack();
void ForgetLogOffWrittenBack();

}  // namespace gatepass::dropfile
