// How the core reports a failure: as a value. Only the top (the worker's
// set-up, the start-up, a tool's main) decides what a failure does: the
// viewer turns it into fatal_error, a tool prints it and ends.
#pragma once

struct Status {
    bool ok = true;
    char message[128] = {};   // why not; "" when the step was abandoned on stop_flag
    explicit operator bool() const { return ok; }
};

inline Status status_ok() { return Status{}; }
// A failure with a printf-style message.
Status status_failed(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A step that ended on stop_flag: nothing to report.
inline Status status_stopped() { return Status{false, {}}; }
