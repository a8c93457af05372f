// The sysop's console: the 80x25 cell screen and the ANSI interpreter that
// writes it, the ncurses terminal, the console socket and the --attach client.
// It may use src/platform only.
#pragma once
