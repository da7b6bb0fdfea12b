/*
 * The grey ramp's arithmetic: the ramps of the documented examples, the
 * slider mapping, the degenerate slider states, and inversion.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "palette/palette.h"

namespace {

ULONG Grey(int g)
{
    return 0x01000000u + (ULONG)g * 65793u;
}

} // namespace

TEST(PalCreateLUT, BuildsTheDocumentedRamps)
{
    struct {
        const char *name;
        double intercept, slope;
        ULONG count;
        std::vector<std::pair<int, int>> entries;  // index, grey
    } rows[] = {
        {"default", 0.0, 1.0, 64, {{0, 0}, {1, 4}, {63, 252}}},
        {"intercept 0.5", 0.5, 1.0, 64, {{0, 0}, {32, 0}, {33, 4}, {63, 124}}},
        {"slope 2", 0.0, 2.0, 64, {{31, 248}, {32, 255}, {63, 255}}},
        {"slope 0", 0.3, 0.0, 64, {{0, 0}, {40, 0}, {63, 0}}},
        {"no intercept (0/0)", NAN, 1.0, 64, {{0, 0}, {31, 0}, {63, 0}}},
        {"falling", 0.75, -1.0, 64, {{0, 192}, {1, 188}, {47, 4}, {48, 0}, {63, 0}}},
        {"16 entries", 0.0, 1.0, 16, {{0, 0}, {1, 16}, {15, 240}}},
        {"one entry", 0.0, 1.0, 1, {{0, 0}}},
        {"huge slope", 0.0, 1e300, 64, {{0, 0}, {1, 255}}},
    };
    for (auto &r : rows) {
        SCOPED_TRACE(r.name);
        ULONG table[64] = {};
        EXPECT_EQ(PalCreateLUT(r.intercept, r.slope, r.count, table, 1), 1);
        for (auto [i, g] : r.entries)
            EXPECT_EQ(table[i], Grey(g)) << "entry " << i;
    }
}

TEST(PalMapSliders, TurnsSliderStatesIntoSlopeAndIntercept)
{
    struct {
        const char *name;
        USHORT p1, l1, p2, l2;
        int16_t negative;
        double slope, intercept;  // NAN: not a number expected
    } rows[] = {
        // tan(1/2 x 3.141592654 / 2): a hair above 1, as pi is written a
        // hair above pi.
        {"half way", 60, 120, 30, 120, 0, 1.0000000002051035, 0.25},
        // tan(120/121 x 3.141592654 / 2): about 77, never a right angle.
        {"end of track", 120, 120, 0, 120, 0, 77.02666635229842, 0.0},
        {"never reported", 0, 0, 0, 0, 0, 0.0, NAN},
        {"inverted", 60, 120, 30, 120, -1, -1.0000000002051035, 0.75},
        // The slope arm where the controller opens: 59 of 120 pels.
        {"opened", 59, 120, 0, 120, 0, 0.974156871118221, 0.0},
        // The intercept arm never reported: the slope as "half way".
        {"slope arm only", 60, 120, 0, 0, 0, 1.0000000002051035, NAN},
    };
    for (auto &r : rows) {
        SCOPED_TRACE(r.name);
        double slope = -99, intercept = -99;
        PalMapSliders(MPFROM2SHORT(r.p1, r.l1), MPFROM2SHORT(r.p2, r.l2), r.negative, &slope, &intercept);
        EXPECT_DOUBLE_EQ(slope, r.slope);
        if (std::isnan(r.intercept))
            EXPECT_TRUE(std::isnan(intercept));
        else
            EXPECT_DOUBLE_EQ(intercept, r.intercept);
    }
}

TEST(PalReverseLUT, InvertingTwiceRestoresTheRamp)
{
    ULONG table[64], original[64];
    PalCreateLUT(0.0, 1.0, 64, table, 1);
    std::copy(table, table + 64, original);
    PalReverseLUT(table, 64);
    EXPECT_EQ(table[0], 0x01FCFCFCu);
    EXPECT_EQ(table[63], 0x01000000u);
    PalReverseLUT(table, 64);
    EXPECT_TRUE(std::equal(table, table + 64, original));
    PalReverseLUT(table, 5);  // only the entries in use
    EXPECT_EQ(table[0], original[4]);
    EXPECT_EQ(table[5], original[5]);
}
