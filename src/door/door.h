// The door itself: its configuration, screens, menu, download, upgrade and
// records, and the program. It may use every folder of src/.
#pragma once
