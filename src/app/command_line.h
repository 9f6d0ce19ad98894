// The command line: --help and --version answer on the console and end the
// process before anything else happens; the view options run the viewer
// with those choices for this run; no argument runs the viewer as it is.
#pragma once
#include <cstdio>

struct ChoiceOverrides;

// true: the process is to end now with *status (0 after --help or
// --version, 2 after an argument it does not know, 1 when out could not be
// written). false: run the viewer, with the view options given in *run
// (when run is not null).
bool handle_command_line(int argc, char** argv, std::FILE* out, std::FILE* err, int* status,
                         ChoiceOverrides* run = nullptr);
