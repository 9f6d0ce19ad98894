// Values of the tools' command-line options.
#pragma once

// The whole text as a finite number (strtod's form). False: no such number.
bool option_number(const char* text, double* out);

// "PROGRAM: OPTION: WHAT, got "VALUE"" and the pointer to --help on stderr.
// Returns false, so that a parser can return it.
bool option_error(const char* program, const char* option, const char* what, const char* value);
