/*
 * The stored samples of an opened file seen in place, through a read-only
 * map of the file, for a reader that goes over every sample once (a
 * preview): no copy into a buffer of the reader's, which for a file in the
 * page cache costs more than the reading itself.
 *
 * A file cut short after it was mapped turns the touching of a page past
 * its new end into SIGBUS. The bytes are therefore touched only inside
 * FitsGuarded: a SIGBUS there ends the work at once and says so, and the
 * reader reads those samples again through FitsReadStretchRaw, which tells
 * a short file (or a disk's error) as it always does. The last page of a
 * file cut short reads zeros past the new end, with no signal: the reader
 * asks FitsMappedHeld after its work whether the file still holds what it
 * looked at.
 */
#include "fits/fits_internal.h"

#include <csetjmp>
#include <csignal>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <atomic>
#include <mutex>

namespace {

/* The guard of the work this thread runs inside FitsGuarded, or null. */
thread_local sigjmp_buf *fitsGuard = nullptr;
/* What SIGBUS did before the guard's handler: it still does it for a
   SIGBUS outside every guard. */
struct sigaction fitsBusBefore;
std::once_flag fitsBusOnce;

void FitsOnBus(int sig, siginfo_t *info, void *context)
{
    /* Only a fault leaves the guard: a SIGBUS another process sent (or
       this one raised), whose si_code is 0 or below, does what it would
       have done without the map, whatever this thread was doing. */
    sigjmp_buf *guard = fitsGuard;
    if (guard != nullptr && info != nullptr && info->si_code > 0) {
        fitsGuard = nullptr;
        siglongjmp(*guard, 1);
    }
    /* Not a guarded page: the disposition it had before. A fault comes
       back when the instruction runs again; a SIGBUS sent by a process is
       sent again. */
    if (fitsBusBefore.sa_flags & SA_SIGINFO && fitsBusBefore.sa_sigaction != nullptr) {
        fitsBusBefore.sa_sigaction(sig, info, context);
        return;
    }
    /* A sent one ignored before is ignored, the handler kept for the
       faults to come (a fault is never ignored: put back, it ends the
       process). */
    const bool sent = info == nullptr || info->si_code <= 0;
    if (sent && !(fitsBusBefore.sa_flags & SA_SIGINFO) && fitsBusBefore.sa_handler == SIG_IGN)
        return;
    sigaction(SIGBUS, &fitsBusBefore, nullptr);
    if (sent)
        raise(SIGBUS);
}

/* Installs the guard's handler, once for the process, before any thread
   of a job that touches the map starts. SA_NODEFER leaves SIGBUS
   unblocked in the handler, so that leaving it by siglongjmp (which puts
   back no signal mask) leaves the mask as it was. */
void FitsInstallGuard()
{
    std::call_once(fitsBusOnce, [] {
        struct sigaction sa {};
        sa.sa_sigaction = FitsOnBus;
        sa.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGBUS, &sa, &fitsBusBefore);
    });
}

} // namespace

void FitsMapFile(FitsFile *file, uint64_t end)
{
#if defined(__SANITIZE_THREAD__)
    /* ThreadSanitizer's runtime loses its state when a handler leaves by
       siglongjmp (the next SIGBUS ends the process): under it every sample
       is read, on the same threads. */
    (void)file;
    (void)end;
    return;
#endif
    struct stat st;
    if (file->gz != nullptr || file->fd < 0 || fstat(file->fd, &st) != 0 || st.st_size <= 0)
        return;
    /* Only what the file holds now is mapped, and only up to the end of
       the data. */
    uint64_t length = std::min<uint64_t>((uint64_t)st.st_size, end);
    if (length == 0 || length > SIZE_MAX)
        return;
    void *p = mmap(nullptr, (size_t)length, PROT_READ, MAP_PRIVATE, file->fd, 0);
    if (p == MAP_FAILED)
        return;
    FitsInstallGuard();
    file->map = (const unsigned char *)p;
    file->mapLength = length;
}

void FitsUnmapFile(FitsFile *file)
{
    if (file->map != nullptr)
        munmap((void *)file->map, (size_t)file->mapLength);
    file->map = nullptr;
    file->mapLength = 0;
}

const unsigned char *FitsMappedSamples(const FITSFILE *file, const FITSHEADER *hdr, uint64_t first, uint64_t count)
{
    int bytes = FitsSampleBytes(hdr->BITPIX);
    if (file == nullptr || file->map == nullptr || bytes == 0 || first > UINT64_MAX / 2 / (uint64_t)bytes ||
        count > UINT64_MAX / 2 / (uint64_t)bytes)
        return nullptr;
    uint64_t at = hdr->HeaderSize + first * (uint64_t)bytes, n = count * (uint64_t)bytes;
    if (at > file->mapLength || n > file->mapLength - at)
        return nullptr;
    return file->map + at;
}

bool FitsMappedHeld(const FITSFILE *file, const FITSHEADER *hdr, uint64_t first, uint64_t count)
{
    struct stat st;
    const unsigned char *p = FitsMappedSamples(file, hdr, first, count);
    if (p == nullptr || fstat(file->fd, &st) != 0 || st.st_size < 0)
        return false;
    return (uint64_t)(p - file->map) + count * (uint64_t)FitsSampleBytes(hdr->BITPIX) <= (uint64_t)st.st_size;
}

bool FitsGuardedCall(void (*work)(void *), void *context)
{
    /* A fault while SIGBUS is blocked (a mask the process inherited) ends
       the process whatever its handler: SIGBUS is let through for the
       work, and blocked again after it when it was. */
    sigset_t bus, before;
    sigemptyset(&bus);
    sigaddset(&bus, SIGBUS);
    const bool blocked = pthread_sigmask(SIG_UNBLOCK, &bus, &before) == 0 && sigismember(&before, SIGBUS) == 1;
    sigjmp_buf guard;
    sigjmp_buf *outer = fitsGuard;
    bool done = false;
    /* The mask is not saved: nothing in the handler changes it. */
    if (sigsetjmp(guard, 0) == 0) {
        fitsGuard = &guard;
        /* No touching of the map moves out of the guard. */
        std::atomic_signal_fence(std::memory_order_seq_cst);
        work(context);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        done = true;
    }
    fitsGuard = outer;
    if (blocked)
        pthread_sigmask(SIG_BLOCK, &bus, nullptr);
    return done;
}
