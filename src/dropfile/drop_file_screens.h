// The local-screen messages of the drop-file readers. The serial line is not
// open while the drop file is read, so these go to the local screen only, and
// they show whatever DisplayOn says: the sysop must see why the door stopped.
#pragma once

namespace gatepass::dropfile {

// Cleared screen, light red "Error reading System File!!" at row 19, column 20.
void ShowSystemFileError();

// "Error reading PCBOARD.SYS" at the cursor (the PCBOARD.SYS beside USERS.SYS).
void ShowPcboardSysError();

// The list of the drop-file names the door understands.
void ShowConfigurationError();

}  // namespace gatepass::dropfile
