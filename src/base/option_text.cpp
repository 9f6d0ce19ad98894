/*
 * Parses numeric option values strictly and words the complaint when a tool rejects one.
 */
#include "base/option_text.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

bool option_number(const char* text, double* out) {
    if (!*text) return false;
    char* end = nullptr;
    errno = 0;
    double v = std::strtod(text, &end);
    // Text left over, as in "12x", overflow, and the "inf" and "nan" that strtod accepts all fail
    // here, with *out untouched.
    if (*end || errno == ERANGE || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

bool option_error(const char* program, const char* option, const char* what, const char* value) {
    std::fprintf(stderr, "%s: %s: %s, got \"%s\"\nTry '%s --help'.\n", program, option, what, value,
                 program);
    return false;
}
