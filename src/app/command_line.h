// The command line: --help and --version answer on the console and end the
// process before anything else happens; no argument runs the viewer.
#pragma once
#include <cstdio>

// true: the process is to end now with *status (0 after --help or
// --version, 2 after an argument it does not know, 1 when out could not be
// written). false: no arguments, run the viewer.
bool handle_command_line(int argc, char** argv, std::FILE* out, std::FILE* err, int* status);
