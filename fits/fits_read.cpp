/*
 * Sample reading: a file opened only when it is a regular one (and read
 * through its inflating reader when it is gzip-compressed), the samples
 * read from that one descriptor in cache-sized blocks widened to doubles,
 * spread over the cores for a whole image (FitsReadImage).
 */
#include "fits/fits_internal.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <fcntl.h>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

/* Why the last FitsReadImage on this thread found its file damaged. */
thread_local char fitsReadFailure[96];

/* Widens n big-endian samples of the given format to doubles. Written as
   plain loops over memcpy'd words so that the compiler vectorises them. */
void FitsConvert(int16_t bitpix, const unsigned char *in, double *out, size_t n)
{
    switch (bitpix) {
    case 8:
        for (size_t i = 0; i < n; i++)
            out[i] = in[i];
        break;
    case 16:
        for (size_t i = 0; i < n; i++) {
            uint16_t u;
            memcpy(&u, in + 2 * i, 2);
            out[i] = (int16_t)__builtin_bswap16(u);
        }
        break;
    case 32:
        for (size_t i = 0; i < n; i++) {
            uint32_t u;
            memcpy(&u, in + 4 * i, 4);
            out[i] = (int32_t)__builtin_bswap32(u);
        }
        break;
    case -32: {
        size_t i = 0;
#if defined(__SSE2__)
        /* Four at a time: the bytes of each word reversed by shifts and
           masks, the floats widened by cvtps2pd, which rounds nothing and
           treats a NaN as the one-at-a-time conversion does. */
        const __m128i mid = _mm_set1_epi32(0x00ff00);
        for (; i + 4 <= n; i += 4) {
            __m128i v = _mm_loadu_si128((const __m128i *)(in + 4 * i));
            v = _mm_or_si128(_mm_or_si128(_mm_slli_epi32(v, 24), _mm_srli_epi32(v, 24)),
                             _mm_or_si128(_mm_and_si128(_mm_slli_epi32(v, 8), _mm_slli_epi32(mid, 8)),
                                          _mm_and_si128(_mm_srli_epi32(v, 8), mid)));
            __m128 f = _mm_castsi128_ps(v);
            _mm_storeu_pd(out + i, _mm_cvtps_pd(f));
            _mm_storeu_pd(out + i + 2, _mm_cvtps_pd(_mm_movehl_ps(f, f)));
        }
#endif
        for (; i < n; i++) {
            uint32_t u;
            float f;
            memcpy(&u, in + 4 * i, 4);
            u = __builtin_bswap32(u);
            memcpy(&f, &u, 4);
            out[i] = f;
        }
        break;
    }
    default:
        break;
    }
}

} // namespace

void FitsWidenSamples(int16_t bitpix, const unsigned char *raw, double *out, size_t n)
{
    FitsConvert(bitpix, raw, out, n);
}

int FitsOpenRegular(const char *name)
{
    int fd = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st;
    int flags = fcntl(fd, F_GETFL);
    if (fstat(fd, &st) != 0 || flags == -1 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1) {
        close(fd);
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return -1;
    }
    return fd;
}

size_t FitsPread(int fd, void *p, size_t n, uint64_t offset)
{
    size_t done = 0;
    while (done < n) {
        ssize_t got = pread(fd, (char *)p + done, n - done, (off_t)(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += (size_t)got;
    }
    return done;
}

bool FitsOpenFile(const char *name, size_t window, FitsFile *file)
{
    file->fd = FitsOpenRegular(name);
    file->gz = nullptr;
    if (file->fd < 0)
        return false;
    /* By its first bytes, whatever its name: a FITS file starts with
       "SIMPLE", never with gzip's magic. */
    if (FitsIsGzip(file->fd)) {
        file->gz = FitsInflateOpen(file->fd, window);
        if (file->gz == nullptr) {
            close(file->fd);
            file->fd = -1;
            errno = ENOMEM;
            return false;
        }
    }
    return true;
}

void FitsCloseFile(FitsFile *file)
{
    FitsInflateClose(file->gz);
    if (file->fd >= 0)
        close(file->fd);
    file->fd = -1;
    file->gz = nullptr;
}

size_t FitsReadAt(const FitsFile *file, void *p, size_t n, uint64_t offset)
{
    if (file->gz)
        return FitsInflateAt(file->gz, p, n, offset);
    /* A read that fails (a disk's I/O error) is not the end of the file:
       it is kept, for FitsFileDamage to tell. */
    errno = 0;
    size_t got = FitsPread(file->fd, p, n, offset);
    if (got < n && errno != 0)
        __atomic_store_n(&file->readError, errno, __ATOMIC_RELAXED);
    return got;
}

const char *FitsFileDamage(const FitsFile *file)
{
    if (file->gz)
        return FitsInflateDamage(file->gz);
    int error = __atomic_load_n(&file->readError, __ATOMIC_RELAXED);
    return error ? strerror(error) : "";
}

int FitsSampleBytes(int16_t bitpix)
{
    switch (bitpix) {
    case 8: return 1;
    case 16: return 2;
    case 32:
    case -32: return 4;
    default: return 0;
    }
}

bool FitsReadPart(const FitsFile *file, const FITSHEADER *hdr, double *out, int bytes, uint64_t first,
                  uint64_t end, uint64_t *read)
{
    /* One block's scratch for each thread that reads, kept for the
       thread's life (named in fits_internal.h). */
    thread_local std::vector<unsigned char> chunk(FITS_CHUNK_SAMPLES * 4);
    for (uint64_t done = first; done < end;) {
        size_t want = (size_t)(end - done < FITS_CHUNK_SAMPLES ? end - done : FITS_CHUNK_SAMPLES);
        size_t got = FitsReadAt(file, chunk.data(), want * (size_t)bytes, hdr->HeaderSize + done * (uint64_t)bytes);
        size_t samples = got / (size_t)bytes;
        FitsConvert(hdr->BITPIX, chunk.data(), out + (done - first), samples);
        done += samples;
        if (samples != want) {
            if (read)
                *read = done - first;
            return false;
        }
    }
    if (read)
        *read = end - first;
    return true;
}

namespace {

/* The samples of a compressed file inflated at once (FitsInflateWhole)
   and widened on every core; false when the file is not one that can be. */
bool FitsReadWhole(const FitsFile *file, const FITSHEADER *hdr, double *buf, int bytes)
{
    const uint64_t count = FitsSampleCount(hdr), data = count * (uint64_t)bytes;
    const uint64_t need = hdr->HeaderSize + (data + FITS_BLOCK - 1) / FITS_BLOCK * FITS_BLOCK;
    if (need > FITS_GZ_WHOLE_MAX)
        return false;
    std::unique_ptr<unsigned char[]> raw(new (std::nothrow) unsigned char[(size_t)need]);
    if (!raw || !FitsInflateWhole(file->fd, need, hdr->HeaderSize + data, raw.get()))
        return false;
    const unsigned char *samples = raw.get() + hdr->HeaderSize;
    FitsParallel(count, [&](uint64_t first, uint64_t end) {
        FitsConvert(hdr->BITPIX, samples + first * (uint64_t)bytes, buf + first, (size_t)(end - first));
    });
    return true;
}

} // namespace

bool FitsReadSamples(const FitsFile *file, const FITSHEADER *hdr, double *buf)
{
    int bytes = FitsSampleBytes(hdr->BITPIX);
    /* A record whose BITPIX was never set: the samples are skipped. */
    if (bytes == 0)
        return true;
    uint64_t count = FitsSampleCount(hdr);
    if (file->gz) {
        /* A stream inflates in order, on one thread; the widening keeps
           up with it. Once every sample is in, the stream's end is looked
           at: the padding of the last block and the trailer of its member
           follow, with the CRC that says whether the bytes were sound. */
        if (FitsReadWhole(file, hdr, buf, bytes))
            return true;
        uint64_t end = hdr->HeaderSize + count * (uint64_t)bytes;
        return FitsReadPart(file, hdr, buf, bytes, 0, count) &&
               FitsInflateEndsClean(file->gz, end, 2 * (uint64_t)FITS_BLOCK);
    }
    std::vector<char> ok(FitsParts(count), 1);
    FitsParallel(count, [&](uint64_t first, uint64_t end) {
        ok[first / FITS_PART_SAMPLES] = FitsReadPart(file, hdr, buf + first, bytes, first, end);
    });
    return std::all_of(ok.begin(), ok.end(), [](char c) { return c != 0; });
}

int16_t FitsReadImage(FITSHEADER *hdr, double *buf)
{
    fitsReadFailure[0] = '\0';
    if (hdr->pImage == nullptr)
        return 0;
    FitsFile file;
    if (!FitsOpenFile(hdr->FileName, FITS_GZ_FORWARD, &file))
        return 0;
    bool ok = FitsReadSamples(&file, hdr, buf);
    snprintf(fitsReadFailure, sizeof fitsReadFailure, "%s", FitsFileDamage(&file));
    FitsCloseFile(&file);
    return ok ? 1 : 0;
}

const char *FitsReadFailure(void)
{
    return fitsReadFailure;
}
