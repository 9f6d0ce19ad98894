// Output files and read-only mappings on Windows: the C run-time's
// descriptors for writing, which report errno as POSIX does, and a file
// mapping for reading.
#include "platform/files.h"

#include <windows.h>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <string>

// Output is written to a temporary file beside its target and takes the final name only when
// output_close succeeds, so a failed or discarded run leaves an existing target as it was.
// output_open decides whether the target may be written and creates the temporary. Writes,
// truncation and syncs then go through its descriptor until output_close or output_discard ends
// the object's life; the pointer is invalid after either. Failures are reported through an errno
// value, with Win32 codes translated first. Reading is separate: file_map gives a read-only view
// that file_unmap releases.
struct OutputFile {
    int fd;
    std::string path, temporary;
    bool overwrite;
};

OutputPlace output_place(const char* path) {
    DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) return PLACE_ABSENT;
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) return PLACE_OTHER;
    // Device names (NUL, CON, COM1) have attributes too: only a disk file
    // counts. No access asked: nothing is read, and a pipe is not waited for.
    HANDLE h = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return PLACE_OTHER;
    DWORD type = GetFileType(h);
    CloseHandle(h);
    return type == FILE_TYPE_DISK ? PLACE_FILE : PLACE_OTHER;
}

// path.<pid>-<n>.tmp, created exclusively.
static int create_beside(const char* path, std::string* temporary, int* error) {
    // Only a name already taken moves on to the next number: for out.ts in process 42,
    // out.ts.42-0.tmp is tried first, then out.ts.42-1.tmp. Any other error would recur with every
    // name, so it ends the search. After 1000 taken names the error is EEXIST.
    for (int n = 0; n < 1000; n++) {
        *temporary = std::string(path) + "." + std::to_string(GetCurrentProcessId()) + "-" +
                     std::to_string(n) + ".tmp";
        int fd = _open(temporary->c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                       _S_IREAD | _S_IWRITE);
        if (fd >= 0) return fd;
        if (errno != EEXIST) break;
    }
    *error = errno;
    return -1;
}

// The empty file stays on disk to hold the name, so on success its removal falls to the caller.
bool output_temporary_beside(const char* path, std::string* temporary, int* error) {
    int fd = create_beside(path, temporary, error);
    if (fd < 0) return false;
    _close(fd);
    return true;
}

OutputFile* output_open(const char* path, bool overwrite, int* error) {
    OutputPlace place = output_place(path);
    // Tested before the kind of place: without overwrite a folder or device gives EEXIST too, and
    // EINVAL is left for the overwrite case.
    if (place != PLACE_ABSENT && !overwrite) {
        *error = EEXIST;
        return nullptr;
    }
    if (place == PLACE_OTHER) {
        *error = EINVAL;
        return nullptr;
    }
    std::string temporary;
    int fd = create_beside(path, &temporary, error);
    if (fd < 0) return nullptr;
    return new OutputFile{fd, path, temporary, overwrite};
}

bool output_write(OutputFile* file, const void* data, size_t bytes, int* error) {
    const uint8_t* at = static_cast<const uint8_t*>(data);
    while (bytes > 0) {
        // _write returns an int, so a chunk stops at 1 GiB to keep the count positive. 2.5 GiB
        // goes out as 1, 1 and 0.5 GiB when each call takes its whole chunk; a short write just
        // continues from where it ended.
        unsigned chunk = bytes > (1u << 30) ? (1u << 30) : static_cast<unsigned>(bytes);
        int n = _write(file->fd, at, chunk);
        if (n <= 0) {
            *error = n < 0 ? errno : ENOSPC;
            return false;
        }
        at += n;
        bytes -= static_cast<size_t>(n);
    }
    return true;
}

bool output_close(OutputFile* file, int* error) {
    // Flushed before the rename, so the final name is not given to data still in the system's
    // cache. The descriptor is closed even when this fails, and the first error is the one kept.
    bool ok = _commit(file->fd) == 0;
    if (!ok) *error = errno;
    if (_close(file->fd) != 0 && ok) {
        *error = errno;
        ok = false;
    }
    // The target may have become a folder or device since output_open. Without overwrite no check
    // is needed, as the rename refuses any existing name.
    if (ok && file->overwrite && output_place(file->path.c_str()) == PLACE_OTHER) {
        *error = EINVAL;
        ok = false;
    }
    if (ok) ok = file_rename(file->temporary.c_str(), file->path.c_str(), file->overwrite, error);
    if (!ok) _unlink(file->temporary.c_str());
    delete file;
    return ok;
}

void output_discard(OutputFile* file) {
    _close(file->fd);
    _unlink(file->temporary.c_str());
    delete file;
}

int64_t output_size(OutputFile* file) { return _filelengthi64(file->fd); }

bool output_truncate(OutputFile* file, int64_t size, int* error) {
    int result = _chsize_s(file->fd, size);
    // _chsize_s returns its error code directly and leaves the file position alone; the seek makes
    // the next write continue at the new end.
    if (result != 0 || _lseeki64(file->fd, size, SEEK_SET) < 0) {
        *error = result != 0 ? result : errno;
        return false;
    }
    return true;
}

bool output_sync(OutputFile* file, int* error) {
    if (_commit(file->fd) == 0) return true;
    *error = errno;
    return false;
}

bool file_exists(const char* path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

// A name that is already missing counts as removed.
bool file_remove(const char* path) { return _unlink(path) == 0 || errno == ENOENT; }

static int errno_of(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION: return EACCES;
    case ERROR_NOT_ENOUGH_MEMORY: return ENOMEM;
    default: return EIO;
    }
}

bool file_rename(const char* from, const char* to, bool replace, int* error) {
    if (MoveFileExA(from, to, replace ? MOVEFILE_REPLACE_EXISTING : 0)) return true;
    DWORD code = GetLastError();
    *error = code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS ? EEXIST : errno_of(code);
    return false;
}

bool file_map(const char* path, MappedFile* out, int* error) {
    *out = MappedFile{};
    DWORD attributes = GetFileAttributesA(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        *error = EISDIR;
        return false;
    }
    HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        *error = errno_of(GetLastError());
        return false;
    }
    LARGE_INTEGER size;
    if (GetFileType(h) != FILE_TYPE_DISK || !GetFileSizeEx(h, &size)) {
        *error = EINVAL;
        CloseHandle(h);
        return false;
    }
    // Windows cannot map an empty file, so one succeeds with null bytes and size 0.
    if (size.QuadPart > 0) {
        HANDLE mapping = CreateFileMappingA(h, nullptr, PAGE_READONLY, 0, 0, nullptr);
        void* p = mapping ? MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0) : nullptr;
        // Read before the CloseHandle calls below, which could replace the last error.
        if (!p) *error = errno_of(GetLastError());
        // The view keeps the mapping and the file open by itself.
        if (mapping) CloseHandle(mapping);
        if (!p) {
            CloseHandle(h);
            return false;
        }
        out->bytes = static_cast<const uint8_t*>(p);
        out->size = static_cast<size_t>(size.QuadPart);
    }
    CloseHandle(h);
    return true;
}

void file_unmap(MappedFile* file) {
    // An empty file's mapping has no view to release. The reset below makes a second call
    // harmless.
    if (file->bytes) UnmapViewOfFile(file->bytes);
    *file = MappedFile{};
}
