/*
 * skorvane-tool render on 4096 x 4096 star fields (16-bit and -32) and on
 * pure Gaussian noise (the hard case for deflate): its PNG encoder on one
 * thread and on every core against libpng at zlib's default settings on
 * one core, for the same picture; and the whole of render, load to file,
 * with a fresh image buffer and with the one the FITS module kept.
 */
#include <benchmark/benchmark.h>
#include <png.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "fits/fits.h"
#include "platform/parallel.h"
#include "resources/texts.h"
#include "tools/tool.h"
#include "tools/tool_render.h"

namespace {

const int SIDE = 4096;

enum Kind { STARS = 0, NOISE = 1 };

/* A star field (sky noise and a few thousand stars), or Gaussian noise
   alone, written once under a name of this benchmark's own. */
std::string StarField(int bitpix, int kind = STARS)
{
    std::string path = (std::filesystem::temp_directory_path() /
                        ("skorvane-bench-render-" + std::string(kind == NOISE ? "noise-" : "") +
                         std::to_string(bitpix) + ".fits"))
                           .string();
    if (std::filesystem::exists(path))
        return path;
    std::mt19937 rng(42);
    std::normal_distribution<float> noise(100.0f, kind == NOISE ? 400.0f : 4.0f);
    std::vector<float> sky((size_t)SIDE * SIDE);
    for (float &v : sky)
        v = noise(rng);
    std::uniform_int_distribution<int> at(8, SIDE - 8);
    std::exponential_distribution<float> peak(1 / 500.0f);
    for (int s = 0; kind == STARS && s < SIDE * SIDE / 20000; s++) {
        int cx = at(rng), cy = at(rng);
        float p = std::min(peak(rng) + 80.0f, 2500.0f);
        for (int y = -6; y <= 6; y++)
            for (int x = -6; x <= 6; x++)
                sky[(size_t)(cy + y) * SIDE + cx + x] += p * std::exp(-(x * x + y * y) / 4.5f);
    }
    std::string head;
    for (std::string card : {std::string("SIMPLE  =                    T"), "BITPIX  = " + std::string(20 - std::to_string(bitpix).size(), ' ') + std::to_string(bitpix),
                             std::string("NAXIS   =                    2"), std::string("NAXIS1  =                 4096"),
                             std::string("NAXIS2  =                 4096"), std::string("END")})
        head += card + std::string(80 - card.size(), ' ');
    head.resize(2880, ' ');
    std::string data;
    data.reserve(sky.size() * 4);
    for (float v : sky) {
        if (bitpix == 16) {
            int16_t s = (int16_t)std::max(-32768.0f, std::min(v * 10.0f, 32767.0f));
            data += (char)(s >> 8);
            data += (char)(s & 0xFF);
        } else {
            uint32_t u;
            memcpy(&u, &v, 4);
            for (int k = 3; k >= 0; k--)
                data += (char)(u >> (8 * k));
        }
    }
    data.resize((data.size() + 2879) / 2880 * 2880, '\0');
    FILE *f = fopen(path.c_str(), "wb");
    fwrite(head.data(), 1, head.size(), f);
    fwrite(data.data(), 1, data.size(), f);
    fclose(f);
    return path;
}

/* The picture the tool renders of a file, rows top first. */
const std::vector<unsigned char> &Picture(int bitpix, int kind)
{
    static std::vector<unsigned char> pictures[2][2];
    std::vector<unsigned char> &p = pictures[bitpix == 16 ? 0 : 1][kind];
    if (p.empty()) {
        PlatformSetResources(&TextResources);
        std::string out = (std::filesystem::temp_directory_path() / "skorvane-bench-render-picture.png").string();
        ToolPalette pal;
        ToolMakePalette({}, PAL_MAXCOLORS, &pal);
        ToolRenderFile(StarField(bitpix, kind).c_str(), out.c_str(), &pal);
        png_image img{};
        img.version = PNG_IMAGE_VERSION;
        png_image_begin_read_from_file(&img, out.c_str());
        img.format = PNG_FORMAT_GRAY;
        p.resize(PNG_IMAGE_SIZE(img));
        png_image_finish_read(&img, nullptr, p.data(), 0, nullptr);
    }
    return p;
}

/* The tool's encoder: filtered and deflated in slices, on one thread
   (range 2 = 1) or on every core (0), so that level and strategy are seen
   apart from the threads. */
void BM_RenderPng(benchmark::State &state)
{
    const std::vector<unsigned char> &grey = Picture((int)state.range(0), (int)state.range(1));
    std::string out = (std::filesystem::temp_directory_path() / "skorvane-bench-render.png").string();
    unsigned all = PlatformThreadBudget();
    PlatformSetThreadBudget(state.range(2) ? (unsigned)state.range(2) : all);
    for (auto _ : state)
        benchmark::DoNotOptimize(ToolWritePng(out.c_str(), SIDE, SIDE, grey.data()));
    PlatformSetThreadBudget(all);
    state.counters["bytes"] = (double)std::filesystem::file_size(out);
}

/* The same picture through libpng at zlib's default settings, one core. */
void BM_ZlibDefaultPng(benchmark::State &state)
{
    const std::vector<unsigned char> &grey = Picture((int)state.range(0), (int)state.range(1));
    std::string out = (std::filesystem::temp_directory_path() / "skorvane-bench-render-zlib.png").string();
    for (auto _ : state) {
        FILE *f = fopen(out.c_str(), "wb");
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        png_init_io(png, f);
        png_set_IHDR(png, info, SIDE, SIDE, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < SIDE; y++)
            png_write_row(png, grey.data() + (size_t)y * SIDE);
        png_write_end(png, info);
        png_destroy_write_struct(&png, &info);
        fclose(f);
    }
    state.counters["bytes"] = (double)std::filesystem::file_size(out);
}

/* The whole of render, load to file, as one render does it. Kept: the
   buffer the FITS module keeps from the last render serves the next, as
   when the same process renders file after file (range 1 = 1). Fresh:
   a small image in between makes the module let the buffer go, so every
   render has the system supply its memory anew, as a one-shot
   skorvane-tool render does (range 1 = 0). */
void BM_RenderFile(benchmark::State &state)
{
    PlatformSetResources(&TextResources);
    std::string file = StarField((int)state.range(0));
    std::string out = (std::filesystem::temp_directory_path() / "skorvane-bench-render.png").string();
    bool kept = state.range(1) != 0;
    FITSHEADER small{};
    small.NAXIS1 = small.NAXIS2 = small.NAXIS3 = 2;
    ToolPalette pal;
    ToolMakePalette({}, PAL_MAXCOLORS, &pal);
    for (auto _ : state) {
        if (!kept) {
            state.PauseTiming();
            double *b;
            FitsAllocImage(&small, &b);
            FitsFreeImage(&small, b);
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(ToolRenderFile(file.c_str(), out.c_str(), &pal));
    }
}

} // namespace

BENCHMARK(BM_RenderPng)
    ->ArgNames({"bitpix", "noise", "threads"})
    ->Args({16, STARS, 1})->Args({16, STARS, 0})->Args({-32, STARS, 0})->Args({16, NOISE, 1})->Args({16, NOISE, 0})
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ZlibDefaultPng)
    ->ArgNames({"bitpix", "noise"})->Args({16, STARS})->Args({-32, STARS})->Args({16, NOISE})
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RenderFile)
    ->ArgNames({"bitpix", "kept"})->Args({16, 0})->Args({16, 1})->Args({-32, 0})->Args({-32, 1})
    ->Unit(benchmark::kMillisecond)->UseRealTime();
