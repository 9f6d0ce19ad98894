// Output files and read-only mappings on POSIX.
#include "platform/files.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

struct OutputFile {
    int fd;
};

OutputFile* output_open(const char* path, bool overwrite, int* error) {
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (overwrite ? O_TRUNC : O_EXCL);
    int fd = open(path, flags, 0644);
    if (fd < 0) {
        *error = errno;
        return nullptr;
    }
    return new OutputFile{fd};
}

bool output_write(OutputFile* file, const void* data, size_t bytes, int* error) {
    const uint8_t* at = static_cast<const uint8_t*>(data);
    while (bytes > 0) {
        ssize_t n = write(file->fd, at, bytes);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            *error = n < 0 ? errno : ENOSPC;
            return false;
        }
        at += n;
        bytes -= size_t(n);
    }
    return true;
}

bool output_close(OutputFile* file, int* error) {
    int result = close(file->fd);
    if (result != 0) *error = errno;
    delete file;
    return result == 0;
}

int64_t output_size(OutputFile* file) {
    struct stat s;
    return fstat(file->fd, &s) == 0 ? int64_t(s.st_size) : -1;
}

bool output_truncate(OutputFile* file, int64_t size, int* error) {
    if (ftruncate(file->fd, off_t(size)) != 0 || lseek(file->fd, off_t(size), SEEK_SET) < 0) {
        *error = errno;
        return false;
    }
    return true;
}

bool output_sync(OutputFile* file, int* error) {
    if (fsync(file->fd) == 0 || errno == EINVAL || errno == EROFS) return true;
    *error = errno;
    return false;
}

bool file_exists(const char* path) {
    struct stat s;
    return stat(path, &s) == 0;
}

bool file_rename(const char* from, const char* to, bool replace, int* error) {
    if (replace) {
        if (rename(from, to) == 0) return true;
        *error = errno;
        return false;
    }
#ifdef RENAME_NOREPLACE
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) {
        *error = errno;
        return false;
    }
#endif
    // Where renameat2 has no flags: a hard link fails on an existing name too.
    if (link(from, to) != 0) {
        *error = errno;
        return false;
    }
    unlink(from);
    return true;
}

bool file_remove(const char* path) {
    return unlink(path) == 0 || errno == ENOENT;
}

bool file_map(const char* path, MappedFile* out, int* error) {
    *out = MappedFile{};
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = errno;
        return false;
    }
    struct stat s;
    bool stated = fstat(fd, &s) == 0;
    if (!stated || !S_ISREG(s.st_mode)) {
        *error = !stated ? errno : S_ISDIR(s.st_mode) ? EISDIR : EINVAL;
        close(fd);
        return false;
    }
    if (s.st_size > 0) {
        void* p = mmap(nullptr, size_t(s.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        if (p == MAP_FAILED) {
            *error = errno;
            close(fd);
            return false;
        }
        madvise(p, size_t(s.st_size), MADV_SEQUENTIAL);
        out->bytes = static_cast<const uint8_t*>(p);
        out->size = size_t(s.st_size);
    }
    close(fd);
    return true;
}

void file_unmap(MappedFile* file) {
    if (file->bytes) munmap(const_cast<uint8_t*>(file->bytes), file->size);
    *file = MappedFile{};
}
