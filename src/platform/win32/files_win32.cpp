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

struct OutputFile {
    int fd;
};

OutputFile* output_open(const char* path, bool overwrite, int* error) {
    int flags = _O_WRONLY | _O_CREAT | _O_BINARY | _O_NOINHERIT | (overwrite ? _O_TRUNC : _O_EXCL);
    int fd = _open(path, flags, _S_IREAD | _S_IWRITE);
    if (fd < 0) {
        *error = errno;
        return nullptr;
    }
    return new OutputFile{fd};
}

bool output_write(OutputFile* file, const void* data, size_t bytes, int* error) {
    const uint8_t* at = static_cast<const uint8_t*>(data);
    while (bytes > 0) {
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
    int result = _close(file->fd);
    if (result != 0) *error = errno;
    delete file;
    return result == 0;
}

int64_t output_size(OutputFile* file) { return _filelengthi64(file->fd); }

bool output_truncate(OutputFile* file, int64_t size, int* error) {
    int result = _chsize_s(file->fd, size);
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
    if (size.QuadPart > 0) {
        HANDLE mapping = CreateFileMappingA(h, nullptr, PAGE_READONLY, 0, 0, nullptr);
        void* p = mapping ? MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0) : nullptr;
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
    if (file->bytes) UnmapViewOfFile(file->bytes);
    *file = MappedFile{};
}
