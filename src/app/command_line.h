// The command line: --help and --version answer on the console and end the
// process before anything else happens; no argument, or --defaults alone,
// runs the viewer.
#pragma once
#include <cstdio>

// true: the process is to end now with *status (0 after --help or
// --version, 2 after an argument it does not know, 1 when out could not be
// written). false: run the viewer, after writing a par_ui of default
// settings where there is none when *defaults (--defaults) says so.
bool handle_command_line(int argc, char** argv, std::FILE* out, std::FILE* err, int* status,
                         bool* defaults);
