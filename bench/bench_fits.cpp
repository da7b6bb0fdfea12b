/*
 * Loading speed: the module's reader and range scan against the plainest
 * code that does the same work (one fread, swap, widen; one min/max loop),
 * on a 4096 x 4096 file that sits in the page cache.
 */
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "fits/fits.h"

namespace {

const int SIDE = 4096;

/* Writes (once per BITPIX) a 4096 x 4096 file of varied samples. */
const std::string &BenchFile(int bitpix)
{
    // Paths already written, keyed by BITPIX; a hit returns at once, so each file is generated
    // only once per process.
    static std::map<int, std::string> files;
    auto it = files.find(bitpix);
    if (it != files.end())
        return it->second;
    // A negative BITPIX is named 100 - BITPIX, so -32 becomes 132 and does not share a name with
    // 32.
    std::string path = "/tmp/skorvane-bench-" + std::to_string(bitpix < 0 ? 100 - bitpix : bitpix) + ".fits";
    FILE *f = fopen(path.c_str(), "wb");
    std::string header;
    auto card = [&](const std::string &text) {
        std::string c = text;
        c.resize(80, ' ');
        header += c;
    };
    card("SIMPLE  =                    T");
    card("BITPIX  = " + std::to_string(bitpix));
    card("NAXIS   =                    2");
    card("NAXIS1  = " + std::to_string(SIDE));
    card("NAXIS2  = " + std::to_string(SIDE));
    card("END");
    // One 2880-byte header block; the raw reader skips exactly this many bytes to reach the data.
    header.resize(2880, ' ');
    fwrite(header.data(), 1, header.size(), f);
    int bytes = abs(bitpix) / 8;
    std::vector<unsigned char> data((size_t)SIDE * SIDE * bytes);
    uint32_t x = 12345;
    for (size_t i = 0; i < data.size(); i++) {
        x = x * 1664525u + 1013904223u;
        data[i] = (unsigned char)(x >> 24);
    }
    // Byte i is the first, big-endian byte of a float; with its bit 6 cleared the exponent field
    // is at most 127, so every magnitude stays below 2.
    if (bitpix == -32)  // keep the floats finite: clear the top exponent bit
        for (size_t i = 0; i < data.size(); i += 4)
            data[i] &= 0xBF;
    fwrite(data.data(), 1, data.size(), f);
    fclose(f);
    // Stores and returns the map's own string; references into a std::map stay valid as later
    // BITPIX values are added.
    return files[bitpix] = path;
}

void BM_FitsReadImage(benchmark::State &state)
{
    int bitpix = (int)state.range(0);
    const std::string &path = BenchFile(bitpix);
    static FITSHEADER hdr;
    FitsReadHeader(path.c_str(), &hdr);
    double *image;
    // Header and buffer are set up outside the timed loop, so iterations time only FitsReadImage.
    FitsAllocImage(&hdr, &image);
    for (auto _ : state)
        benchmark::DoNotOptimize(FitsReadImage(&hdr, image));
    // Counts file bytes, not doubles: for BITPIX 16 that is 4096 x 4096 x 2 = 33554432 per
    // iteration.
    state.SetBytesProcessed(state.iterations() * (int64_t)SIDE * SIDE * (abs(bitpix) / 8));
    FitsFreeImage(&hdr, image);
}

void BM_RawReadConvert(benchmark::State &state)
{
    int bitpix = (int)state.range(0);
    const std::string &path = BenchFile(bitpix);
    size_t n = (size_t)SIDE * SIDE;
    int bytes = abs(bitpix) / 8;
    std::vector<unsigned char> raw(n * bytes);
    std::vector<double> out(n);
    for (auto _ : state) {
        // Opening, seeking and closing sit inside the loop, so each iteration is a complete read
        // of the file.
        FILE *f = fopen(path.c_str(), "rb");
        fseek(f, 2880, SEEK_SET);
        benchmark::DoNotOptimize(fread(raw.data(), 1, raw.size(), f));
        fclose(f);
        const unsigned char *p = raw.data();
        for (size_t i = 0; i < n; i++) {
            switch (bitpix) {
            case 8: out[i] = p[i]; break;
            // The high byte comes first, and the cast keeps the sign: bytes 0xFF 0xFE give 0xFFFE,
            // read as -2.
            case 16: out[i] = (int16_t)((p[2 * i] << 8) | p[2 * i + 1]); break;
            case 32: {
                uint32_t u;
                memcpy(&u, p + 4 * i, 4);
                out[i] = (int32_t)__builtin_bswap32(u);
                break;
            }
            // Among the registered arguments, only -32 reaches this case: the swapped word is
            // reinterpreted as an IEEE float and widened.
            default: {
                uint32_t u;
                memcpy(&u, p + 4 * i, 4);
                u = __builtin_bswap32(u);
                float fl;
                memcpy(&fl, &u, 4);
                out[i] = fl;
            }
            }
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)n * bytes);
}

void BM_FitsGetFitsLimits(benchmark::State &state)
{
    static FITSHEADER hdr;
    // The file is read once before timing, so only the scan is measured.
    FitsReadHeader(BenchFile(-32).c_str(), &hdr);
    double *image;
    FitsAllocImage(&hdr, &image);
    FitsReadImage(&hdr, image);
    for (auto _ : state) {
        FitsGetFitsLimits(&hdr, image);
        // Reading Max keeps the scan from being treated as dead work.
        benchmark::DoNotOptimize(hdr.Max);
    }
    FitsFreeImage(&hdr, image);
}

void BM_RawMinMax(benchmark::State &state)
{
    static FITSHEADER hdr;
    FitsReadHeader(BenchFile(-32).c_str(), &hdr);
    double *image;
    FitsAllocImage(&hdr, &image);
    FitsReadImage(&hdr, image);
    size_t n = (size_t)SIDE * SIDE;
    for (auto _ : state) {
        // These start bounds lie far outside the file's values, which are all below 2 in
        // magnitude, so the first sample replaces both.
        double lo = 1.0e38, hi = -1.0e38;
        for (size_t i = 0; i < n; i++) {
            if (image[i] > hi) hi = image[i];
            if (image[i] < lo) lo = image[i];
        }
        benchmark::DoNotOptimize(lo);
        benchmark::DoNotOptimize(hi);
    }
    FitsFreeImage(&hdr, image);
}

} // namespace

/* The module reads and scans on every core: wall time, so that bytes per
   second are not worked out from one thread's CPU time. */
BENCHMARK(BM_FitsReadImage)->Arg(8)->Arg(16)->Arg(32)->Arg(-32)->Unit(benchmark::kMillisecond)->UseRealTime();
// No UseRealTime here: this loop runs on one thread, so its CPU time is taken as is.
BENCHMARK(BM_RawReadConvert)->Arg(8)->Arg(16)->Arg(32)->Arg(-32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FitsGetFitsLimits)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawMinMax)->Unit(benchmark::kMillisecond);
