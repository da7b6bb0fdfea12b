/*
 * skorvane-tool thumbnail: the viewer's picture in its opening palette,
 * scaled down by area averaging, against greys worked out by hand.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "tests/fixture.h"
#include "tests/png_reader.h"

using fixture::ImageHeader;

namespace {

int Thumbnail(const std::string &args)
{
    int s = std::system((std::string(SKORVANE_TOOL) + " thumbnail " + args + " 2>/dev/null").c_str());
    return WIFEXITED(s) ? WEXITSTATUS(s) : -1;
}

} // namespace

TEST(ToolThumbnail, AveragesTheViewersGreysOverEachPreviewPixel)
{
    // Samples from 0 to 64: each sample is its own palette index, and the
    // opening palette shows index i as grey 4 i (64, past the palette, as
    // entry 63: 252).
    fixture::TempDir dir;
    struct {
        const char *name;
        std::vector<int> axes;
        std::vector<double> samples;  // row 0 (the bottom one) first
        std::string size;
        unsigned w, h;
        std::vector<int> greys;       // top row first
    } rows[] = {
        // Bottom greys 0 252 128 128, top 64 192 32 240: each 2 x 2 block
        // averaged, (0 + 252 + 64 + 192) / 4 = 127 and (128 + 128 + 32 +
        // 240) / 4 = 132.
        {"2 x 2 blocks", {4, 2}, {0, 64, 32, 32, 16, 48, 8, 60}, "--size 2", 2, 1, {127, 132}},
        // Three pixels into two: the middle one shared half and half,
        // (0 + 128 / 2) / 1.5 = 42.7 and (128 / 2 + 252) / 1.5 = 210.7.
        {"a pixel cut in two", {3}, {0, 32, 64}, "--size=2", 2, 1, {43, 211}},
        // Five pixels into three, so that the shares at an edge differ from
        // their complements (greys 0 252 128 64 192): (0 + 252 x 2/3) /
        // (5/3) = 100.8, (252 / 3 + 128 + 64 / 3) / (5/3) = 140 and
        // (64 x 2/3 + 192) / (5/3) = 140.8, across ...
        {"five into three across", {5, 2}, {0, 64, 32, 16, 48, 0, 64, 32, 16, 48}, "--size=3", 3, 1, {101, 140, 141}},
        // ... and up, the bottom row first in the file, the top first in
        // the picture.
        {"five into three up", {2, 5}, {0, 0, 64, 64, 32, 32, 16, 16, 48, 48}, "--size=3", 1, 3, {141, 140, 101}},
        // Never scaled up: the picture as the viewer shows it, top row first.
        {"smaller than the size", {4, 2}, {0, 64, 32, 32, 16, 48, 8, 60}, "", 4, 2,
         {64, 192, 32, 240, 0, 252, 128, 128}},
        // Below zero, the first row's picture 64 lower: the range -64 to 0
        // puts each sample at the same index as there.
        {"negative samples", {4, 2}, {-64, 0, -32, -32, -48, -16, -56, -4}, "--size 2", 2, 1, {127, 132}},
    };
    // The same picture whatever the format that stores the samples (8-bit
    // only for samples it can hold).
    for (int bitpix : {8, 16, 32, -32})
        for (auto &r : rows) {
            if (bitpix == 8 && *std::min_element(r.samples.begin(), r.samples.end()) < 0)
                continue;
            SCOPED_TRACE(std::string(r.name) + ", BITPIX " + std::to_string(bitpix));
            std::string file =
                dir.Write("t.fits", ImageHeader(bitpix, r.axes) + fixture::Padded(fixture::Samples(bitpix, r.samples)));
            std::string out = dir.Path("t.png");
            ASSERT_EQ(Thumbnail("--levels minmax " + r.size + " " + file + " " + out), 0);
            unsigned w = 0, h = 0;
            std::vector<unsigned char> px = fixture::ReadPng(out, &w, &h);
            EXPECT_EQ(w, r.w);
            EXPECT_EQ(h, r.h);
            EXPECT_EQ(std::vector<int>(px.begin(), px.end()), r.greys);
        }
}

TEST(ToolThumbnail, KeepsTheShapeAndRefusesWhatItCannotRead)
{
    fixture::TempDir dir;
    std::vector<double> v(1000 * 10);
    for (size_t i = 0; i < v.size(); i++)
        v[i] = (double)(i % 65);
    std::string wide = dir.Write("wide.fits", ImageHeader(16, {1000, 10}) + fixture::Padded(fixture::Samples(16, v)));
    std::string out = dir.Path("w.png");
    // 1000 x 10 at 256: 256 x round(2.56) = 3.
    ASSERT_EQ(Thumbnail(wide + " " + out), 0);
    unsigned w = 0, h = 0;
    EXPECT_EQ(fixture::ReadPng(out, &w, &h).size(), 256u * 3u);
    EXPECT_EQ(w, 256u);
    EXPECT_EQ(h, 3u);
    ASSERT_EQ(Thumbnail("--size 10 " + wide + " " + out), 0);
    EXPECT_EQ(fixture::ReadPng(out, &w, &h).size(), 10u * 1u);

    // A file whose data ends early: the preview of what the viewer shows
    // (the missing samples as zeros), and status 3.
    std::string cut = dir.Write("cut.fits", ImageHeader(16, {4, 2}) + fixture::Samples(16, {0, 64, 32}));
    ASSERT_EQ(Thumbnail("--levels minmax " + cut + " " + out), 3);
    std::vector<unsigned char> px = fixture::ReadPng(out, &w, &h);
    EXPECT_EQ(std::vector<int>(px.begin(), px.end()), (std::vector<int>{0, 0, 0, 0, 0, 252, 128, 0}));

    // Cut inside the top row of four, which shares its preview row with the
    // full row below it (greys 252): the samples past the cut are zeros,
    // not what the row below left, (252 + 252 + 128 + 0) / 4 = 158 and
    // (252 + 252 + 0 + 0) / 4 = 126; and status 3.
    std::string top = dir.Write("top.fits", ImageHeader(16, {4, 4}) +
                                                fixture::Samples(16, {0, 0, 0, 0, 0, 0, 0, 0, 64, 64, 64, 64, 32}));
    ASSERT_EQ(Thumbnail("--levels minmax --size 2 " + top + " " + out), 3);
    px = fixture::ReadPng(out, &w, &h);
    EXPECT_EQ(std::vector<int>(px.begin(), px.end()), (std::vector<int>{158, 126, 0, 0}));

    // A file it cannot read: status 1 and no picture at all.
    std::string bad = dir.Write("bad.fits", "SIMPLE  =                    F");
    std::string none = dir.Path("none.png");
    EXPECT_EQ(Thumbnail(bad + " " + none), 1);
    EXPECT_EQ(Thumbnail(dir.Path("missing.fits") + " " + none), 1);
    EXPECT_FALSE(std::filesystem::exists(none));
    for (const char *args : {"", "--size 0 a b", "--size x a b", "--slope 1/2 a b", "one"})
        EXPECT_EQ(Thumbnail(args), 2) << args;
}
