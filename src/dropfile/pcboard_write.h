// The write-back of the two PCBoard kinds: the caller's record of the USERS
// file, PCBOARD.SYS, USERS.SYS, and on a log-off the blank PCBOARD.SYS and the
// node's caller log. Each record starts from the image kept when it was read and
// changes only the fields PCBoard expects the door to update.
#pragma once

#include <cstdint>
#include <string>

namespace gatepass::dropfile {

// PCBoard's day number: 1 January 1900 is day 1, every month has a fixed
// offset, so in a leap year 29 February and 1 March share a number. USERS.SYS
// keeps its low 16 bits (PCBoard reads them unsigned: days after 1989 pass
// 32767).
int32_t PcbJulianDate(int year, int month, int day);

// Rewrites record UserRecord of the USERS file in place from UsersRecordImage.
// A record number of 0 or less, or one beyond the end of the file, is "Bad
// record number" and nothing of the file changes.
void UpdateUsersRecord();

// PCBOARD.SYS from its image with the toggles, time and allowance of now.
void UpdatePcboardSys(const std::string& pcboard_sys_path);

// Tells PCBoard the call has ended: a blank PCBOARD.SYS record and, when asked,
// four lines in the node's caller log.
void LogOffPcboard(const std::string& pcboard_sys_path, bool write_caller_log);

void WritePcboardSys();  // kind 1
void WriteUsersSys();    // kind 2

}  // namespace gatepass::dropfile
