// The OS ground: files by DOS-style paths, errors and the failure path, the
// process and its signals, the clock, the command runner, standard error, CP437.
// It uses only the C++ and Linux libraries; every other folder may use it.
#pragma once
