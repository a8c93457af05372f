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

// The sysop's error screen without its message: the local screen cleared (the
// status rows stay while the window is 1..23), a bell, and "ERROR!" in block
// letters of "#" at row 8, column 20, blinking bright white on red. The cursor
// is left at row 20, column 20, where each screen writes its own message.
void DrawErrorBanner();

}  // namespace gatepass::dropfile
