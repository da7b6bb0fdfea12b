/*
 * A row of stored samples' greys under automatic levels added to the sums
 * down each source column of a preview (tool_levels_add.h), straight from
 * the bytes as the file stores them: each grey exactly the one
 * ToolLevelsGreys gives the sample widened to a double (the same
 * subtraction, product, clamps and truncation, in the same order, on
 * doubles), where a preview of a 4096 x 4096 frame spends most of its time.
 * On a processor with AVX2 and FMA, 8 samples at a time (16-bit whole
 * numbers and 32-bit floating point): each grey is first worked out in
 * single precision, which converts twice as fast as double, and kept only
 * when that value lies farther from every whole number than its error
 * bound (then both truncate alike); the 8 samples of a vector with any
 * other (about 1 in 2,000 vectors) are worked out in double. Elsewhere,
 * and for the other formats, a stretch at a time through a row of doubles.
 */
#include "tools/tool_levels_add.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TOOL_LEVELS_X86 1
#endif

namespace {

/* How far ahead of the samples being added their bytes are asked for:
   a thumbnail of a 4096 x 4096 file spent a fifth less in its rows with it
   (2 to 8 KiB measure alike). */
const size_t PREFETCH = 4096;
/* Samples widened at once where no vector path serves. */
const uint32_t STRETCH = 256;

/* Any format, any processor: a stretch at a time through doubles. */
void ToolAddDownWidened(const ToolLevels *lv, int16_t bitpix, const unsigned char *raw, uint32_t n,
                        uint32_t *column)
{
    double row[STRETCH];
    unsigned char grey[STRETCH];
    const int bytes = FitsSampleBytes(bitpix);
    for (uint32_t at = 0; at < n; at += STRETCH) {
        const uint32_t k = std::min(STRETCH, n - at);
        FitsWidenSamples(bitpix, raw + (size_t)at * bytes, row, k);
        ToolLevelsGreys(lv, row, k, grey);
        for (uint32_t x = 0; x < k; x++)
            column[at + x] += grey[x];
    }
}

#if defined(TOOL_LEVELS_X86)
/* The clamped, truncated greys of 4 doubles, in 4 whole numbers: maxpd
   keeps its second operand, 0, for a product that is not a number, as
   "p > 0 ? p : 0" does. */
__attribute__((target("avx2"))) inline __m128i ToolGrey4(__m256d v, __m256d black, __m256d scale)
{
    const __m256d zero = _mm256_setzero_pd(), top = _mm256_set1_pd(255.0);
    v = _mm256_min_pd(_mm256_max_pd(_mm256_mul_pd(_mm256_sub_pd(v, black), scale), zero), top);
    return _mm256_cvttpd_epi32(v);
}

/* The levels' map in single precision: q = (v - pivot) c + d, with c the
   scale and d (pivot - black) x scale rounded to floats, one rounding in
   the FMA. A whole-number sample minus a whole pivot near black is exact;
   then, where the double product p is within [-1, 256.5], |q - p| is below
   2^-24 (515 + scale + 2 |d|) (the roundings of c and d, and of q, each
   relative to terms of at most that size): delta is twice that. */
struct ToolSingleMap {
    bool usable = false;
    int32_t pivot = 0;
    float c = 0.0f, d = 0.0f, delta = 0.0f;
};

ToolSingleMap ToolSingleMapOf(int16_t bitpix, double black, double scale)
{
    ToolSingleMap m;
    double pivot = bitpix == 16 && std::fabs(black) < 1048576.0 ? std::nearbyint(black) : 0.0;
    double d = (pivot - black) * scale;
    double delta = 2.0 * std::ldexp(515.0 + scale + 2.0 * std::fabs(d), -24) + std::ldexp(1.0, -30);
    /* Beyond 1/64, so many values would go the slow way that double is as
       quick; a scale that large or a pivot that far is no camera's. */
    m.usable = delta < 1.0 / 64.0 && std::isfinite(d);
    m.pivot = (int32_t)pivot;
    m.c = (float)scale;
    m.d = (float)d;
    m.delta = (float)delta;
    return m;
}

/* The exact greys of 8 whole numbers, or of 8 floats, from their doubles:
   the slow way, kept out of the loop so that no double is made for the
   vectors that do not need one. */
__attribute__((target("avx2"), noinline)) __m256i ToolExact8(__m256i s, double black, double scale)
{
    const __m256d vb = _mm256_set1_pd(black), vs = _mm256_set1_pd(scale);
    __m128i lo = ToolGrey4(_mm256_cvtepi32_pd(_mm256_castsi256_si128(s)), vb, vs);
    __m128i hi = ToolGrey4(_mm256_cvtepi32_pd(_mm256_extracti128_si256(s, 1)), vb, vs);
    return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
}
__attribute__((target("avx2"), noinline)) __m256i ToolExact8(__m256 f, double black, double scale)
{
    /* cvtps2pd widens exactly, a NaN to a NaN. */
    const __m256d vb = _mm256_set1_pd(black), vs = _mm256_set1_pd(scale);
    __m128i lo = ToolGrey4(_mm256_cvtps_pd(_mm256_castps256_ps128(f)), vb, vs);
    __m128i hi = ToolGrey4(_mm256_cvtps_pd(_mm256_extractf128_ps(f, 1)), vb, vs);
    return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
}

/* The greys of 8 samples (v: the floats, or s - pivot for whole numbers,
   as floats) added to column: q clamped to [-0.5, 255.5] truncates to the
   grey (a NaN to -0.5, grey 0) unless it lies within delta of a whole
   number, when the 8 are worked out exactly from the samples themselves
   (exact) instead. */
template <class V>
__attribute__((target("avx2,fma"), always_inline)) inline void ToolAddSingle8(__m256 v, V exact, const ToolSingleMap &m,
                                                                              double black, double scale,
                                                                              uint32_t *column)
{
    const __m256 below = _mm256_set1_ps(-0.5f), above = _mm256_set1_ps(255.5f);
    const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    __m256 q = _mm256_fmadd_ps(v, _mm256_set1_ps(m.c), _mm256_set1_ps(m.d));
    q = _mm256_min_ps(_mm256_max_ps(q, below), above);
    __m256 off = _mm256_and_ps(_mm256_sub_ps(q, _mm256_round_ps(q, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC)),
                               magnitude);
    __m256 near = _mm256_cmp_ps(off, _mm256_set1_ps(m.delta), _CMP_LT_OQ);
    __m256i g = __builtin_expect(_mm256_testz_ps(near, near), 1) ? _mm256_cvttps_epi32(q)
                                                                   : ToolExact8(exact, black, scale);
    __m256i *c = (__m256i *)column;
    _mm256_storeu_si256(c, _mm256_add_epi32(_mm256_loadu_si256(c), g));
}

/* The first samples of n, 8 at a time; how many. */
__attribute__((target("avx2,fma"))) uint32_t ToolAddDown16(const unsigned char *raw, uint32_t n, double black,
                                                           double scale, uint32_t *column)
{
    const ToolSingleMap m = ToolSingleMapOf(16, black, scale);
    const __m256i pivot = _mm256_set1_epi32(m.pivot);
    /* Each big-endian pair of bytes reversed. */
    const __m128i swap = _mm_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
    uint32_t x = 0;
    if (m.usable)
        for (; x + 8 <= n; x += 8) {
            /* The line PREFETCH bytes on asked for once a line: the map's
               pages are new to the processor, and its own prefetcher stops
               at each page's end. */
            if ((x & 31) == 0)
                _mm_prefetch((const char *)raw + 2 * (size_t)x + PREFETCH, _MM_HINT_T0);
            __m128i r = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i *)(raw + 2 * (size_t)x)), swap);
            __m256i s = _mm256_cvtepi16_epi32(r);
            ToolAddSingle8(_mm256_cvtepi32_ps(_mm256_sub_epi32(s, pivot)), s, m, black, scale, column + x);
        }
    else
        for (; x + 8 <= n; x += 8) {
            __m128i r = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i *)(raw + 2 * (size_t)x)), swap);
            __m256i *c = (__m256i *)(column + x);
            _mm256_storeu_si256(c, _mm256_add_epi32(_mm256_loadu_si256(c),
                                                    ToolExact8(_mm256_cvtepi16_epi32(r), black, scale)));
        }
    return x;
}

__attribute__((target("avx2,fma"))) uint32_t ToolAddDownFloat(const unsigned char *raw, uint32_t n, double black,
                                                              double scale, uint32_t *column)
{
    const ToolSingleMap m = ToolSingleMapOf(-32, black, scale);
    /* Each big-endian word's bytes reversed, within each half. */
    const __m256i swap = _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12, 3, 2, 1, 0, 7, 6,
                                          5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
    uint32_t x = 0;
    for (; x + 8 <= n; x += 8) {
        if ((x & 15) == 0)
            _mm_prefetch((const char *)raw + 4 * (size_t)x + PREFETCH, _MM_HINT_T0);
        __m256 f = _mm256_castsi256_ps(_mm256_shuffle_epi8(_mm256_loadu_si256((const __m256i *)(raw + 4 * (size_t)x)), swap));
        if (m.usable) {
            ToolAddSingle8(f, f, m, black, scale, column + x);
            continue;
        }
        __m256i *c = (__m256i *)(column + x);
        _mm256_storeu_si256(c, _mm256_add_epi32(_mm256_loadu_si256(c), ToolExact8(f, black, scale)));
    }
    return x;
}

bool ToolHasAvx2()
{
    static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return has;
}
#endif

} // namespace

void ToolLevelsAddDown(const ToolLevels *lv, int16_t bitpix, const unsigned char *raw, uint32_t n, uint32_t *column)
{
    if (lv->flat) {
        for (uint32_t x = 0; x < n; x++)
            column[x] += 128;
        return;
    }
    /* The scale as ToolLevelsGreys works it out. */
    const double black = lv->black, scale = 256.0 / (lv->white - lv->black);
    uint32_t done = 0;
#if defined(TOOL_LEVELS_X86)
    if (ToolHasAvx2() && bitpix == 16)
        done = ToolAddDown16(raw, n, black, scale, column);
    else if (ToolHasAvx2() && bitpix == -32)
        done = ToolAddDownFloat(raw, n, black, scale, column);
#endif
    const int bytes = FitsSampleBytes(bitpix);
    ToolAddDownWidened(lv, bitpix, raw + (size_t)done * bytes, n - done, column + done);
}
