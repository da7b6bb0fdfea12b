/*
 * The k-th smallest of n numbers (tool_select.h) by their bits: a double's
 * bits, its sign bit flipped (and every bit of a negative one), order
 * themselves as the numbers do, so the place of the k-th smallest is found
 * 16 bits at a time from the top, by counting how many numbers start with
 * each pattern and keeping only those that start like it. Counting has no
 * branch to guess wrong, where the comparisons of a partial sort guess
 * wrong about half the time: over the levels' 65,536 samples of a float
 * image, the two medians took about a millisecond each that way.
 */
#include "tools/tool_select.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

/* Below this many candidates a partial sort finishes sooner than another
   count. */
const size_t SORT_BELOW = 256;
const int DIGIT_BITS = 16;

/* The bits of x in the numbers' order; both zeros as +0.0. */
inline uint64_t ToolOrderKey(double x)
{
    if (x == 0.0)
        x = 0.0;
    uint64_t u;
    memcpy(&u, &x, sizeof u);
    return u >> 63 ? ~u : u | (1ull << 63);
}

inline double ToolFromOrderKey(uint64_t k)
{
    uint64_t u = k >> 63 ? k & ~(1ull << 63) : ~k;
    double x;
    memcpy(&x, &u, sizeof x);
    return x;
}

} // namespace

double ToolSelect(const double *v, size_t n, size_t k)
{
    std::vector<uint64_t> keys(n);
    for (size_t i = 0; i < n; i++)
        keys[i] = ToolOrderKey(v[i]);
    std::vector<uint32_t> count((size_t)1 << DIGIT_BITS);
    size_t live = n;
    /* Every candidate left shares the bits above shift. */
    for (int shift = 64 - DIGIT_BITS; shift >= 0 && live > SORT_BELOW; shift -= DIGIT_BITS) {
        std::fill(count.begin(), count.end(), 0u);
        const uint64_t mask = ((uint64_t)1 << DIGIT_BITS) - 1;
        for (size_t i = 0; i < live; i++)
            count[(keys[i] >> shift) & mask]++;
        uint64_t digit = 0;
        while (k >= count[digit])
            k -= count[digit++];
        size_t kept = 0;
        for (size_t i = 0; i < live; i++) {
            keys[kept] = keys[i];
            kept += ((keys[i] >> shift) & mask) == digit;
        }
        live = kept;
    }
    std::nth_element(keys.begin(), keys.begin() + (ptrdiff_t)k, keys.begin() + (ptrdiff_t)live);
    return ToolFromOrderKey(keys[k]);
}
