/*
 * Faults that are hard to arrange for real, for the tool's tests: loaded
 * into skorvane-tool with LD_PRELOAD, it takes over write(2) and pread(2)
 * as the environment asks.
 *   SKORVANE_FAULT_FULL=N   writes to regular files fail with ENOSPC once N
 *                           bytes went to them (a full disk)
 *   SKORVANE_FAULT_STOP=N   the process stops itself (SIGSTOP), once, before
 *                           the write to a regular file that would take the
 *                           bytes written to them past N, so that a test
 *                           can act while a picture is being written (0:
 *                           before the first write)
 *   SKORVANE_FAULT_PREAD=N  pread fails with EIO from its N+1st call on (a
 *                           disk that fails under the reader); a file is
 *                           not mapped (mmap of a descriptor fails with
 *                           ENODEV), so that every sample goes through
 *                           pread
 */
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <unistd.h>

namespace {

long Setting(const char *name)
{
    const char *v = getenv(name);
    return v ? atol(v) : -1;
}

std::atomic<long> written{0};
std::atomic<long> preads{0};
std::atomic<bool> stopped{false};

bool Regular(int fd)
{
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

/* The faults of a write of n bytes to a regular file: the stop, and how
   many of the bytes a full disk lets through (-1: none, errno set). */
long Allowed(size_t n)
{
    long stop = Setting("SKORVANE_FAULT_STOP");
    if (stop >= 0 && written.load() + (long)n > stop && !stopped.exchange(true))
        raise(SIGSTOP);
    long full = Setting("SKORVANE_FAULT_FULL");
    long before = written.load();
    if (full >= 0 && before >= full) {
        errno = ENOSPC;
        return -1;
    }
    return full >= 0 && before + (long)n > full ? full - before : (long)n;
}

extern "C" ssize_t pwrite(int fd, const void *buf, size_t n, off_t offset)
{
    if (fd > 2 && Regular(fd)) {
        long allowed = Allowed(n);
        if (allowed < 0)
            return -1;
        ssize_t done = syscall(SYS_pwrite64, fd, buf, (size_t)allowed, offset);
        if (done > 0)
            written.fetch_add(done);
        return done;
    }
    return syscall(SYS_pwrite64, fd, buf, n, offset);
}

extern "C" ssize_t pwrite64(int fd, const void *buf, size_t n, off_t offset)
{
    return pwrite(fd, buf, n, offset);
}

/* A full disk has no room to reserve either. */
extern "C" int fallocate(int fd, int mode, off_t offset, off_t len)
{
    long full = Setting("SKORVANE_FAULT_FULL");
    if (full >= 0 && written.load() + len > full) {
        errno = ENOSPC;
        return -1;
    }
    return (int)syscall(SYS_fallocate, fd, mode, offset, len);
}

extern "C" int fallocate64(int fd, int mode, off_t offset, off_t len)
{
    return fallocate(fd, mode, offset, len);
}

extern "C" ssize_t write(int fd, const void *buf, size_t n)
{
    if (fd > 2 && Regular(fd)) {
        long allowed = Allowed(n);
        if (allowed < 0)
            return -1;
        ssize_t done = syscall(SYS_write, fd, buf, (size_t)allowed);
        if (done > 0)
            written.fetch_add(done);
        return done;
    }
    return syscall(SYS_write, fd, buf, n);
}

extern "C" ssize_t pread(int fd, void *buf, size_t n, off_t offset)
{
    long fail = Setting("SKORVANE_FAULT_PREAD");
    if (fail >= 0 && preads.fetch_add(1) >= fail) {
        errno = EIO;
        return -1;
    }
    return syscall(SYS_pread64, fd, buf, n, offset);
}

extern "C" ssize_t pread64(int fd, void *buf, size_t n, off_t offset)
{
    return pread(fd, buf, n, offset);
}

extern "C" void *mmap(void *addr, size_t length, int prot, int flags, int fd, off_t offset)
{
    if (fd >= 0 && Setting("SKORVANE_FAULT_PREAD") >= 0) {
        errno = ENODEV;
        return MAP_FAILED;
    }
    return (void *)syscall(SYS_mmap, addr, length, prot, flags, fd, offset);
}

extern "C" void *mmap64(void *addr, size_t length, int prot, int flags, int fd, off_t offset)
{
    return mmap(addr, length, prot, flags, fd, offset);
}
