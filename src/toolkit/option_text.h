// Values of the tools' command-line options, and the messages on bad ones.
#pragma once

// The whole text as a finite number (strtod's form, no leading blank).
// False: no such number.
bool option_number(const char* text, double* out);
// The whole text as a whole number low..high. False: no such number.
bool option_whole(const char* text, double low, double high, double* out);

// "PROGRAM: " the formatted message, then the pointer to --help, on stderr.
// Returns false, so that a parser can return it.
bool option_fault(const char* program, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// "PROGRAM: OPTION: WHAT, got "VALUE"", as option_fault.
bool option_error(const char* program, const char* option, const char* what, const char* value);
