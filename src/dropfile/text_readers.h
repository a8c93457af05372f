// The readers of the text drop files. Each sets DropFileKind, checks that
// DropFilePath exists, reads the file's lines into the Door state record and
// leaves no file open; ReadDropFile runs the completion step afterwards.
#pragma once

#include <cstdint>

namespace gatepass::dropfile {

void ReadDoorSys();      // kind 3, 52 lines
void ReadCallinfoBbs();  // kind 4, 36 lines
void ReadChainTxt();     // kind 5, 29 lines
void ReadDorinfoDef();   // kind 6, 13 lines
void ReadSfdoorsDat();   // kind 7, 33 lines
void ReadUserinfoDat();  // kind 8, 19 lines; runs after ReadDoorSys on its DOOR.SYS
void ReadGtuserBbs();    // kind 9, one line; ComPort and NodeNumber are set before
void ReadTribbsSys();    // kind 10, 18 lines kept with their blanks
// Kind 11, 11 lines. A comm type or handle the door cannot use ends the
// program with "Device unavailable" and the reason on standard error.
void ReadDoor32Sys();

// GT-style security from the first character of the caller line: digits give
// 62..53, capitals 52..27, small letters 26..1, anything else 63.
int32_t GtuserSecurityLevel(unsigned char first);

}  // namespace gatepass::dropfile
