/*
 * The range scan: the smallest and largest sample of a loaded image, spread
 * over the cores, with the sign of a zero extreme settled as a scan in the
 * record's own order would settle it.
 */
#include "fits/fits_internal.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

/* The place of sample k in the order the range scan visits the samples:
   x outermost, then y, z innermost. */
uint64_t FitsScanOrder(const FITSHEADER *hdr, uint64_t k)
{
    uint64_t plane = (uint64_t)hdr->NAXIS1 * hdr->NAXIS2;
    uint64_t z = k / plane, rest = k % plane;
    uint64_t y = rest / hdr->NAXIS1, x = rest % hdr->NAXIS1;
    return (x * hdr->NAXIS2 + y) * hdr->NAXIS3 + z;
}

/* When the extreme found is a zero and the image holds zeros of both signs,
   the sign that wins is that of the first zero in the scan order: later
   zeros compare equal and do not replace it. */
double FitsFirstZero(const FITSHEADER *hdr, const double *buf, uint64_t count)
{
    uint64_t best = UINT64_MAX;
    double zero = 0.0;
    for (uint64_t k = 0; k < count; k++) {
        if (buf[k] == 0.0) {
            uint64_t order = FitsScanOrder(hdr, k);
            if (order < best) {
                best = order;
                zero = buf[k];
            }
        }
    }
    return zero;
}

struct FitsRange {
    double lo = 1.0e38, hi = -1.0e38;
};

/* The range of samples [first, end), in memory order with eight running
   pairs the compiler keeps in vector registers; a not-a-number sample
   never compares, so it never becomes an extreme. */
FitsRange FitsScanPart(const double *buf, uint64_t first, uint64_t end)
{
    const int LANES = 8;
    double lo[LANES], hi[LANES];
    for (int j = 0; j < LANES; j++) {
        lo[j] = 1.0e38;
        hi[j] = -1.0e38;
    }
    uint64_t k = first;
    for (; k + LANES <= end; k += LANES)
        for (int j = 0; j < LANES; j++) {
            double a = buf[k + (uint64_t)j];
            hi[j] = a > hi[j] ? a : hi[j];
            lo[j] = a < lo[j] ? a : lo[j];
        }
    for (; k < end; k++) {
        double a = buf[k];
        hi[0] = a > hi[0] ? a : hi[0];
        lo[0] = a < lo[0] ? a : lo[0];
    }
    FitsRange r;
    for (int j = 0; j < LANES; j++) {
        r.hi = hi[j] > r.hi ? hi[j] : r.hi;
        r.lo = lo[j] < r.lo ? lo[j] : r.lo;
    }
    return r;
}

/* Whether samples [first, end) hold a negative zero, by its bits. */
bool FitsNegativeZeroIn(const double *buf, uint64_t first, uint64_t end)
{
    const uint64_t NEGATIVE_ZERO = 0x8000000000000000ull;
    uint64_t found = 0;
    for (uint64_t k = first; k < end; k++) {
        uint64_t bits;
        memcpy(&bits, buf + k, sizeof bits);
        found |= bits == NEGATIVE_ZERO;
    }
    return found != 0;
}

} // namespace

int16_t FitsGetFitsLimits(FITSHEADER *hdr, double *buf)
{
    double lo = 1.0e38, hi = -1.0e38;
    if (hdr->pImage == nullptr) {
        hdr->Min = lo;
        hdr->Max = hi;
        return 1;
    }
    /* Each part is scanned on its own; the extremes of the parts are the
       extremes of the whole. */
    uint64_t count = FitsSampleCount(hdr);
    std::vector<FitsRange> parts(FitsParts(count));
    FitsParallel(count, [&](uint64_t first, uint64_t end) {
        parts[first / FITS_PART_SAMPLES] = FitsScanPart(buf, first, end);
    });
    for (const FitsRange &r : parts) {
        if (r.hi > hi) hi = r.hi;
        if (r.lo < lo) lo = r.lo;
    }
    /* Only an extreme of zero can have a sign to settle: a second look,
       for negative zeros, then, and the first zero's sign if one is
       there. */
    bool negativeZero = false;
    if (hi == 0.0 || lo == 0.0) {
        std::vector<char> found(parts.size(), 0);
        FitsParallel(count, [&](uint64_t first, uint64_t end) {
            found[first / FITS_PART_SAMPLES] = FitsNegativeZeroIn(buf, first, end);
        });
        negativeZero = std::any_of(found.begin(), found.end(), [](char c) { return c != 0; });
    }
    if (negativeZero) {
        double zero = FitsFirstZero(hdr, buf, count);
        if (hi == 0.0) hi = zero;
        if (lo == 0.0) lo = zero;
    }
    hdr->Min = lo;
    hdr->Max = hi;
    return 1;
}
