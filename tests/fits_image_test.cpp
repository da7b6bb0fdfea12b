/*
 * The image buffer: allocation limits, sample decoding for every BITPIX,
 * short files, bounds-checked access and the value range.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <limits>
#include <fstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "fits/fits.h"
#include "platform/parallel.h"
#include "tests/fixture.h"

using fixture::ImageHeader;

namespace {

/* Loads a file with the viewer's sequence; the record outlives the call. */
struct Loaded {
    FITSHEADER hdr{};
    double *image = nullptr;
    int16_t read = 0;
    ~Loaded() { FitsFreeImage(&hdr, image); }
};

void Load(Loaded &l, const std::string &path)
{
    ASSERT_EQ(FitsReadHeader(path.c_str(), &l.hdr), 1);
    ASSERT_EQ(FitsAllocImage(&l.hdr, &l.image), 1);
    l.read = FitsReadImage(&l.hdr, l.image);
    FitsGetFitsLimits(&l.hdr, l.image);
}

std::string Bytes(std::initializer_list<int> b)
{
    std::string s;
    for (int v : b)
        s += (char)v;
    return s;
}

/* Lets go of the buffer the module keeps, if any, as the documented rule
   says it does: a far smaller image is asked for and given back. */
void DropKeptBuffer()
{
    FITSHEADER tiny{};
    tiny.NAXIS1 = tiny.NAXIS2 = tiny.NAXIS3 = 2;
    double *b = nullptr;
    FitsAllocImage(&tiny, &b);
    FitsFreeImage(&tiny, b);
}

/* Runs check once for every thread budget from 1 to 7, and with threads
   that fail to start: the result must never depend on them. */
void ForEveryThreadCount(const std::function<void()> &check)
{
    unsigned cores = PlatformThreadBudget();
    for (unsigned threads = 1; threads <= 7; threads++)
        for (int failAfter : {-1, 0, 2}) {
            SCOPED_TRACE(std::to_string(threads) + " threads, failing after " + std::to_string(failAfter));
            PlatformSetThreadBudget(threads);
            PlatformFailThreadsAfter(failAfter);
            check();
            PlatformFailThreadsAfter(-1);
        }
    PlatformSetThreadBudget(cores);
}

} // namespace

TEST(FitsReadImage, DecodesEveryFormat)
{
    struct {
        int bitpix;
        std::string data;
        std::vector<double> expected;
    } rows[] = {
        {8, Bytes({0xFF, 0x00, 0x80}), {255.0, 0.0, 128.0}},
        {16, Bytes({0xFF, 0xFE, 0x7F, 0xFF, 0x80, 0x00}), {-2.0, 32767.0, -32768.0}},
        {32, Bytes({0x01, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x01, 0, 0}), {16777216.0, -1.0, 65536.0}},
        {-32, Bytes({0x3F, 0x80, 0, 0, 0xC0, 0, 0, 0, 0x7F, 0x80, 0, 0}),
         {1.0, -2.0, std::numeric_limits<double>::infinity()}},
    };
    fixture::TempDir dir;
    for (auto &r : rows) {
        SCOPED_TRACE(r.bitpix);
        Loaded l;
        Load(l, dir.Write("s.fits", ImageHeader(r.bitpix, {3, 2}) + fixture::Padded(r.data + std::string(12, '\0'))));
        EXPECT_EQ(l.read, 1);
        for (size_t i = 0; i < r.expected.size(); i++)
            EXPECT_EQ(l.image[i], r.expected[i]) << i;
    }
}

TEST(FitsReadImage, AFileThatEndsEarlyKeepsWhatWasReadAndFails)
{
    fixture::TempDir dir;
    // Two full 16-bit samples and half a third one, of six.
    Loaded l;
    Load(l, dir.Write("short.fits", ImageHeader(16, {3, 2}) + Bytes({0, 5, 0xFF, 0xFF, 0x12})));
    EXPECT_EQ(l.read, 0);
    const double expected[] = {5.0, -1.0, 0.0, 0.0, 0.0, 0.0};
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(l.image[i], expected[i]) << i;

    Loaded headerOnly;
    Load(headerOnly, dir.Write("h.fits", ImageHeader(8, {4, 4})));
    EXPECT_EQ(headerOnly.read, 0);
    EXPECT_EQ(headerOnly.hdr.Min, 0.0);
    EXPECT_EQ(headerOnly.hdr.Max, 0.0);
}

TEST(FitsReadStretch, WhatTheFileDoesNotHoldReadsZeroWhateverTheBufferHeld)
{
    // Six 16-bit samples declared, four held (5, -1, 7, 9): every stretch
    // is read into a buffer that holds 99s, as a reused row would.
    fixture::TempDir dir;
    std::string path = dir.Write("cut.fits", ImageHeader(16, {3, 2}) + Bytes({0, 5, 0xFF, 0xFF, 0, 7, 0, 9}));
    FITSHEADER hdr{};
    ASSERT_EQ(FitsReadHeader(path.c_str(), &hdr), 1);
    FITSFILE *file = FitsOpenSamples(&hdr);
    ASSERT_NE(file, nullptr);
    struct {
        const char *name;
        FITSFILE *file;
        uint64_t first, count;
        int16_t held;
        std::vector<double> expected;
    } rows[] = {
        {"all held", file, 0, 4, 1, {5, -1, 7, 9}},
        {"across the end", file, 2, 4, 0, {7, 9, 0, 0}},
        {"past the end", file, 4, 2, 0, {0, 0}},
        {"no file", nullptr, 0, 3, 0, {0, 0, 0}},
    };
    for (auto &r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<double> buf(r.count, 99.0);
        EXPECT_EQ(FitsReadStretch(r.file, &hdr, r.first, r.count, buf.data()), r.held);
        EXPECT_EQ(buf, r.expected);
    }
    FitsCloseSamples(file);
}

TEST(FitsReadImage, ReadsLargeImagesAcrossBlockBoundaries)
{
    fixture::TempDir dir;
    const int w = 300, h = 250;  // more samples than one read block
    std::vector<double> values(w * h);
    for (int i = 0; i < w * h; i++)
        values[i] = (i * 7919) % 65536 - 32768;
    Loaded l;
    Load(l, dir.Write("big.fits", ImageHeader(16, {w, h}) + fixture::Padded(fixture::Samples(16, values))));
    EXPECT_EQ(l.read, 1);
    for (int i = 0; i < w * h; i++)
        ASSERT_EQ(l.image[i], values[i]) << i;
}

TEST(FitsReadImage, FailsWithoutABuffer)
{
    fixture::TempDir dir;
    Loaded l;
    Load(l, dir.Write("a.fits", ImageHeader(8, {2, 2}) + fixture::Padded("abcd")));
    FitsFreeImage(&l.hdr, l.image);
    l.image = nullptr;
    double buf[4] = {9, 9, 9, 9};
    EXPECT_EQ(FitsReadImage(&l.hdr, buf), 0);
    EXPECT_EQ(buf[0], 9.0);
    EXPECT_EQ(FitsFreeImage(&l.hdr, nullptr), 1);
    EXPECT_EQ(l.hdr.pImage, nullptr);
}

TEST(FitsReadImage, RefusesAFileThatBecameANamedPipe)
{
    fixture::TempDir dir;
    Loaded l;
    std::string path = dir.Write("a.fits", ImageHeader(8, {2, 2}) + fixture::Padded("abcd"));
    Load(l, path);
    std::filesystem::remove(path);
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    l.image[0] = 9;
    EXPECT_EQ(FitsReadImage(&l.hdr, l.image), 0);
    EXPECT_EQ(l.image[0], 9.0);
}

TEST(FitsAllocImage, RefusesEmptyOverflowingAndUnaffordableSizes)
{
    struct {
        const char *name;
        uint16_t n1, n2, n3;
    } rows[] = {
        {"zero samples", 0, 4, 4},
        {"beyond 32 bits", 65535, 65535, 2},
        // 34 GB of doubles against a data limit of 1 GiB.
        {"more memory than the process may have", 65535, 65535, 1},
    };
    for (auto &r : rows) {
        SCOPED_TRACE(r.name);
        // In a child with a data limit, so that the answer is the same on
        // a machine with memory to spare: the module asks before it
        // allocates, so nothing of that size is ever asked for. (Under a
        // sanitizer, whose shadow memory already exceeds any such limit,
        // the machine's own memory decides.)
        pid_t pid = fork();
        if (pid == 0) {
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
            struct rlimit limit = {1ul << 30, 1ul << 30};
            if (setrlimit(RLIMIT_DATA, &limit) != 0)
                _exit(10);
#endif
            FITSHEADER hdr{};
            double dummy;
            hdr.pImage = &dummy;
            hdr.NAXIS1 = r.n1;
            hdr.NAXIS2 = r.n2;
            hdr.NAXIS3 = r.n3;
            double *buf = &dummy;
            int16_t ok = FitsAllocImage(&hdr, &buf);
            _exit(ok != 0 ? 1 : buf != nullptr ? 2 : hdr.pImage != nullptr ? 3 : 0);
        }
        int status = -1;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "1: allocated, 2: buffer left, 3: pImage left";
    }
}

namespace {

/* The process's virtual size in kB. */
long VirtualKb()
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmSize:", 0) == 0)
            return std::stol(line.substr(7));
    return -1;
}

} // namespace

TEST(FitsAllocImage, TheKeptBufferServesOnlyAnImageOfAboutItsSize)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's allocator keeps freed memory aside on purpose";
#endif
    // In a child: a 64 MiB buffer given back is kept; a much smaller image
    // lets it go; and a larger one is asked for only after it went, so both
    // never stand at once. (Above 32 MiB the C library always maps memory
    // of its own, and gives it back at once, so the process's size tells.)
    pid_t pid = fork();
    if (pid == 0) {
        DropKeptBuffer();
        auto alloc = [](uint16_t rows, double **buf) {
            FITSHEADER hdr{};
            hdr.NAXIS1 = 2048, hdr.NAXIS2 = rows, hdr.NAXIS3 = 1;
            if (!FitsAllocImage(&hdr, buf))
                _exit(20);
            return hdr;
        };
        const long mib64 = 64 * 1024;
        long base = VirtualKb();
        double *a;
        FITSHEADER ha = alloc(4096, &a);  // 8 Mi samples, 64 MiB
        FitsFreeImage(&ha, a);
        // (A MiB of slack: the C library trims its own heap meanwhile.)
        if (VirtualKb() < base + mib64 - 1024)
            _exit(1);  // given back: kept, not freed
        double *b;
        FITSHEADER hb = alloc(16, &b);  // 256 KiB: far below half
        if (b == a || VirtualKb() >= base + mib64)
            _exit(2);  // the kept buffer went
        FitsFreeImage(&hb, b);
        FITSHEADER hc = alloc(4096, &a);
        FitsFreeImage(&hc, a);
        long before = VirtualKb();
        FITSHEADER hd = alloc(8192, &b);  // 128 MiB: more than the kept one
        if (VirtualKb() > before + mib64 + 1024)
            _exit(3);  // both stood at once
        FitsFreeImage(&hd, b);
        _exit(0);
    }
    int status = -1;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: not kept, 2: kept for a small image, 3: kept beside a larger one";
}

TEST(FitsGetPixel, ChecksEveryBound)
{
    FITSHEADER hdr{};
    hdr.NAXIS1 = 3;
    hdr.NAXIS2 = 2;
    hdr.NAXIS3 = 2;
    double buf[12];
    for (int i = 0; i < 12; i++)
        buf[i] = i;
    hdr.pImage = buf;
    double v = -1;
    EXPECT_EQ(FitsGetPixel(&hdr, buf, 2, 1, 1, &v), 1);
    EXPECT_EQ(v, 11.0);
    EXPECT_EQ(FitsGetPixel(&hdr, buf, 1, 0, 1, &v), 1);
    EXPECT_EQ(v, 7.0);
    const uint16_t outside[][3] = {{3, 0, 0}, {0, 2, 0}, {0, 0, 2}, {65535, 0, 0}};
    for (auto &o : outside) {
        v = -1;
        EXPECT_EQ(FitsGetPixel(&hdr, buf, o[0], o[1], o[2], &v), 0);
        EXPECT_EQ(v, -1.0);
    }
    hdr.pImage = nullptr;
    EXPECT_EQ(FitsGetPixel(&hdr, buf, 0, 0, 0, &v), 0);
    EXPECT_EQ(v, -1.0);
}

TEST(FitsGetFitsLimits, FindsTheRangeOverEveryPlane)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct {
        const char *name;
        std::vector<double> values;
        double min, max;
    } rows[] = {
        {"spread over planes", {3, 1, 4, 1, 5, -9, 2, 6}, -9, 6},
        {"constant", {7, 7, 7, 7, 7, 7, 7, 7}, 7, 7},
        {"all above 1e38", {2e38, 2e38, 2e38, 2e38, 2e38, 2e38, 2e38, 2e38}, 1e38, 2e38},
        {"all not a number", {nan, nan, nan, nan, nan, nan, nan, nan}, 1e38, -1e38},
        {"not a number ignored", {nan, 2, nan, 8, nan, nan, 5, nan}, 2, 8},
    };
    for (auto &r : rows) {
        SCOPED_TRACE(r.name);
        FITSHEADER hdr{};
        hdr.NAXIS1 = 2;
        hdr.NAXIS2 = 2;
        hdr.NAXIS3 = 2;
        hdr.pImage = r.values.data();
        EXPECT_EQ(FitsGetFitsLimits(&hdr, r.values.data()), 1);
        EXPECT_EQ(hdr.Min, r.min);
        EXPECT_EQ(hdr.Max, r.max);
    }
}

TEST(FitsGetFitsLimits, ZeroOfTheFirstSampleInScanOrderWins)
{
    // The scan visits x outermost: (1,0) comes after (0,1). Here the first
    // zero met is +0 at (0,1), though -0 comes first in memory.
    std::vector<double> values = {1.0, -0.0, 0.0, 2.0};
    FITSHEADER hdr{};
    hdr.NAXIS1 = 2;
    hdr.NAXIS2 = 2;
    hdr.NAXIS3 = 1;
    hdr.pImage = values.data();
    FitsGetFitsLimits(&hdr, values.data());
    EXPECT_EQ(hdr.Min, 0.0);
    EXPECT_FALSE(std::signbit(hdr.Min));
    values = {-0.0, 1.0, 0.0, 2.0};
    FitsGetFitsLimits(&hdr, values.data());
    EXPECT_TRUE(std::signbit(hdr.Min));
}

namespace {

/* The range as one scan in the documented order finds it (x outermost,
   then y, z innermost), written plainly: the reference for the work the
   module spreads over the cores. */
void ReferenceRange(const FITSHEADER &h, const std::vector<double> &v, double *lo, double *hi)
{
    *lo = 1.0e38;
    *hi = -1.0e38;
    for (int x = 0; x < h.NAXIS1; x++)
        for (int y = 0; y < h.NAXIS2; y++)
            for (int z = 0; z < h.NAXIS3; z++) {
                double s = v[((size_t)z * h.NAXIS2 + y) * h.NAXIS1 + x];
                if (s > *hi) *hi = s;
                if (s < *lo) *lo = s;
            }
}

} // namespace

TEST(FitsGetFitsLimits, LargeBuffersSplitOverTheCoresGiveTheOneScanResult)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::mt19937_64 rng(11);
    FITSHEADER hdr{};
    hdr.NAXIS1 = 1031, hdr.NAXIS2 = 517, hdr.NAXIS3 = 3;  // well past the size that splits
    size_t n = (size_t)hdr.NAXIS1 * hdr.NAXIS2 * hdr.NAXIS3;
    struct {
        const char *name;
        std::function<double(size_t)> sample;
    } rows[] = {
        {"random with NaN", [&](size_t) { return rng() % 97 == 0 ? nan : (double)(int64_t)(rng() % 2000001) - 1e6; }},
        {"extremes at the ends", [&](size_t i) { return i == 0 ? -5.0 : i == n - 1 ? 9.0 : 1.0; }},
        {"zeros, -0 late in memory", [&](size_t i) { return i == n - 2 ? -0.0 : 0.0; }},
        {"zeros, -0 first in scan order", [&](size_t i) { return i == (size_t)hdr.NAXIS1 * hdr.NAXIS2 ? -0.0 : i % 5 ? 0.0 : 3.0; }},
        {"all NaN", [&](size_t) { return nan; }},
    };
    for (auto &r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<double> v(n);
        for (size_t i = 0; i < n; i++)
            v[i] = r.sample(i);
        hdr.pImage = v.data();
        double lo, hi;
        ReferenceRange(hdr, v, &lo, &hi);
        ForEveryThreadCount([&] {
            FitsGetFitsLimits(&hdr, v.data());
            EXPECT_EQ(memcmp(&hdr.Min, &lo, sizeof lo), 0) << hdr.Min << " " << lo;
            EXPECT_EQ(memcmp(&hdr.Max, &hi, sizeof hi), 0) << hdr.Max << " " << hi;
        });
    }
}

TEST(FitsReadImage, LargeFilesReadOverTheCoresAsOneReaderWould)
{
    fixture::TempDir dir;
    const int w = 1301, h = 1000;
    std::vector<double> v((size_t)w * h);
    for (size_t i = 0; i < v.size(); i++)
        v[i] = (double)((int64_t)(i * 2654435761u % 65536) - 32768);
    std::string data = fixture::Samples(16, v);
    // Whole; ending in the first stretch; ending in the last, mid-sample.
    for (size_t kept : {data.size(), data.size() / 5, data.size() - 3}) {
        SCOPED_TRACE(kept);
        std::string path = dir.Write("big.fits", ImageHeader(16, {w, h}) + data.substr(0, kept));
        ForEveryThreadCount([&] {
            Loaded l;
            Load(l, path);
            EXPECT_EQ(l.read, kept == data.size() ? 1 : 0);
            size_t whole = kept / 2;
            for (size_t i = 0; i < v.size(); i++)
                ASSERT_EQ(l.image[i], i < whole ? v[i] : 0.0) << i;
        });
    }
}

TEST(FitsReadImage, AFileReplacedDuringTheReadGivesOneFilesSamples)
{
    // Two files of one shape, their samples 0..100 and 1000..1100, take
    // turns under one name while it is read again and again: every read
    // comes from one opened file, so its range is one file's, never a mix.
    fixture::TempDir dir;
    const int w = 2048, h = 1600;  // several parts of the read
    std::string head = ImageHeader(16, {w, h});
    for (int k = 0; k < 2; k++) {
        std::vector<double> v((size_t)w * h);
        for (size_t i = 0; i < v.size(); i++)
            v[i] = (double)(k * 1000 + (int)(i % 101));
        dir.Write("v" + std::to_string(k) + ".fits", head + fixture::Padded(fixture::Samples(16, v)));
    }
    std::string name = dir.Path("shown.fits");
    std::filesystem::copy_file(dir.Path("v0.fits"), name);
    FITSHEADER hdr{};
    ASSERT_EQ(FitsReadHeader(name.c_str(), &hdr), 1);
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        for (int k = 0; !stop; k ^= 1) {
            std::string tmp = dir.Path("next.fits");
            std::filesystem::copy_file(dir.Path("v" + std::to_string(k) + ".fits"), tmp,
                                       std::filesystem::copy_options::overwrite_existing);
            rename(tmp.c_str(), name.c_str());
        }
    });
    unsigned cores = PlatformThreadBudget();
    PlatformSetThreadBudget(4);
    for (int round = 0; round < 30; round++) {
        double *image = nullptr;
        ASSERT_EQ(FitsAllocImage(&hdr, &image), 1);
        EXPECT_EQ(FitsReadImage(&hdr, image), 1);
        FitsGetFitsLimits(&hdr, image);
        EXPECT_TRUE((hdr.Min == 0 && hdr.Max == 100) || (hdr.Min == 1000 && hdr.Max == 1100))
            << "round " << round << ": " << hdr.Min << ".." << hdr.Max;
        FitsFreeImage(&hdr, image);
    }
    PlatformSetThreadBudget(cores);
    stop = true;
    swapper.join();
}

TEST(FitsAllocImage, AGivenBackBufferServesTheNextImageZeroed)
{
    // A large buffer filled, given back, then asked for again at the same
    // size, at somewhat less, at far less and at more: every buffer handed
    // out reads as zero, and the next file's samples are its own.
    DropKeptBuffer();
    const int w = 1100, h = 1000;
    struct {
        int w, h;
    } sizes[] = {{w, h}, {w, h}, {w, h - 300}, {w, 10}, {w, h + 200}, {w, h}};
    double *previous = nullptr;
    for (auto &sz : sizes) {
        SCOPED_TRACE(std::to_string(sz.w) + "x" + std::to_string(sz.h));
        FITSHEADER hdr{};
        hdr.BITPIX = 16;
        hdr.NAXIS1 = (uint16_t)sz.w;
        hdr.NAXIS2 = (uint16_t)sz.h;
        hdr.NAXIS3 = 1;
        double *buf = nullptr;
        ASSERT_EQ(FitsAllocImage(&hdr, &buf), 1);
        size_t n = (size_t)sz.w * sz.h;
        for (size_t i = 0; i < n; i++)
            ASSERT_EQ(buf[i], 0.0) << i;
        if (sz.h == h && previous != nullptr) {
            EXPECT_EQ(buf, previous);  // the same memory, reused
        }
        for (size_t i = 0; i < n; i++)
            buf[i] = (double)(i % 977) + 1.0;
        previous = buf;
        FitsFreeImage(&hdr, buf);
        EXPECT_EQ(hdr.pImage, nullptr);
    }
}

TEST(FitsWidenSamples, FloatsWidenBitForBitIncludingTheOddOnes)
{
    // Big-endian words, more than four so that every lane and the tail are
    // used: 1.0, -2.5, +0, -0, the smallest subnormal, the largest float,
    // +infinity, -infinity, a quiet NaN, a signalling NaN with a payload,
    // and 0x12345678 (its four bytes all different).
    const uint32_t words[] = {0x3f800000, 0xc0200000, 0x00000000, 0x80000000, 0x00000001, 0x7f7fffff,
                              0x7f800000, 0xff800000, 0x7fc00000, 0x7f800123, 0x12345678};
    const size_t n = sizeof words / sizeof words[0];
    unsigned char raw[4 * n];
    for (size_t i = 0; i < n; i++)
        for (int b = 0; b < 4; b++)
            raw[4 * i + b] = (unsigned char)(words[i] >> (24 - 8 * b));
    double out[n];
    FitsWidenSamples(-32, raw, out, n);
    for (size_t i = 0; i < n; i++) {
        float f;
        std::memcpy(&f, &words[i], 4);
        const double expected = f;
        EXPECT_EQ(std::memcmp(&out[i], &expected, 8), 0) << std::hex << words[i];
    }
    EXPECT_EQ(out[0], 1.0);
    EXPECT_EQ(out[1], -2.5);
    EXPECT_TRUE(std::signbit(out[3]));
    EXPECT_EQ(out[6], std::numeric_limits<double>::infinity());
    EXPECT_TRUE(std::isnan(out[9]));
}
