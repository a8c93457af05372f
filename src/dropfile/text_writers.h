// The writers of the text drop files that go back to the BBS at exit: each
// recreates the whole file at DropFilePath from the Door state record, one value
// a line, lines ended by CR LF. A file that cannot be written ends the program
// through the fatal-error report and leaves the old file as it was.
#pragma once

namespace gatepass::dropfile {

void WriteDoorSys();      // 32, 33 or 52 lines
void WriteCallinfoBbs();  // 36 lines, the speed as a code
void WriteDorinfoDef();   // 12 or 13 lines
void WriteSfdoorsDat();   // 32 or 33 lines
void WriteTribbsSys();    // 18 lines
void WriteUserinfoDat();  // 19 lines

}  // namespace gatepass::dropfile
