// The door framework: start-up, input, time checks, the sysop's keys, chat and
// shell, hanging up and leaving. It may use src/display and below.
#pragma once
