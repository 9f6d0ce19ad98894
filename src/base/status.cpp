/*
 * Builds a failed Status from a printf-style format, cutting the message at 127 characters.
 */
#include "base/status.h"

#include <cstdarg>
#include <cstdio>

Status status_failed(const char* format, ...) {
    Status s;
    s.ok = false;
    va_list args;
    va_start(args, format);
    std::vsnprintf(s.message, sizeof s.message, format, args);
    va_end(args);
    return s;
}
