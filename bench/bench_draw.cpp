/*
 * Drawing speed: a 4096 x 4096 image drawn as palette indices into a
 * window-sized presentation space (most of it clipped) and into one of the
 * image's size, against the plain loop that computes the same indices into
 * a byte array; and one re-mapping of the grey palette.
 */
#include <benchmark/benchmark.h>

#include <vector>

#include "fits/fits.h"
#include "palette/palette.h"
#include "platform/gpi_internal.h"

namespace {

// Side of the square test image in pels, and the presentation-space size of the Memory case, which
// DrawInto detects by comparing against it.
const uint16_t SIDE = 4096;

// Test image shared by every benchmark here: one plane of SIDE x SIDE samples, with the offset and
// scale that carry its value range onto palette indices.
struct BenchImage {
    FITSHEADER hdr{};
    std::vector<double> data;
    double zero, slope;
    BenchImage() : data((size_t)SIDE * SIDE)
    {
        hdr.NAXIS1 = hdr.NAXIS2 = SIDE;
        hdr.NAXIS3 = 1;
        uint32_t x = 1;
        for (double &d : data) {
            // Linear congruential step; the top 24 bits divided by 65536 give samples in [0, 256),
            // the largest being 16777215 / 65536 ≈ 255.99998.
            x = x * 1664525u + 1013904223u;
            d = (double)(x >> 8) / 65536.0;
        }
        hdr.pImage = data.data();
        // Scans the samples to fill hdr.Min and hdr.Max, which the next two lines need.
        FitsGetFitsLimits(&hdr, data.data());
        zero = hdr.Min;
        // Spreads the range over 64 units: a range of about 0 to 256 gives a slope of 0.25.
        slope = 64.0 / (hdr.Max - hdr.Min);
    }
};

BenchImage &Image()
{
    // Built on the first call, which comes before any timed loop, so generating 16.7 million
    // samples is never timed.
    static BenchImage img;
    return img;
}

void DrawInto(benchmark::State &state, LONG cx, LONG cy)
{
    BenchImage &img = Image();
    HDC hdc = DevOpenDC(NULLHANDLE, OD_MEMORY, "*", 0, nullptr, NULLHANDLE);
    SIZEL size = {cx, cy};
    HPS hps = GpiCreatePS(NULLHANDLE, hdc, &size, PU_PELS | GPIT_MICRO | GPIA_ASSOC);
    // The image-sized space gets (2048, 2048); the 400 x 400 space gets (200, 200), its middle.
    POINTL centre = {cx == SIDE ? SIDE / 2 : 200, cy == SIDE ? SIDE / 2 : 200};
    for (auto _ : state)
        FitsDrawImage(hps, &img.hdr, img.data.data(), img.zero, img.slope, &centre);
    GpiDestroyPS(hps);
    DevCloseDC(hdc);
}

void BM_FitsDrawImage_Window(benchmark::State &state)
{
    DrawInto(state, 400, 400);
}

void BM_FitsDrawImage_Memory(benchmark::State &state)
{
    DrawInto(state, SIDE, SIDE);
}

void BM_RawIndexLoop(benchmark::State &state)
{
    BenchImage &img = Image();
    // Allocated once, so iterations time only the index computation.
    std::vector<unsigned char> out(img.data.size());
    for (auto _ : state) {
        for (size_t i = 0; i < img.data.size(); i++)
            out[i] = (unsigned char)FitsColourIndex(img.data[i], img.zero, img.slope);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

void BM_PalChange(benchmark::State &state)
{
    HDC hdc = gpi::OpenWindowDC(NULLHANDLE, 400, 400);
    SIZEL size = {0, 0};
    HPS ps = GpiCreatePS(NULLHANDLE, hdc, &size, PU_PELS | GPIT_MICRO | GPIA_ASSOC);
    ULONG table[PAL_MAXCOLORS];
    PalCreateLUT(0.0, 1.0, PAL_MAXCOLORS, table, 1);
    HPAL pal = GpiCreatePalette(NULLHANDLE, 0, LCOLF_CONSECRGB, PAL_MAXCOLORS, table);
    GpiSelectPalette(ps, pal);
    // Realised once before timing, so each iteration pays only for the slider mapping, the table
    // rebuild and the animation.
    gpi::Realize(gpi::SurfaceOfPS(ps), pal, PAL_MAXCOLORS);
    USHORT arm = 0;
    for (auto _ : state) {
        double slope, intercept;
        PalMapSliders(MPFROM2SHORT(arm, 200), MPFROM2SHORT(50, 200), 0, &slope, &intercept);
        // The first slider sweeps 0..199 and wraps, so consecutive iterations map different
        // positions against a second slider fixed at 50 of 200.
        arm = (USHORT)((arm + 1) % 200);
        PalCreateLUT(intercept, slope, PAL_MAXCOLORS, table, 1);
        GpiAnimatePalette(pal, LCOLF_CONSECRGB, 0, PAL_MAXCOLORS, table);
    }
    GpiSelectPalette(ps, NULLHANDLE);
    GpiDeletePalette(pal);
    GpiDestroyPS(ps);
    DevCloseDC(hdc);
}

} // namespace

BENCHMARK(BM_FitsDrawImage_Window)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FitsDrawImage_Memory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawIndexLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PalChange)->Unit(benchmark::kMicrosecond);
