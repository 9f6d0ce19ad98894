// Power rows filled from the history on several threads at once.
#pragma once
#include <atomic>
#include <cstdint>
#include <vector>

struct PlatformSemaphore;
struct PlatformThread;

// One row's transforms, or a part of them: count slots from first_slot, one
// back (step -1) or one on (+1) each time, summed in that order into bins
// first_bin .. first_bin + bins - 1 of the row.
struct RowFill {
    int32_t row;          // bin offset of the row
    int32_t first_bin;
    int32_t bins;
    int32_t first_slot;
    int32_t count;
    int32_t step;
    bool stores_first;    // the first transform is stored, not added: a new row
};

inline constexpr int32_t MOST_ROW_FILL_HELPERS = 7;

// Written by the worker while the helpers wait on start; read by them
// between start and done. A thread's read buffer is its own: the worker's
// is buffers[0], helper i's buffers[i + 1].
struct RowFillPool {
    int32_t wanted = -1;   // helpers to run; -1 until first chosen
    int32_t running = 0;
    PlatformThread* threads[MOST_ROW_FILL_HELPERS] = {};
    PlatformSemaphore* start = nullptr;
    PlatformSemaphore* done = nullptr;
    const RowFill* fills = nullptr;
    int32_t count = 0;
    // When set, the fills are parts of the bins to run it over instead.
    void (*pass)(int32_t first_bin, int32_t bins) = nullptr;
    int32_t pass_source = 0, pass_destination = 0, pass_end = 0;
    std::vector<RowFill> parts;
    std::atomic<int32_t> next{0};
    std::atomic<int> quit{0};
    std::atomic<int32_t> helpers_started{0};  // numbers the helpers' buffers
    std::vector<uint8_t> buffers[MOST_ROW_FILL_HELPERS + 1];
};

extern RowFillPool& row_fill_pool;

// Sums every fill into its row and returns when all are done; no two fills
// may share a bin of a row. Worker thread only: the helper threads take fills while it waits.
void fill_rows(const RowFill* fills, int32_t count);
// Threads that fill rows: the caller and its helpers.
int32_t row_fill_threads();
// Helpers beside the caller, at most 7; -1, the default, is one fewer than
// the processors. The running helpers end first.
void set_row_fill_helpers(int32_t helpers);
// Ends the helpers; the next fill_rows starts them again.
void stop_row_fill_helpers();
// Appends the fill of a whole row as parts of its bins, one for each thread.
void add_split_row_fill(std::vector<RowFill>& fills, const RowFill& whole);
// The E key's stretch: from row source up to row end (not included), oldest
// first, each row halved into row destination and the row after it, which
// then moves on two rows. The R key's merge: row destination = row source +
// the row before it, newest first, source moving back two rows and
// destination one, until destination reaches end. Each thread takes a part
// of the bins through every row in that order, so that no row is
// overwritten before it has been read, to the same bits as one thread.
// False when stop_flag ended it early. Worker thread only.
bool halve_rows_in_pairs(int32_t source, int32_t destination, int32_t end);
bool merge_rows_in_pairs(int32_t source, int32_t destination, int32_t end);
