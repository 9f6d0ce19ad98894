// History files on Win32: a handle opened without sharing is the exclusive
// lock, positioned reads and writes take 64-bit offsets.
#include "platform/scratch_file.h"

#include <windows.h>

// File handles are kernel handles, whose values fit in 32 bits.
static HANDLE handle_of(int file) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(file)); }

int scratch_open(const char* name) {
    // Share mode 0: while the handle is open no other open of the file, in
    // this process or another, succeeds, and it cannot be deleted either.
    HANDLE h = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ? SCRATCH_IN_USE
                                                                                 : SCRATCH_OPEN_FAILED;
    }
    intptr_t value = reinterpret_cast<intptr_t>(h);
    // Empty it only now that it is ours. Like "w+b", a device is used as it is.
    if (value < 0 || value > 0x7fffffff ||
        (GetFileType(h) == FILE_TYPE_DISK && !SetEndOfFile(h))) {
        CloseHandle(h);
        return SCRATCH_OPEN_FAILED;
    }
    return static_cast<int>(value);
}

// Loops over short transfers; true when all bytes moved.
static bool transfer(int file, int64_t offset, char* p, size_t bytes, bool writing) {
    if (file < 0 || offset < 0) return false;
    HANDLE h = handle_of(file);
    while (bytes > 0) {
        DWORD chunk = bytes > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes);
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(static_cast<uint64_t>(offset));
        at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
        DWORD n = 0;
        BOOL ok = writing ? WriteFile(h, p, chunk, &n, &at) : ReadFile(h, p, chunk, &n, &at);
        if (!ok || n == 0) return false;
        p += n;
        offset += n;
        bytes -= n;
    }
    return true;
}

bool scratch_write(int file, int64_t offset, const void* data, size_t bytes) {
    return transfer(file, offset, const_cast<char*>(static_cast<const char*>(data)), bytes, true);
}

bool scratch_read(int file, int64_t offset, void* data, size_t bytes) {
    return transfer(file, offset, static_cast<char*>(data), bytes, false);
}

void scratch_close(int file) {
    if (file >= 0) CloseHandle(handle_of(file));
}

// A file another viewer holds is open without sharing, so the deletion fails
// and it keeps its file; a missing name fails the same quiet way.
void scratch_remove_if_free(const char* name) { DeleteFileA(name); }
