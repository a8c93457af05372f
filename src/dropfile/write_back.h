// The write-back at exit: the Door state record goes back into the drop file
// it was read from, in that file's format.
#pragma once

namespace gatepass::dropfile {

// Dispatches on DropFileKind. CHAIN.TXT and GTUSER.BBS are not written back. A
// kind outside 1..10 (a local test run, which reads no drop file) shows the
// "Error writing System File!!" screen on the local console and returns. A
// file that cannot be written ends the program through the fatal-error report.
void WriteBackDropFile();

}  // namespace gatepass::dropfile
