/*
 * The image buffer and the memory policy: a buffer is asked for only when
 * the machine can still give it, and the one large buffer last given back
 * is kept for the next image of about its size.
 */
#include "fits/fits_internal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>
#include <unistd.h>

namespace {

/* Memory the machine can still give, in bytes: what the kernel reports as
   available, bounded by this process's data limit. */
uint64_t FitsAvailableMemory()
{
    uint64_t avail = 0;
    if (FILE *f = fopen("/proc/meminfo", "r")) {
        char line[128];
        while (fgets(line, sizeof line, f)) {
            unsigned long long kb;
            if (sscanf(line, "MemAvailable: %llu kB", &kb) == 1) {
                avail = (uint64_t)kb * 1024;
                break;
            }
        }
        fclose(f);
    }
    if (avail == 0) {
        long pages = sysconf(_SC_AVPHYS_PAGES);
        long size = sysconf(_SC_PAGESIZE);
        if (pages > 0 && size > 0)
            avail = (uint64_t)pages * (uint64_t)size;
    }
    struct rlimit rl;
    if (getrlimit(RLIMIT_DATA, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY && rl.rlim_cur < avail)
        avail = rl.rlim_cur;
    return avail;
}

/* The large buffer last handed out, and the one last given back. Opening
   one file after another of about the same size then writes into memory
   the system has already supplied, instead of having it supply, and zero,
   the whole image again page by page: on a virtual machine that costs
   several times the reading itself. The spare is kept only from one
   FitsFreeImage to the next FitsAllocImage, which takes it or lets it go
   before asking for more. Small buffers are left to the allocator. */
struct FitsBlock {
    double *p = nullptr;
    uint64_t count = 0;
};
FitsBlock fitsLive, fitsSpare;

void FitsDropSpare()
{
    free(fitsSpare.p);
    fitsSpare = FitsBlock();
}

} // namespace

int16_t FitsAllocImage(FITSHEADER *hdr, double **buf)
{
    *buf = nullptr;
    hdr->pImage = nullptr;
    uint64_t count = FitsSampleCount(hdr);
    if (count == 0 || count > UINT32_MAX) {
        FitsDropSpare();
        return 0;
    }
    double *p = nullptr;
    /* The spare serves an image that fills at least half of it; it is
       zeroed as a fresh buffer would be, on every core. */
    if (fitsSpare.p && count <= fitsSpare.count && count >= fitsSpare.count / 2) {
        p = fitsSpare.p;
        fitsSpare = FitsBlock();
        FitsParallel(count, [p](uint64_t first, uint64_t end) {
            memset(p + first, 0, (size_t)(end - first) * sizeof(double));
        });
    } else {
        FitsDropSpare();
        /* Ask before allocating, so that an absurd header cannot drive the
           machine out of memory. */
        if (count * sizeof(double) > FitsAvailableMemory())
            return 0;
        p = (double *)calloc((size_t)count, sizeof(double));
        if (p == nullptr)
            return 0;
    }
    fitsLive = count >= FITS_PART_SAMPLES ? FitsBlock{p, count} : FitsBlock();
    *buf = p;
    hdr->pImage = p;
    return 1;
}

int16_t FitsFreeImage(FITSHEADER *hdr, double *buf)
{
    if (buf != nullptr && buf == fitsLive.p) {
        FitsDropSpare();
        fitsSpare = fitsLive;
        fitsLive = FitsBlock();
    } else {
        free(buf);
    }
    hdr->pImage = nullptr;
    return 1;
}
