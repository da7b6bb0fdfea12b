/*
 * The stretch reader: samples a stretch at a time from one opened file,
 * for a reader that keeps no buffer for the whole image (a preview).
 */
#include "fits/fits_internal.h"

#include <cstring>

int FitsOpenSamples(const FITSHEADER *hdr)
{
    return FitsOpenRegular(hdr->FileName);
}

int16_t FitsReadStretch(int fd, const FITSHEADER *hdr, uint64_t first, uint64_t count, double *buf)
{
    /* What the file does not hold reads as the zero fill of a new buffer. */
    int bytes = FitsSampleBytes(hdr->BITPIX);
    uint64_t read = 0;
    bool ok = false;
    if (fd >= 0 && bytes != 0)
        ok = FitsReadPart(fd, hdr, buf, bytes, first, first + count, &read);
    if (read < count)
        memset(buf + read, 0, (size_t)(count - read) * sizeof(double));
    return ok ? 1 : 0;
}
