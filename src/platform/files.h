// Whole files: written once from start to end, or mapped for reading.
// Outputs never destroy what stood at their path: they are written beside
// it under a name of their own and renamed over it only when complete.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

struct OutputFile;

// What stands at an output's path, found without opening it (a FIFO would
// wait for a writer): nothing, a regular file (a link to one counts), or
// something else (a FIFO, a device, a folder), which outputs leave alone.
enum OutputPlace { PLACE_ABSENT, PLACE_FILE, PLACE_OTHER };
OutputPlace output_place(const char* path);

// Creates a new, empty file in path's folder for what is to become path;
// *temporary its name. false with *error the errno.
bool output_temporary_beside(const char* path, std::string* temporary, int* error);

// Starts path's new contents in a file beside it. What stands at path is
// an error unless overwrite (EEXIST), and something other than a regular
// file always is (EEXIST without overwrite, else EINVAL). nullptr on
// failure, with *error set to the errno.
OutputFile* output_open(const char* path, bool overwrite, int* error);
// All bytes or false (*error set; a full disk gives ENOSPC).
bool output_write(OutputFile* file, const void* data, size_t bytes, int* error);
// Flushes, closes and renames the new file over path (without overwrite
// only when path is still free). false when the last bytes could not be
// stored or the rename failed: the new file is removed and path keeps
// what it held.
bool output_close(OutputFile* file, int* error);
// Gives up the new file: closed and removed; path is untouched.
void output_discard(OutputFile* file);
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
