// What the caller and sysop are shown: colour markup, output to both screens,
// the status line and the fatal-error report. It may use src/dropfile and below.
#pragma once
