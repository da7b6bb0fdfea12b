/*
 * skorvane-tool render on 4096 x 4096 star fields (16-bit and -32): its
 * PNG encoder against libpng at zlib's default settings on one core, for
 * the same picture; and the whole of render, load to file.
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
#include "resources/texts.h"
#include "tools/tool.h"
#include "tools/tool_render.h"

namespace {

const int SIDE = 4096;

/* A star field: sky noise and a few thousand stars, written once. */
std::string StarField(int bitpix)
{
    std::string path = (std::filesystem::temp_directory_path() / ("skorvane-bench-" + std::to_string(bitpix) + ".fits")).string();
    if (std::filesystem::exists(path))
        return path;
    std::mt19937 rng(42);
    std::normal_distribution<float> noise(100.0f, 4.0f);
    std::vector<float> sky((size_t)SIDE * SIDE);
    for (float &v : sky)
        v = noise(rng);
    std::uniform_int_distribution<int> at(8, SIDE - 8);
    std::exponential_distribution<float> peak(1 / 500.0f);
    for (int s = 0; s < SIDE * SIDE / 20000; s++) {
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
            int16_t s = (int16_t)std::min(v * 10.0f, 32767.0f);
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

/* The picture the tool renders of a star field, rows top first. */
const std::vector<unsigned char> &Picture(int bitpix)
{
    static std::vector<unsigned char> pictures[2];
    std::vector<unsigned char> &p = pictures[bitpix == 16 ? 0 : 1];
    if (p.empty()) {
        std::string out = (std::filesystem::temp_directory_path() / "skorvane-bench-picture.png").string();
        ToolPalette pal;
        ToolParsePalette(0, nullptr, &pal);
        ToolRenderFile(StarField(bitpix).c_str(), out.c_str(), &pal, ToolCores());
        png_image img{};
        img.version = PNG_IMAGE_VERSION;
        png_image_begin_read_from_file(&img, out.c_str());
        img.format = PNG_FORMAT_GRAY;
        p.resize(PNG_IMAGE_SIZE(img));
        png_image_finish_read(&img, nullptr, p.data(), 0, nullptr);
    }
    return p;
}

/* The tool's encoder: filtered and deflated in slices on every core. */
void BM_RenderPng(benchmark::State &state)
{
    PlatformSetResources(&TextResources);
    const std::vector<unsigned char> &grey = Picture((int)state.range(0));
    std::string out = (std::filesystem::temp_directory_path() / "skorvane-bench.png").string();
    for (auto _ : state)
        benchmark::DoNotOptimize(ToolWritePng(out.c_str(), SIDE, SIDE, grey.data(), ToolCores()));
    state.counters["bytes"] = (double)std::filesystem::file_size(out);
}

/* The same picture through libpng at zlib's default settings, one core. */
void BM_ZlibDefaultPng(benchmark::State &state)
{
    const std::vector<unsigned char> &grey = Picture((int)state.range(0));
    std::string out = (std::filesystem::temp_directory_path() / "skorvane-bench-zlib.png").string();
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

/* The whole of render: load, draw on every core, encode. */
void BM_RenderFile(benchmark::State &state)
{
    std::string file = StarField((int)state.range(0));
    std::string out = (std::filesystem::temp_directory_path() / "skorvane-bench.png").string();
    ToolPalette pal;
    ToolParsePalette(0, nullptr, &pal);
    for (auto _ : state)
        benchmark::DoNotOptimize(ToolRenderFile(file.c_str(), out.c_str(), &pal, ToolCores()));
}

} // namespace

BENCHMARK(BM_RenderPng)->Arg(16)->Arg(-32)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ZlibDefaultPng)->Arg(16)->Arg(-32)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RenderFile)->Arg(16)->Arg(-32)->Unit(benchmark::kMillisecond)->UseRealTime();
