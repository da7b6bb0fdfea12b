/*
 * The least work a thumbnail of a 16-bit FITS file asks for, as a whole
 * process to time beside `skorvane-tool thumbnail` and `cat FILE`: map the
 * file, and on every core add a grey worked out from each sample (one
 * product, the clamps, a truncation, 8 at a time with AVX2 and FMA) to a
 * sum down its column, nothing else (no levels, no picture written).
 * What the thumbnail costs above this is what is left to win; what this
 * costs above `cat` is the price of looking at every sample at all.
 * Usage: thumbnail-floor FILE.fits (BITPIX 16, NAXIS1 4096, one header
 * block, as bench/make-large.py writes them) on a processor with AVX2 and
 * FMA.
 */
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <immintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

const size_t HEADER = 2880, WIDTH = 4096, ROWS_PER_PART = 16;

__attribute__((target("avx2,fma"))) void AddRow(const unsigned char *raw, uint32_t *column)
{
    const __m256 c = _mm256_set1_ps(0.7f), d = _mm256_set1_ps(0.3f);
    const __m256 below = _mm256_set1_ps(-0.5f), above = _mm256_set1_ps(255.5f);
    const __m128i swap = _mm_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
    for (size_t x = 0; x < WIDTH; x += 8) {
        if ((x & 31) == 0)
            _mm_prefetch((const char *)raw + 2 * x + 4096, _MM_HINT_T0);
        __m256i s = _mm256_cvtepi16_epi32(_mm_shuffle_epi8(_mm_loadu_si128((const __m128i *)(raw + 2 * x)), swap));
        __m256 q = _mm256_min_ps(_mm256_max_ps(_mm256_fmadd_ps(_mm256_cvtepi32_ps(s), c, d), below), above);
        __m256i *sum = (__m256i *)(column + x);
        _mm256_storeu_si256(sum, _mm256_add_epi32(_mm256_loadu_si256(sum), _mm256_cvttps_epi32(q)));
    }
}

} // namespace

int main(int argc, char **argv)
{
    int fd = argc == 2 ? open(argv[1], O_RDONLY) : -1;
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || (size_t)st.st_size < HEADER + 2 * WIDTH) {
        fprintf(stderr, "usage: thumbnail-floor FILE.fits (16-bit, 4096 wide)\n");
        return 2;
    }
    const unsigned char *map = (const unsigned char *)mmap(nullptr, (size_t)st.st_size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (map == MAP_FAILED)
        return 1;
    const size_t rows = ((size_t)st.st_size - HEADER) / (2 * WIDTH);
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    std::vector<uint64_t> totals(cores);
    auto work = [&](unsigned k) {
        std::vector<uint32_t> column(WIDTH);
        for (size_t y = k * ROWS_PER_PART; y < rows; y += cores * ROWS_PER_PART)
            for (size_t i = y; i < std::min(rows, y + ROWS_PER_PART); i++)
                AddRow(map + HEADER + i * 2 * WIDTH, column.data());
        for (uint32_t s : column)
            totals[k] += s;
    };
    std::vector<std::thread> threads;
    for (unsigned k = 1; k < cores; k++)
        threads.emplace_back(work, k);
    work(0);
    for (std::thread &t : threads)
        t.join();
    uint64_t total = 0;
    for (uint64_t t : totals)
        total += t;
    /* Printed so that no work can be left out. */
    printf("%llu\n", (unsigned long long)total);
    return 0;
}
