// The PCBoard drop files: PCBOARD.SYS (kind 1) and USERS.SYS (kind 2), with
// PCBOARD.DAT and the caller's record of the PCBoard USERS file. The three
// binary records are kept whole in the Door state record so that the write-back
// changes only the fields it names.
#pragma once

#include <string>
#include <string_view>

namespace gatepass::dropfile {

void ReadPcboardSys();  // kind 1
void ReadUsersSys();    // kind 2

// UsersFilePath and CallerLogPath from lines 29 and 30 of PCBOARD.DAT: the file
// named by PCBDAT, else the one beside the drop file.
void ReadPcboardDat();

// A USERS-file date YYMMDD (blanks removed) as MM-DD-YY.
std::string UsersDateToMmDdYy(std::string_view yymmdd);

}  // namespace gatepass::dropfile
