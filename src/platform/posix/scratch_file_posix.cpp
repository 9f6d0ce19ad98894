// History files on POSIX: flock for exclusive use, pread/pwrite with 64-bit offsets.
#include "platform/scratch_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

ScratchFault scratch_faults[2];

static_assert(sizeof(off_t) == 8, "scratch files need 64-bit file offsets");

// true when name still names the file open on fd (not unlinked or replaced).
static bool name_is_file(const char* name, int fd) {
    struct stat by_name, by_handle;
    if (stat(name, &by_name) != 0 || fstat(fd, &by_handle) != 0) return false;
    return by_name.st_dev == by_handle.st_dev && by_name.st_ino == by_handle.st_ino;
}

static bool is_regular(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

int scratch_open(const char* name) {
    // flock locks belong to the open file description, so a second open of
    // the same file, in this process or another, cannot take the lock too.
    // A remover may unlink the name between our open and our lock: then
    // open again, so the lock is always on the file the name refers to.
    for (int attempt = 0; attempt < 8; attempt++) {
        // A link is never followed and only a regular file is used: a name
        // that points elsewhere must not get another file overwritten.
        int fd = open(name, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
        if (fd < 0) return errno == ELOOP || errno == EISDIR ? SCRATCH_NOT_REGULAR : SCRATCH_OPEN_FAILED;
        if (!is_regular(fd)) {
            close(fd);
            return SCRATCH_NOT_REGULAR;
        }
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            int error = errno;
            close(fd);
            return error == EWOULDBLOCK ? SCRATCH_IN_USE : SCRATCH_OPEN_FAILED;
        }
        if (!name_is_file(name, fd)) {
            close(fd);
            continue;
        }
        // Empty it only now that it is ours.
        if (ftruncate(fd, 0) != 0) {
            close(fd);
            return SCRATCH_OPEN_FAILED;
        }
        return fd;
    }
    return SCRATCH_OPEN_FAILED;
}

bool scratch_transfer(int file, int64_t offset, char* p, size_t bytes, bool writing) {
    if (file < 0 || offset < 0) return false;
    while (bytes > 0) {
        ssize_t n = writing ? pwrite(file, p, bytes, static_cast<off_t>(offset))
                            : pread(file, p, bytes, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        offset += n;
        bytes -= static_cast<size_t>(n);
    }
    return true;
}

void scratch_close(int file) {
    if (file >= 0) close(file);
}

void scratch_remove_if_free(const char* name) {
    // Take the lock first and unlink while holding it: a viewer that holds
    // the file keeps it, and one that opens the name meanwhile finds the
    // name gone once it has the lock and opens a fresh file.
    int fd = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return;
    if (is_regular(fd) && flock(fd, LOCK_EX | LOCK_NB) == 0 && name_is_file(name, fd)) unlink(name);
    close(fd);
}

void scratch_remove_if_held(const char* name, int file) {
    // A lock taken again through the same open file description succeeds;
    // through any other it fails while another holds it. So a handle that
    // was closed and its number reused never lets a file held elsewhere go.
    if (file < 0 || !is_regular(file) || !name_is_file(name, file)) return;
    if (flock(file, LOCK_EX | LOCK_NB) == 0) unlink(name);
}
