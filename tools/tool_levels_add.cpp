/*
 * A row of stored samples' greys under automatic levels added to the sums
 * down each source column of a preview (tool_levels_add.h), straight from
 * the bytes as the file stores them: each grey exactly the one
 * ToolLevelsGreys gives the sample widened to a double (the same
 * subtraction, product, clamps and truncation, in the same order, on
 * doubles), where a preview of a 4096 x 4096 frame spends most of its time.
 * On a processor with AVX2, 8 samples at a time (the 16- and 32-bit
 * formats); elsewhere, and for the other formats, a stretch at a time
 * through a row of doubles.
 */
#include "tools/tool_levels_add.h"

#include <algorithm>
#include <cstring>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TOOL_LEVELS_X86 1
#endif

namespace {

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

/* The first samples of n, 8 at a time; how many. */
__attribute__((target("avx2"))) uint32_t ToolAddDown16(const unsigned char *raw, uint32_t n, double black,
                                                       double scale, uint32_t *column)
{
    const __m256d vb = _mm256_set1_pd(black), vs = _mm256_set1_pd(scale);
    /* Each big-endian pair of bytes reversed. */
    const __m128i swap = _mm_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
    uint32_t x = 0;
    for (; x + 8 <= n; x += 8) {
        __m128i r = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i *)(raw + 2 * (size_t)x)), swap);
        __m256i s = _mm256_cvtepi16_epi32(r);
        __m128i lo = ToolGrey4(_mm256_cvtepi32_pd(_mm256_castsi256_si128(s)), vb, vs);
        __m128i hi = ToolGrey4(_mm256_cvtepi32_pd(_mm256_extracti128_si256(s, 1)), vb, vs);
        __m256i g = _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
        __m256i *c = (__m256i *)(column + x);
        _mm256_storeu_si256(c, _mm256_add_epi32(_mm256_loadu_si256(c), g));
    }
    return x;
}

__attribute__((target("avx2"))) uint32_t ToolAddDownFloat(const unsigned char *raw, uint32_t n, double black,
                                                          double scale, uint32_t *column)
{
    const __m256d vb = _mm256_set1_pd(black), vs = _mm256_set1_pd(scale);
    /* Each big-endian word's bytes reversed, within each half. */
    const __m256i swap = _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12, 3, 2, 1, 0, 7, 6,
                                          5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
    uint32_t x = 0;
    for (; x + 8 <= n; x += 8) {
        __m256i w = _mm256_shuffle_epi8(_mm256_loadu_si256((const __m256i *)(raw + 4 * (size_t)x)), swap);
        __m256 f = _mm256_castsi256_ps(w);
        /* cvtps2pd widens exactly, a NaN to a NaN. */
        __m128i lo = ToolGrey4(_mm256_cvtps_pd(_mm256_castps256_ps128(f)), vb, vs);
        __m128i hi = ToolGrey4(_mm256_cvtps_pd(_mm256_extractf128_ps(f, 1)), vb, vs);
        __m256i g = _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
        __m256i *c = (__m256i *)(column + x);
        _mm256_storeu_si256(c, _mm256_add_epi32(_mm256_loadu_si256(c), g));
    }
    return x;
}

bool ToolHasAvx2()
{
    static const bool has = __builtin_cpu_supports("avx2");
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
