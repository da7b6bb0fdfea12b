/*
 * Automatic levels: the black and white points of a picture from the
 * median and the spread of a regular sample of plane 0 (tool_levels.h).
 *
 * The rule: of the sample's finite values, the median m and the median
 * absolute deviation from it, scaled by 1.4826 so that it estimates the
 * standard deviation s of Gaussian noise (for the sky of a camera frame:
 * its noise). Black is m - 2 s, a little below the sky; white is m + 10 s,
 * where any star worth the name has saturated; both are kept within the
 * sample's smallest and largest finite values, so that an image with no
 * sky to speak of (a smooth ramp) keeps its whole range. With more than
 * half the sample on one value (s = 0), s is taken as a twentieth of the
 * sample's range instead. A sample with no finite value, or with one value
 * only, gives a flat grey.
 *
 * The median and the deviation are the middle elements of the sorted
 * values (element n / 2 of n). A sample of whole numbers within a short
 * range (every 8- and 16-bit file's) has them counted, in time linear in
 * its size; any other has them found by their bits (tool_select.cpp).
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/parallel.h"
#include "tools/tool_levels.h"
#include "tools/tool_select.h"

namespace {

/* About this many samples: the median of 65,536 values lies within a
   hundredth of a standard deviation of the whole image's, and costs about
   a millisecond by partial sorting, a tenth of that by counting. */
const double SAMPLE_TARGET = 65536.0;
/* The median absolute deviation of Gaussian noise times this is its
   standard deviation. */
const double MAD_TO_SIGMA = 1.4826;
const double BLACK_SIGMAS = 2.0;
const double WHITE_SIGMAS = 10.0;
/* The counting path: whole numbers that a 32-bit integer holds, no
   further apart than this, so that their counts (4 bytes a value of the
   range) stay within 4 MiB and cost no more than partial sorting (0.5
   against 1.4 ms for 65,536 values 2^20 apart). */
const double COUNT_LOWEST = -2147483648.0;
const double COUNT_ABOVE = 2147483648.0;
const double COUNT_RANGE = 1048576.0;
/* Sampled rows read by one part of the parallel job. */
const uint32_t ROWS_PER_PART = 8;
/* Picture rows made by one part of render's job. */
const uint32_t ROWS_PER_BAND = 64;

/* The number of rows (or columns) of the grid in n. */
uint32_t ToolGridCount(const ToolLevelsGrid &g, uint32_t n)
{
    return g.first < n ? (n - 1 - g.first) / g.step + 1 : 0;
}

/* Copies the grid's columns of one row of samples to out. */
void ToolTakeColumns(const ToolLevelsGrid &g, const double *row, uint32_t columns, double *out)
{
    for (uint32_t c = 0; c < columns; c++)
        out[c] = row[g.first + (size_t)c * g.step];
}

/* Copies the grid's columns of one row as the file stores it (bytes a
   sample) to out, as stored. */
void ToolTakeStoredColumns(const ToolLevelsGrid &g, int bytes, const unsigned char *row, uint32_t columns,
                           unsigned char *out)
{
    const unsigned char *at = row + (size_t)g.first * (size_t)bytes;
    const size_t stride = (size_t)g.step * (size_t)bytes;
    for (uint32_t c = 0; c < columns; c++, at += stride, out += bytes)
        for (int b = 0; b < bytes; b++)
            out[b] = at[b];
}

/* The rule, from the finite values' smallest lo and largest hi, their
   median and the median of their distances from it. */
ToolLevels ToolLevelsOfStatistics(double lo, double hi, double median, double mad)
{
    ToolLevels lv;
    double sigma = MAD_TO_SIGMA * mad;
    if (sigma == 0.0)
        sigma = (hi - lo) / 20.0;
    lv.black = std::max(lo, median - BLACK_SIGMAS * sigma);
    lv.white = std::min(hi, median + WHITE_SIGMAS * sigma);
    lv.flat = !(lv.white > lv.black);
    return lv;
}

/* The levels of n whole numbers, count[k] of them at low + k, the
   smallest lo and the largest hi. The median is the value at which the
   count of values up to it first passes n / 2; the deviation, the least
   distance from it within which more than n / 2 values lie. */
ToolLevels ToolLevelsOfCounts(const std::vector<uint32_t> &count, size_t n, int32_t low, double lo, double hi)
{
    const size_t mid = n / 2, size = count.size();
    size_t m = 0, below = 0;
    for (; below + count[m] <= mid; m++)
        below += count[m];
    size_t d = 0, within = count[m];
    while (within <= mid) {
        d++;
        within += (d <= m ? count[m - d] : 0) + (m + d < size ? count[m + d] : 0);
    }
    return ToolLevelsOfStatistics(lo, hi, (double)((int64_t)low + (int64_t)m), (double)d);
}

/* The levels of n > 0 samples stored as big-endian whole numbers of BYTES
   bytes (8 bits unsigned, 16 bits signed, as FitsWidenSamples reads
   them), counted without widening them. */
template <int BYTES>
ToolLevels ToolLevelsOfStoredWhole(const unsigned char *raw, size_t n)
{
    auto value = [raw](size_t i) -> int32_t {
        return BYTES == 1 ? raw[i] : (int16_t)(uint16_t)(raw[2 * i] << 8 | raw[2 * i + 1]);
    };
    int32_t low = INT32_MAX, high = INT32_MIN;
    for (size_t i = 0; i < n; i++) {
        int32_t x = value(i);
        low = x < low ? x : low;
        high = x > high ? x : high;
    }
    std::vector<uint32_t> count((size_t)(high - low) + 1);
    for (size_t i = 0; i < n; i++)
        count[(size_t)(value(i) - low)]++;
    return ToolLevelsOfCounts(count, n, low, low, high);
}

} // namespace

ToolLevelsGrid ToolLevelsSampleGrid(uint32_t w, uint32_t h)
{
    ToolLevelsGrid g;
    double step = std::floor(std::sqrt((double)w * (double)h / SAMPLE_TARGET));
    /* Below both sides, as step^2 <= w h / 2^16 and neither side reaches
       2^16: every image with samples has a row and a column sampled. */
    g.step = step > 1.0 ? (uint32_t)step : 1;
    g.first = g.step / 2;
    return g;
}

bool ToolLevelsByCounting(const std::vector<double> &v, ToolLevels *levels)
{
    /* The finite values: how many, the first smallest and the last
       largest (as std::minmax_element finds them). */
    size_t n = 0;
    double lo = HUGE_VAL, hi = -HUGE_VAL;
    for (double x : v)
        if (std::isfinite(x)) {
            n++;
            lo = x < lo ? x : lo;
            hi = x >= hi ? x : hi;
        }
    if (n == 0) {
        *levels = ToolLevels();
        levels->flat = true;
        return true;
    }
    if (!(lo >= COUNT_LOWEST && hi < COUNT_ABOVE && hi - lo <= COUNT_RANGE) || n > UINT32_MAX)
        return false;
    /* Within those bounds a conversion to 32 bits is defined, and gives a
       value back unchanged only when it is whole. */
    const int32_t low = (int32_t)lo, high = (int32_t)hi;
    if ((double)low != lo || (double)high != hi)
        return false;
    std::vector<uint32_t> count((size_t)((int64_t)high - low) + 1);
    for (double x : v)
        if (std::isfinite(x)) {
            int32_t k = (int32_t)x;
            if ((double)k != x)
                return false;
            count[(size_t)((int64_t)k - low)]++;
        }
    *levels = ToolLevelsOfCounts(count, n, low, lo, hi);
    return true;
}

ToolLevels ToolLevelsFromSample(std::vector<double> *values)
{
    ToolLevels lv;
    if (ToolLevelsByCounting(*values, &lv))
        return lv;
    std::vector<double> &v = *values;
    v.erase(std::remove_if(v.begin(), v.end(), [](double x) { return !std::isfinite(x); }), v.end());
    auto extremes = std::minmax_element(v.begin(), v.end());
    const double lo = *extremes.first, hi = *extremes.second;
    const size_t mid = v.size() / 2;
    const double median = ToolSelect(v.data(), v.size(), mid);
    for (double &x : v)
        x = std::fabs(x - median);
    return ToolLevelsOfStatistics(lo, hi, median, ToolSelect(v.data(), v.size(), mid));
}

ToolLevels ToolLevelsOfStored(int16_t bitpix, const unsigned char *raw, size_t n)
{
    if (n > 0 && n <= UINT32_MAX && bitpix == 8)
        return ToolLevelsOfStoredWhole<1>(raw, n);
    if (n > 0 && n <= UINT32_MAX && bitpix == 16)
        return ToolLevelsOfStoredWhole<2>(raw, n);
    std::vector<double> values(n);
    FitsWidenSamples(bitpix, raw, values.data(), n);
    return ToolLevelsFromSample(&values);
}

ToolLevels ToolLevelsOfImage(const FITSHEADER *hdr, const double *buf)
{
    const uint32_t w = hdr->NAXIS1, h = hdr->NAXIS2;
    ToolLevelsGrid g = ToolLevelsSampleGrid(w, h);
    const uint32_t rows = ToolGridCount(g, h), columns = ToolGridCount(g, w);
    std::vector<double> values((size_t)rows * columns);
    if (hdr->pImage != nullptr && hdr->NAXIS3 > 0)
        for (uint32_t r = 0; r < rows; r++)
            ToolTakeColumns(g, buf + (size_t)(g.first + (size_t)r * g.step) * w, columns,
                            values.data() + (size_t)r * columns);
    else
        values.clear();
    return ToolLevelsFromSample(&values);
}

bool ToolLevelsOfFile(FITSFILE *in, const FITSHEADER *hdr, ToolLevels *levels)
{
    const uint32_t w = hdr->NAXIS1, h = hdr->NAXIS2;
    ToolLevelsGrid g = ToolLevelsSampleGrid(w, h);
    const uint32_t rows = ToolGridCount(g, h), columns = ToolGridCount(g, w);
    const int bytes = FitsSampleBytes(hdr->BITPIX);
    std::vector<unsigned char> stored((size_t)rows * columns * (size_t)bytes);
    /* Each sample has its place by its row and column, so the sample is
       the same whichever thread read it. Whole rows are read as stored, and
       only the sampled columns kept. */
    unsigned parts = (rows + ROWS_PER_PART - 1) / ROWS_PER_PART;
    std::vector<std::vector<unsigned char>> scratch(PlatformParallelWidth(parts));
    std::vector<char> complete(parts, 1);
    PlatformParallelFor(parts, [&](unsigned part, unsigned slot) {
        /* A format with no samples reads none: they all count as 0. */
        if (bytes == 0) {
            complete[part] = 0;
            return;
        }
        const uint32_t first = part * ROWS_PER_PART, end = std::min(rows, (part + 1) * ROWS_PER_PART);
        /* From the file's map when it holds the part's rows: only the
           sampled samples are touched. A file cut short under the map
           leaves the work, and the rows are read. */
        const uint64_t top = g.first + (uint64_t)first * g.step, bottom = g.first + (uint64_t)(end - 1) * g.step;
        const unsigned char *mapped = FitsMappedSamples(in, hdr, top * w, (bottom - top + 1) * w);
        auto fromMap = [&] {
            for (uint32_t r = first; r < end; r++)
                ToolTakeStoredColumns(g, bytes, mapped + (size_t)(r - first) * g.step * w * (size_t)bytes, columns,
                                      stored.data() + (size_t)r * columns * (size_t)bytes);
        };
        if (mapped != nullptr && FitsGuarded(fromMap) && FitsMappedHeld(in, hdr, top * w, (bottom - top + 1) * w))
            return;
        std::vector<unsigned char> &row = scratch[slot];
        row.resize((size_t)w * (size_t)bytes);
        for (uint32_t r = first; r < end; r++) {
            uint64_t y = g.first + (uint64_t)r * g.step, got = 0;
            complete[part] &= FitsReadStretchRaw(in, hdr, y * w, w, row.data(), &got) != 0;
            ToolTakeStoredColumns(g, bytes, row.data(), columns, stored.data() + (size_t)r * columns * (size_t)bytes);
        }
    });
    *levels = ToolLevelsOfStored(hdr->BITPIX, stored.data(), (size_t)rows * columns);
    return std::all_of(complete.begin(), complete.end(), [](char c) { return c != 0; });
}

void ToolLevelsGreys(const ToolLevels *levels, const double *in, size_t n, unsigned char *out)
{
    if (levels->flat) {
        memset(out, 128, n);
        return;
    }
    /* Written without branches, and through a 32-bit whole number (which
       the vector units convert to, where a byte they do not), so that the
       compiler runs it on vectors: a product that is not a number fails
       "> 0" and is grey 0. */
    const double black = levels->black, scale = 256.0 / (levels->white - levels->black);
    size_t i = 0;
#if defined(__SSE2__)
    /* The same steps 16 samples at a time: maxpd(p, 0) is "p > 0 ? p : 0"
       and minpd(c, 255) "c < 255 ? c : 255" (each keeps its second operand
       when the first is not a number), and the 32-bit whole numbers, all
       within 0 to 255, pack to bytes unchanged. */
    const __m128d vblack = _mm_set1_pd(black), vscale = _mm_set1_pd(scale);
    const __m128d zero = _mm_setzero_pd(), top = _mm_set1_pd(255.0);
    for (; i + 16 <= n; i += 16) {
        __m128i quad[4];
        for (int k = 0; k < 4; k++) {
            __m128d a = _mm_loadu_pd(in + i + 4 * k), b = _mm_loadu_pd(in + i + 4 * k + 2);
            a = _mm_min_pd(_mm_max_pd(_mm_mul_pd(_mm_sub_pd(a, vblack), vscale), zero), top);
            b = _mm_min_pd(_mm_max_pd(_mm_mul_pd(_mm_sub_pd(b, vblack), vscale), zero), top);
            quad[k] = _mm_unpacklo_epi64(_mm_cvttpd_epi32(a), _mm_cvttpd_epi32(b));
        }
        __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(quad[0], quad[1]), _mm_packs_epi32(quad[2], quad[3]));
        _mm_storeu_si128((__m128i *)(out + i), bytes);
    }
#endif
    for (; i < n; i++) {
        double p = (in[i] - black) * scale;
        double c = p > 0.0 ? p : 0.0;
        c = c < 255.0 ? c : 255.0;
        out[i] = (unsigned char)(int32_t)c;
    }
}

void ToolLevelsPicture(const FITSHEADER *hdr, const double *buf, unsigned char *grey)
{
    const ToolLevels lv = ToolLevelsOfImage(hdr, buf);
    const uint32_t w = hdr->NAXIS1, h = hdr->NAXIS2;
    /* Row 0 of the file is the bottom row of the picture. */
    unsigned parts = (h + ROWS_PER_BAND - 1) / ROWS_PER_BAND;
    PlatformParallelFor(parts, [&](unsigned part, unsigned) {
        for (uint32_t y = part * ROWS_PER_BAND; y < std::min(h, (part + 1) * ROWS_PER_BAND); y++)
            ToolLevelsGreys(&lv, buf + (size_t)y * w, w, grey + (size_t)(h - 1 - y) * w);
    });
}
