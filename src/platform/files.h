// Whole files: written once from start to end, or mapped for reading.
#pragma once
#include <cstddef>
#include <cstdint>

struct OutputFile;

// Creates path for writing; an existing file is an error (EEXIST) unless
// overwrite. nullptr on failure, with *error set to the errno.
OutputFile* output_open(const char* path, bool overwrite, int* error);
// All bytes or false (*error set; a full disk gives ENOSPC).
bool output_write(OutputFile* file, const void* data, size_t bytes, int* error);
// Flushes and closes; false when the last bytes could not be stored.
bool output_close(OutputFile* file, int* error);
// Bytes the file holds now, -1 when the system cannot tell; after a failed
// write, how far it got.
int64_t output_size(OutputFile* file);
// Cuts the file to size bytes; writing goes on at its end.
bool output_truncate(OutputFile* file, int64_t size, int* error);
// What was written reaches the disk; a file system that cannot sync is no failure.
bool output_sync(OutputFile* file, int* error);

bool file_exists(const char* path);
// Gives the file from the name to, in one step. replace: an existing to is
// replaced; otherwise it stays and the call fails with EEXIST. false with
// *error set (the errno) on failure; from is then still there.
bool file_rename(const char* from, const char* to, bool replace, int* error);
// false when the path could not be removed (a missing path is no failure).
bool file_remove(const char* path);

struct MappedFile {
    const uint8_t* bytes = nullptr;
    size_t size = 0;
};

// Maps path read-only; false with *error set when it cannot be read.
bool file_map(const char* path, MappedFile* out, int* error);
void file_unmap(MappedFile* file);
