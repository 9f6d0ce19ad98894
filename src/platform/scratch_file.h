// History files: created or emptied under an exclusive lock, 64-bit offsets.
#pragma once
#include <cstddef>
#include <cstdint>

enum { SCRATCH_OPEN_FAILED = -1, SCRATCH_IN_USE = -2, SCRATCH_NOT_REGULAR = -3 };

// Opens name for reading and writing, creating it; takes an exclusive lock
// first and only then empties it, so a file another process holds is never
// touched. A symbolic link, directory, FIFO or device is not opened for
// use. Returns a handle >= 0, SCRATCH_IN_USE, SCRATCH_NOT_REGULAR or
// SCRATCH_OPEN_FAILED.
int scratch_open(const char* name);
// true when all bytes were written or read.
bool scratch_write(int file, int64_t offset, const void* data, size_t bytes);
bool scratch_read(int file, int64_t offset, void* data, size_t bytes);
void scratch_close(int file);
// Removes name, a regular file, unless another process holds its lock; a
// missing name is passed over.
void scratch_remove_if_free(const char* name);
// Removes name while it still names the regular file open on file, whose
// lock this process holds; for another thread of the process that still has
// the file open. Never removes a file another process holds.
void scratch_remove_if_held(const char* name, int file);
