// Progress on stderr, rewritten in place with a carriage return.
#include "progress.h"

#include <cinttypes>
#include <cstdio>

#include "platform/thread.h"

// Keeps one line on stderr redrawn over itself: starting resets the state, updates redraw at a
// limited pace, and the end closes the line.
void progress_start(Progress* p, int64_t total, bool quiet) {
    *p = Progress{};
    p->quiet = quiet;
    p->total = total;
    p->start = p->last_shown = monotonic_seconds();
}

static void show(Progress* p, int64_t done, double now) {
    double elapsed = now - p->start;
    // The trailing spaces cover what a longer line before left behind, as when the rate loses
    // digits.
    std::fprintf(stderr, "\rfft2-export: %" PRId64 " of %" PRId64 " rows, %.0f rows/s   ", done, p->total,
                 elapsed > 0 ? double(done) / elapsed : 0.0);
    std::fflush(stderr);
    p->shown = true;
    p->last_shown = now;
}

void progress_update(Progress* p, int64_t done) {
    if (p->quiet) return;
    double now = monotonic_seconds();
    if (now - p->start >= 1.0 && now - p->last_shown >= 0.25) show(p, done, now);
}

void progress_end(Progress* p, int64_t done) {
    // If no update drew the line, there is none to finish, not even a newline.
    if (p->quiet || !p->shown) return;
    show(p, done, monotonic_seconds());
    std::fputc('\n', stderr);
}
