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
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/parallel.h"
#include "tools/tool_levels.h"

namespace {

/* About this many samples: the median of 65,536 values lies within a
   hundredth of a standard deviation of the whole image's, and costs about
   a millisecond. */
const double SAMPLE_TARGET = 65536.0;
/* The median absolute deviation of Gaussian noise times this is its
   standard deviation. */
const double MAD_TO_SIGMA = 1.4826;
const double BLACK_SIGMAS = 2.0;
const double WHITE_SIGMAS = 10.0;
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

ToolLevels ToolLevelsFromSample(std::vector<double> *values)
{
    std::vector<double> &v = *values;
    v.erase(std::remove_if(v.begin(), v.end(), [](double x) { return !std::isfinite(x); }), v.end());
    ToolLevels lv;
    if (v.empty()) {
        lv.flat = true;
        return lv;
    }
    auto extremes = std::minmax_element(v.begin(), v.end());
    const double lo = *extremes.first, hi = *extremes.second;
    const size_t mid = v.size() / 2;
    std::nth_element(v.begin(), v.begin() + (ptrdiff_t)mid, v.end());
    const double median = v[mid];
    for (double &x : v)
        x = std::fabs(x - median);
    std::nth_element(v.begin(), v.begin() + (ptrdiff_t)mid, v.end());
    double sigma = MAD_TO_SIGMA * v[mid];
    if (sigma == 0.0)
        sigma = (hi - lo) / 20.0;
    lv.black = std::max(lo, median - BLACK_SIGMAS * sigma);
    lv.white = std::min(hi, median + WHITE_SIGMAS * sigma);
    lv.flat = !(lv.white > lv.black);
    return lv;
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
    std::vector<double> values((size_t)rows * columns);
    /* Each value has its place by its row and column, so the sample is the
       same whichever thread read it. */
    unsigned parts = (rows + ROWS_PER_PART - 1) / ROWS_PER_PART;
    std::vector<std::vector<double>> scratch(PlatformParallelWidth(parts));
    std::vector<char> complete(parts, 1);
    PlatformParallelFor(parts, [&](unsigned part, unsigned slot) {
        std::vector<double> &row = scratch[slot];
        row.resize(w);
        for (uint32_t r = part * ROWS_PER_PART; r < std::min(rows, (part + 1) * ROWS_PER_PART); r++) {
            uint64_t y = g.first + (uint64_t)r * g.step;
            complete[part] &= FitsReadStretch(in, hdr, y * w, w, row.data()) != 0;
            ToolTakeColumns(g, row.data(), columns, values.data() + (size_t)r * columns);
        }
    });
    *levels = ToolLevelsFromSample(&values);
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
