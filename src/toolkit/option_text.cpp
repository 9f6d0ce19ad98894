/*
 * Reads option values as checked doubles, option_whole adding its tests to those of option_number,
 * and prints faults to stderr, option_error passing its wording through option_fault.
 */
#include "toolkit/option_text.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

bool option_number(const char* text, double* out) {
    // strtod would skip leading blanks and read an empty text as 0 with nothing left over.
    if (!*text || std::isspace(static_cast<unsigned char>(*text))) return false;
    char* end = nullptr;
    // strtod does not clear errno on success, so an old ERANGE would refuse a good number.
    errno = 0;
    double v = std::strtod(text, &end);
    // Refuses leftovers as in "12x", and "inf" and "nan", which strtod accepts.
    if (*end || errno == ERANGE || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

bool option_whole(const char* text, double low, double high, double* out) {
    double v;
    if (!option_number(text, &v) || v != std::floor(v) || v < low || v > high) return false;
    *out = v;
    return true;
}

bool option_fault(const char* program, const char* format, ...) {
    std::fprintf(stderr, "%s: ", program);
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
    std::fprintf(stderr, "\nTry '%s --help'.\n", program);
    return false;
}

bool option_error(const char* program, const char* option, const char* what, const char* value) {
    return option_fault(program, "%s: %s, got \"%s\"", option, what, value);
}
