/*
 * The stretch reader: samples a stretch at a time from one opened file,
 * for a reader that keeps no buffer for the whole image (a preview). A
 * gzip-compressed file is inflated as the stretches ask, never whole.
 */
#include "fits/fits_internal.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <new>

FITSFILE *FitsOpenSamples(const FITSHEADER *hdr)
{
    FitsFile *file = new (std::nothrow) FitsFile;
    if (file == nullptr)
        return nullptr;
    if (!FitsOpenFile(hdr->FileName, FITS_GZ_WINDOW, file)) {
        delete file;
        return nullptr;
    }
    /* The data mapped, when it can be, for readers that look at the
       samples in place (FitsMappedSamples). */
    int bytes = FitsSampleBytes(hdr->BITPIX);
    uint64_t count = FitsSampleCount(hdr);
    if (bytes != 0 && count <= (UINT64_MAX - hdr->HeaderSize) / (uint64_t)bytes)
        FitsMapFile(file, hdr->HeaderSize + count * (uint64_t)bytes);
    return file;
}

void FitsCloseSamples(FITSFILE *file)
{
    if (file == nullptr)
        return;
    FitsUnmapFile(file);
    FitsCloseFile(file);
    delete file;
}

uint64_t FitsSamplesHeld(const FITSFILE *file, const FITSHEADER *hdr)
{
    /* The most bytes deflate codes in one byte of a stream. */
    const uint64_t DEFLATE_MOST = 1032;
    struct stat st;
    int bytes = FitsSampleBytes(hdr->BITPIX);
    if (file == nullptr || bytes == 0 || fstat(file->fd, &st) != 0 || st.st_size < 0)
        return 0;
    uint64_t size = (uint64_t)st.st_size, data;
    if (file->gz != nullptr)
        data = size > UINT64_MAX / DEFLATE_MOST ? UINT64_MAX : size * DEFLATE_MOST;
    else
        data = size > hdr->HeaderSize ? size - hdr->HeaderSize : 0;
    return std::min(FitsSampleCount(hdr), data / (uint64_t)bytes);
}

bool FitsSamplesCompressed(const FITSFILE *file)
{
    return file != nullptr && file->gz != nullptr;
}

const char *FitsSamplesDamage(const FITSFILE *file)
{
    return file != nullptr ? FitsFileDamage(file) : "";
}

int16_t FitsReadStretch(FITSFILE *file, const FITSHEADER *hdr, uint64_t first, uint64_t count, double *buf)
{
    /* What the file does not hold reads as the zero fill of a new buffer. */
    int bytes = FitsSampleBytes(hdr->BITPIX);
    uint64_t read = 0;
    bool ok = false;
    if (file != nullptr && bytes != 0) {
        ok = FitsReadPart(file, hdr, buf, bytes, first, first + count, &read);
        /* The stretch that ends the data ends a compressed stream too: its
           CRC is looked at there. */
        uint64_t total = FitsSampleCount(hdr);
        if (ok && file->gz != nullptr && first + count == total)
            ok = FitsInflateEndsClean(file->gz, hdr->HeaderSize + total * (uint64_t)bytes, 2 * (uint64_t)FITS_BLOCK);
    }
    if (read < count)
        memset(buf + read, 0, (size_t)(count - read) * sizeof(double));
    return ok ? 1 : 0;
}

int16_t FitsReadStretchRaw(FITSFILE *file, const FITSHEADER *hdr, uint64_t first, uint64_t count, unsigned char *raw,
                           uint64_t *got_)
{
    int bytes = FitsSampleBytes(hdr->BITPIX);
    uint64_t got = 0;
    bool ok = false;
    if (file != nullptr && bytes != 0) {
        /* One read for the stretch, as FitsReadPart reads a block: only
           whole samples count, the rest reads zero. */
        size_t want = (size_t)count * (size_t)bytes;
        got = FitsReadAt(file, raw, want, hdr->HeaderSize + first * (uint64_t)bytes) / (size_t)bytes;
        ok = got == count;
        uint64_t total = FitsSampleCount(hdr);
        if (ok && file->gz != nullptr && first + count == total)
            ok = FitsInflateEndsClean(file->gz, hdr->HeaderSize + total * (uint64_t)bytes, 2 * (uint64_t)FITS_BLOCK);
    }
    if (bytes != 0 && got < count)
        memset(raw + got * (uint64_t)bytes, 0, (size_t)(count - got) * (size_t)bytes);
    *got_ = got;
    return ok ? 1 : 0;
}
