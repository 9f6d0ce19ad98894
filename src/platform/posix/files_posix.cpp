// Output files and read-only mappings on POSIX.
#include "platform/files.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

// Writes output under a temporary name in the target's directory and gives it the final name when
// it closes, so a reader of the path does not meet a half-written file. output_open creates the
// temporary, output_write, output_truncate and output_sync work on its descriptor, and either
// output_close or output_discard must end the sequence, since both free the OutputFile. The rest
// stands apart from that state: existence, rename and removal by name, and read-only mappings that
// file_map makes and file_unmap releases.
struct OutputFile {
    int fd;
    std::string path, temporary;
    bool overwrite;
};

// stat follows symbolic links, so a link counts as what it points to.
OutputPlace output_place(const char* path) {
    struct stat s;
    // A path that cannot be looked at is left to the creation to report.
    if (stat(path, &s) != 0) return PLACE_ABSENT;
    return S_ISREG(s.st_mode) ? PLACE_FILE : PLACE_OTHER;
}

// path.<pid>-<n>.tmp, created exclusively.
static int create_beside(const char* path, std::string* temporary, int* error) {
    for (int n = 0; n < 1000; n++) {
        *temporary = std::string(path) + "." + std::to_string(getpid()) + "-" + std::to_string(n) + ".tmp";
        int fd = open(temporary->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) return fd;
        // Only a name already taken is worth another number; any other error would repeat. After
        // 1000 taken names the error reported is EEXIST.
        if (errno != EEXIST) break;
    }
    *error = errno;
    return -1;
}

// Leaves an empty file under the returned name, which holds the name against others; the caller
// has to remove or replace it.
bool output_temporary_beside(const char* path, std::string* temporary, int* error) {
    int fd = create_beside(path, temporary, error);
    if (fd < 0) return false;
    close(fd);
    return true;
}

OutputFile* output_open(const char* path, bool overwrite, int* error) {
    OutputPlace place = output_place(path);
    // Tested before the kind of place, so without overwrite an existing directory or device gives
    // EEXIST, not EINVAL.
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

// Loops because write may take fewer bytes than asked. On failure, part of the data may already be
// in the file and the offset has moved past it.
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

// Frees file whether it succeeds or fails, so the pointer is dead afterwards. On failure the
// temporary is removed too.
bool output_close(OutputFile* file, int* error) {
    // On the disk before it takes the name, so that a crash never leaves a
    // name on a file cut short.
    bool ok = fsync(file->fd) == 0 || errno == EINVAL || errno == EROFS;
    if (!ok) *error = errno;
    if (close(file->fd) != 0 && ok) {
        *error = errno;
        ok = false;
    }
    // What stands at the path now is replaced only when it is a regular file.
    if (ok && file->overwrite && output_place(file->path.c_str()) == PLACE_OTHER) {
        *error = EINVAL;
        ok = false;
    }
    // Without overwrite the rename itself refuses an existing name, which covers a file that
    // appeared at the path after output_open looked.
    if (ok) ok = file_rename(file->temporary.c_str(), file->path.c_str(), file->overwrite, error);
    if (!ok) unlink(file->temporary.c_str());
    delete file;
    return ok;
}

void output_discard(OutputFile* file) {
    close(file->fd);
    unlink(file->temporary.c_str());
    delete file;
}

int64_t output_size(OutputFile* file) {
    struct stat s;
    return fstat(file->fd, &s) == 0 ? int64_t(s.st_size) : -1;
}

// ftruncate leaves the write offset where it was, hence the seek: after 100 bytes cut to 60, the
// next write lands at 60 instead of leaving 40 zero bytes before it.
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
    // These two errors mean the flag or the call is not supported, so the link below gets its
    // turn. Others, EEXIST among them, are final.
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
    // A name that is already gone counts as removed.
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
    // mmap refuses a length of zero, so an empty file succeeds with out left as it was reset
    // above.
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
    // The mapping keeps its own hold on the file, so the descriptor can go.
    close(fd);
    return true;
}

// Resetting the struct makes a second call harmless.
void file_unmap(MappedFile* file) {
    if (file->bytes) munmap(const_cast<uint8_t*>(file->bytes), file->size);
    *file = MappedFile{};
}
