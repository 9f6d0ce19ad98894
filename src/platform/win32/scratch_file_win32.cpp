// History files on Win32: a handle opened without sharing is the exclusive
// lock, positioned reads and writes take 64-bit offsets.
#include "platform/scratch_file.h"

#include <windows.h>

ScratchFault scratch_faults[2];

// File handles are kernel handles, whose values fit in 32 bits.
static HANDLE handle_of(int file) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(file)); }

// A link (any reparse point), folder or device is no file of ours.
static bool is_regular(HANDLE h) {
    BY_HANDLE_FILE_INFORMATION info;
    return GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info) &&
           !(info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
}

int scratch_open(const char* name) {
    // Share mode 0: while the handle is open no other open of the file, in
    // this process or another, succeeds, so it can be neither used nor
    // deleted by another. DELETE access lets this process remove it while
    // it holds it. A link is opened as itself, never followed.
    HANDLE h = CreateFileA(name, GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) return SCRATCH_IN_USE;
        DWORD attributes = GetFileAttributesA(name);
        bool folder = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
        return folder ? SCRATCH_NOT_REGULAR : SCRATCH_OPEN_FAILED;
    }
    if (!is_regular(h)) {
        CloseHandle(h);
        return SCRATCH_NOT_REGULAR;
    }
    intptr_t value = reinterpret_cast<intptr_t>(h);
    // Empty it only now that it is ours.
    if (value < 0 || value > 0x7fffffff || !SetEndOfFile(h)) {
        CloseHandle(h);
        return SCRATCH_OPEN_FAILED;
    }
    return static_cast<int>(value);
}

bool scratch_transfer(int file, int64_t offset, char* p, size_t bytes, bool writing) {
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

void scratch_close(int file) {
    if (file >= 0) CloseHandle(handle_of(file));
}

// Marks the file open on h for deletion. POSIX semantics, where the system
// has them (Windows 10 and Wine), take the name away at once; otherwise it
// goes when the last handle to the file closes.
static void delete_file_of(HANDLE h) {
    struct {
        DWORD flags;
    } now = {0x1 | 0x2};  // FILE_DISPOSITION_FLAG_DELETE | _POSIX_SEMANTICS
    const auto disposition_ex = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);  // FileDispositionInfoEx
    if (SetFileInformationByHandle(h, disposition_ex, &now, sizeof now)) return;
    FILE_DISPOSITION_INFO on_close = {TRUE};
    SetFileInformationByHandle(h, FileDispositionInfo, &on_close, sizeof on_close);
}

// A file another viewer holds is open without sharing, so the open for
// deletion fails and it keeps its file; a missing name fails the same quiet
// way, and a link or folder is left alone.
void scratch_remove_if_free(const char* name) {
    HANDLE h = CreateFileA(name, DELETE, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    if (is_regular(h)) delete_file_of(h);
    CloseHandle(h);
}

// The handle was opened without sharing: nobody can have renamed or replaced
// the file since, so the name still names it.
void scratch_remove_if_held(const char* name, int file) {
    (void)name;
    if (file >= 0 && is_regular(handle_of(file))) delete_file_of(handle_of(file));
}
