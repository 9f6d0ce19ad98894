// The progress line on stderr: rows done of total and the rate, shown once
// an export has taken a second, redrawn a few times a second.
#pragma once
#include <cstdint>

struct Progress {
    bool quiet = false;
    int64_t total = 0;
    double start = 0, last_shown = 0;
    bool shown = false;
};

void progress_start(Progress* p, int64_t total, bool quiet);
void progress_update(Progress* p, int64_t done);
// The final count, and the line ended, when one was shown.
void progress_end(Progress* p, int64_t done);
