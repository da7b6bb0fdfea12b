/*
 * Drawing an image plane as palette indices: placement around the centre,
 * the colour index of a sample, pixels that cannot be fetched, and the
 * presentation space left as it was found.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "fits/fits.h"
#include "tests/canvas.h"

namespace {

struct Image {
    FITSHEADER hdr{};
    std::vector<double> data;
    Image(uint16_t w, uint16_t h, uint16_t planes = 1) : data((size_t)w * h * planes)
    {
        hdr.NAXIS1 = w;
        hdr.NAXIS2 = h;
        hdr.NAXIS3 = planes;
        hdr.pImage = data.data();
    }
};

} // namespace

TEST(FitsDrawImage, CentresTheImageWithRowZeroAtTheBottom)
{
    struct {
        uint16_t w, h;
        LONG left, bottom;
    } rows[] = {{100, 50, 150, 175}, {101, 50, 150, 175}, {1, 1, 200, 200}};
    for (auto &r : rows) {
        SCOPED_TRACE(std::to_string(r.w) + "x" + std::to_string(r.h));
        Canvas c(400, 400);
        Image img(r.w, r.h);
        // Samples equal to their row and column code, so that each index
        // tells which pixel landed where.
        for (int y = 0; y < r.h; y++)
            for (int x = 0; x < r.w; x++)
                img.data[(size_t)y * r.w + x] = y * 1000 + x;
        POINTL centre = {200, 200};
        EXPECT_EQ(FitsDrawImage(c.hps, &img.hdr, img.data.data(), 0.0, 1.0, &centre), 1);
        EXPECT_EQ(c.Pel(r.left, r.bottom), 0);
        LONG right = r.left + r.w - 1, top = r.bottom + r.h - 1;
        EXPECT_EQ(c.Pel(right, top), (r.h - 1) * 1000 + (r.w - 1));
        EXPECT_EQ(c.Pel(r.left + 3 < right ? r.left + 3 : r.left, r.bottom), r.left + 3 < right ? 3 : 0);
        EXPECT_EQ(c.Pel(r.left - 1, r.bottom), CLR_BACKGROUND);
        EXPECT_EQ(c.Pel(right + 1, top), CLR_BACKGROUND);
        EXPECT_EQ(c.Pel(r.left, top + 1), CLR_BACKGROUND);
        EXPECT_EQ(c.Pel(r.left, r.bottom - 1), CLR_BACKGROUND);
    }
}

TEST(FitsDrawImage, LargerThanThePictureIsClippedAroundTheCentre)
{
    Canvas c(40, 30);
    Image img(100, 90);
    for (int y = 0; y < 90; y++)
        for (int x = 0; x < 100; x++)
            img.data[(size_t)y * 100 + x] = y * 1000 + x;
    POINTL centre = {20, 15};
    FitsDrawImage(c.hps, &img.hdr, img.data.data(), 0.0, 1.0, &centre);
    // Pel (0, 0) shows pixel (50 - 20, 45 - 15); the picture is full.
    EXPECT_EQ(c.Pel(0, 0), 30 * 1000 + 30);
    EXPECT_EQ(c.Pel(39, 29), 59 * 1000 + 69);
}

TEST(FitsColourIndex, TruncatesTheLinearMap)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct {
        double v, zero, slope;
        LONG index;
    } rows[] = {
        {13.7, 10, 2, 7},
        {9.6, 10, 2, 0},        // -0.8 truncates toward zero
        {nan, 10, 2, 0},
        {5, 5, inf, 0},         // a constant image: 0 x infinity
        {4, 0, 16, 64},         // the top of a power-of-two range
        {0, 0, 16, 0},
        {3, 0, -1, -3},
        {1e19, 0, 1, 0},        // beyond 2^63
        {-9.3e18, 0, 1, 0},     // beyond -2^63
        // -5e18 is 2^64 - 5e18 = 13446744073709551616 as 64 unsigned bits,
        // whose low 32 bits are 0xBB0C0000, -1156841472 as a LONG.
        {-5e18, 0, 1, -1156841472},
        {4294967296.0 + 5, 0, 1, 5},  // only the low 32 bits
    };
    for (auto &r : rows)
        EXPECT_EQ(FitsColourIndex(r.v, r.zero, r.slope), r.index) << r.v;
}

TEST(FitsDrawImage, ColoursEachPixelByItsIndexAndFailedFetchesByZero)
{
    Canvas c(4, 1);
    Image img(4, 1);
    img.data = {13.7, 9.6, std::numeric_limits<double>::quiet_NaN(), 30};
    img.hdr.pImage = img.data.data();
    POINTL centre = {2, 0};
    FitsDrawImage(c.hps, &img.hdr, img.data.data(), 10.0, 2.0, &centre);
    EXPECT_EQ(c.Pel(0, 0), 7);
    EXPECT_EQ(c.Pel(1, 0), 0);
    EXPECT_EQ(c.Pel(2, 0), 0);
    EXPECT_EQ(c.Pel(3, 0), 40);

    // No buffer attached, or no plane: every pixel in index 0.
    Canvas d(4, 1);
    img.hdr.pImage = nullptr;
    FitsDrawImage(d.hps, &img.hdr, img.data.data(), 0.0, 1.0, &centre);
    for (LONG x = 0; x < 4; x++)
        EXPECT_EQ(d.Pel(x, 0), 0);
}

TEST(FitsDrawImage, LeavesTheCurrentColourAsItWas)
{
    Canvas c(10, 10);
    Image img(3, 3);
    GpiSetColor(c.hps, 5);
    POINTL centre = {5, 5};
    FitsDrawImage(c.hps, &img.hdr, img.data.data(), 0.0, 1.0, &centre);
    EXPECT_EQ(GpiQueryColor(c.hps), 5);
    // The current position ends past the last pixel, as after its box.
    POINTL corner = {9, 9};
    GpiSetColor(c.hps, 2);
    GpiBox(c.hps, DRO_FILL, &corner, 0, 0);
    EXPECT_EQ(c.Pel(7, 7), 2);  // the box ran from (4 + 3, 4 + 3)
    EXPECT_EQ(c.Pel(6, 6), 0);
}

TEST(FitsDrawPixel, DrawsASquareCentredOnThePoint)
{
    Canvas c(9, 9);
    GpiSetColor(c.hps, 3);
    POINTL centre = {4, 4};
    EXPECT_EQ(FitsDrawPixel(c.hps, &centre, 3, 6), 1);
    EXPECT_EQ(GpiQueryColor(c.hps), 3);
    for (LONG y = 0; y < 9; y++)
        for (LONG x = 0; x < 9; x++)
            EXPECT_EQ(c.Pel(x, y), (x >= 3 && x <= 5 && y >= 3 && y <= 5) ? 6 : CLR_BACKGROUND) << x << "," << y;
}

TEST(FitsDrawImage, DrawsWhatPixelByPixelBoxesDraw)
{
    // The picture, the current colour and the current position that the
    // row drawing leaves must be those of one box per pixel, i outer and j
    // inner, through FitsDrawPixel: random images (odd sizes, cubes, some
    // not-a-number samples) at random places inside, across every edge of
    // and outside a 64 x 48 picture.
    std::mt19937 rng(5);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int round = 0; round < 300; round++) {
        Image img((uint16_t)pick(1, 41), (uint16_t)pick(1, 33), (uint16_t)pick(1, 3));
        for (double &d : img.data)
            d = pick(0, 30) == 0 ? std::numeric_limits<double>::quiet_NaN() : pick(-50, 200) / 3.0;
        if (pick(0, 10) == 0)
            img.hdr.pImage = nullptr;  // no buffer: every fetch fails
        POINTL centre = {pick(-40, 104), pick(-40, 88)};
        double zero = pick(-20, 20), slope = pick(1, 40) / 10.0;
        SCOPED_TRACE(::testing::Message() << "round " << round << ": " << img.hdr.NAXIS1 << "x" << img.hdr.NAXIS2
                                          << "x" << img.hdr.NAXIS3 << " at " << centre.x << "," << centre.y);
        Canvas rows(64, 48), boxes(64, 48);
        GpiSetColor(rows.hps, 7);
        GpiSetColor(boxes.hps, 7);
        FitsDrawImage(rows.hps, &img.hdr, img.data.data(), zero, slope, &centre);
        const LONG x0 = centre.x - img.hdr.NAXIS1 / 2, y0 = centre.y - img.hdr.NAXIS2 / 2;
        for (int i = 0; i < img.hdr.NAXIS1; i++)
            for (int j = 0; j < img.hdr.NAXIS2; j++) {
                double v;
                LONG index = FitsGetPixel(&img.hdr, img.data.data(), (uint16_t)i, (uint16_t)j, 0, &v)
                                 ? FitsColourIndex(v, zero, slope)
                                 : 0;
                POINTL at = {x0 + i, y0 + j};
                FitsDrawPixel(boxes.hps, &at, 1, index);
            }
        EXPECT_EQ(GpiQueryColor(rows.hps), GpiQueryColor(boxes.hps));
        // The current position shows in one more box drawn from it.
        POINTL corner = {32, 24};
        for (Canvas *c : {&rows, &boxes}) {
            GpiSetColor(c->hps, 99);
            GpiBox(c->hps, DRO_FILL, &corner, 0, 0);
        }
        for (LONG y = 0; y < 48; y++)
            for (LONG x = 0; x < 64; x++)
                ASSERT_EQ(rows.Pel(x, y), boxes.Pel(x, y)) << "pel " << x << "," << y;
    }
}
