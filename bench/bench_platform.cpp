/*
 * The graphics primitives: one pel drawn through the pixel-drawing call
 * sequence (query colour, set colour, move, box of side 1, restore), which
 * FitsDrawPixel uses (the image drawing writes whole rows instead, see
 * bench_draw), and a palette animation followed by the presentation of a
 * 400 x 400 window surface.
 */
#include <benchmark/benchmark.h>

#include <vector>

#include "platform/gpi_internal.h"
#include "platform/pmgpi.h"

namespace {

void BM_GpiBox1(benchmark::State &state)
{
    HDC hdc = DevOpenDC(NULLHANDLE, OD_MEMORY, "*", 0, nullptr, NULLHANDLE);
    SIZEL size = {1024, 1024};
    HPS hps = GpiCreatePS(NULLHANDLE, hdc, &size, PU_PELS | GPIT_MICRO | GPIA_ASSOC);
    LONG i = 0;
    for (auto _ : state) {
        POINTL at = {i & 1023, (i >> 10) & 1023};
        POINTL to = {at.x + 1, at.y + 1};
        LONG old = GpiQueryColor(hps);
        GpiSetColor(hps, i & 63);
        GpiMove(hps, &at);
        GpiBox(hps, DRO_FILL, &to, 0, 0);
        GpiSetColor(hps, old);
        i++;
    }
    GpiDestroyPS(hps);
    DevCloseDC(hdc);
}

void BM_AnimateAndPresent(benchmark::State &state)
{
    HDC hdc = gpi::OpenWindowDC(NULLHANDLE, 400, 400);
    SIZEL size = {0, 0};
    HPS hps = GpiCreatePS(NULLHANDLE, hdc, &size, PU_PELS | GPIT_MICRO | GPIA_ASSOC);
    ULONG table[64];
    for (int i = 0; i < 64; i++)
        table[i] = 0x01000000u + (ULONG)(4 * i) * 65793u;
    HPAL hpal = GpiCreatePalette(NULLHANDLE, 0, LCOLF_CONSECRGB, 64, table);
    GpiSelectPalette(hps, hpal);
    for (LONG y = 0; y < 400; y++)
        for (LONG x = 0; x < 400; x++) {
            POINTL a = {x, y}, b = {x + 1, y + 1};
            GpiSetColor(hps, (x + y) % 65);
            GpiMove(hps, &a);
            GpiBox(hps, DRO_FILL, &b, 0, 0);
        }
    gpi::Surface *s = gpi::SurfaceOfPS(hps);
    gpi::Realize(s, hpal, 64);
    std::vector<uint32_t> screen(400 * 400);
    ULONG k = 0;
    for (auto _ : state) {
        for (int i = 0; i < 64; i++)
            table[i] = 0x01000000u + (ULONG)((4 * i + k) & 255) * 65793u;
        k++;
        GpiAnimatePalette(hpal, LCOLF_CONSECRGB, 0, 64, table);
        gpi::Present(s, s->physical, screen.data(), 400, 0xFFFFFFFF);
        benchmark::DoNotOptimize(screen.data());
    }
    GpiSelectPalette(hps, NULLHANDLE);
    GpiDeletePalette(hpal);
    GpiDestroyPS(hps);
    DevCloseDC(hdc);
}

} // namespace

BENCHMARK(BM_GpiBox1);
BENCHMARK(BM_AnimateAndPresent)->Unit(benchmark::kMicrosecond);
