// History files: created or emptied under an exclusive lock, 64-bit offsets.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

enum { SCRATCH_OPEN_FAILED = -1, SCRATCH_IN_USE = -2, SCRATCH_NOT_REGULAR = -3 };

// Opens name for reading and writing, creating it; takes an exclusive lock
// first and only then empties it, so a file another process holds is never
// touched. A symbolic link, directory, FIFO or device is not opened for
// use. Returns a handle >= 0, SCRATCH_IN_USE, SCRATCH_NOT_REGULAR or
// SCRATCH_OPEN_FAILED.
int scratch_open(const char* name);

// Fault injection for tests, as SQLite's test file system has it: after
// scratch_fail_calls(SCRATCH_WRITE, first, count) the writes first ..
// first + count - 1 from then on (1: the next one) report failure and move
// no byte; count 0 takes the fault away; reads likewise. Set by a test
// while no transfer runs; the calls are counted on whatever thread makes
// them. Nothing is set in the program, where a call pays one flag load.
enum ScratchCall { SCRATCH_WRITE, SCRATCH_READ };
struct ScratchFault {
    std::atomic<bool> set{false};
    std::atomic<int64_t> calls{0};   // since it was set
    int64_t first = 0, last = 0;
};
extern ScratchFault scratch_faults[2];

inline void scratch_fail_calls(ScratchCall call, int64_t first, int64_t count) {
    ScratchFault& f = scratch_faults[call];
    f.set.store(false);
    f.calls.store(0);
    f.first = first;
    f.last = first + count - 1;
    f.set.store(count > 0, std::memory_order_release);
}

inline bool scratch_call_fails(ScratchCall call) {
    ScratchFault& f = scratch_faults[call];
    if (!f.set.load(std::memory_order_acquire)) return false;
    int64_t n = f.calls.fetch_add(1, std::memory_order_relaxed) + 1;
    return n >= f.first && n <= f.last;
}

// Moves all bytes between p and the file, over short transfers and
// interruptions; false when not all moved.
bool scratch_transfer(int file, int64_t offset, char* p, size_t bytes, bool writing);

// true when all bytes were written or read.
inline bool scratch_write(int file, int64_t offset, const void* data, size_t bytes) {
    if (scratch_call_fails(SCRATCH_WRITE)) return false;
    return scratch_transfer(file, offset, const_cast<char*>(static_cast<const char*>(data)), bytes, true);
}

inline bool scratch_read(int file, int64_t offset, void* data, size_t bytes) {
    if (scratch_call_fails(SCRATCH_READ)) return false;
    return scratch_transfer(file, offset, static_cast<char*>(data), bytes, false);
}

void scratch_close(int file);
// Removes name, a regular file, unless another process holds its lock; a
// missing name is passed over.
void scratch_remove_if_free(const char* name);
// Removes name while it still names the regular file open on file, whose
// lock this process holds; for another thread of the process that still has
// the file open. Never removes a file another process holds.
void scratch_remove_if_held(const char* name, int file);
