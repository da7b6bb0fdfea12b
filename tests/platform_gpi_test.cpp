/*
 * The graphics services without any display: drawing into a memory device
 * context, palettes and their presentation, capabilities, and the refusal
 * of null and stale handles.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/gpi_internal.h"
#include "platform/pmgpi.h"
#include "tests/canvas.h"

namespace {

/* Every pel of the picture, as a grid of rows from the top. */
std::vector<std::string> Picture(const Canvas &m, LONG cx, LONG cy)
{
    std::vector<std::string> rows;
    for (LONG y = cy - 1; y >= 0; y--) {
        std::string r;
        for (LONG x = 0; x < cx; x++) {
            LONG v = m.Pel(x, y);
            r += v == CLR_BACKGROUND ? '.' : (char)('0' + v);
        }
        rows.push_back(r);
    }
    return rows;
}

} // namespace

TEST(GpiBox, CoversItsRectangleWithTheFarEdgesExclusiveAndClips)
{
    Canvas m(5, 4);
    m.Box(1, {1, 1}, {2, 2});    // side 1: one pel
    m.Box(2, {4, 3}, {3, 2});    // corners given in either order
    m.Box(3, {-3, -3}, {1, 1});  // clipped at the lower left
    m.Box(4, {4, 0}, {9, 1});    // clipped at the right
    std::vector<std::string> expected = {
        ".....",
        "...2.",
        ".1...",
        "3...4",
    };
    EXPECT_EQ(Picture(m, 5, 4), expected);
    EXPECT_EQ(m.Pel(5, 0), CLR_ERROR);
    EXPECT_EQ(m.Pel(0, -1), CLR_ERROR);

    // The current position moves to the corner; colour queries see the set colour.
    POINTL to = {3, 3};
    GpiBox(m.hps, DRO_FILL, &to, 0, 0);
    EXPECT_EQ(m.Pel(3, 2), 4);
    EXPECT_EQ(GpiQueryColor(m.hps), 4);
    GpiErase(m.hps);
    EXPECT_EQ(m.Pel(3, 2), CLR_BACKGROUND);
}

TEST(GpiPalette, AnimationChangesThePresentedColoursOfDrawnIndices)
{
    Canvas m(3, 1);
    ULONG ramp[2] = {0x01000000, 0x01404040};
    HPAL hpal = GpiCreatePalette(NULLHANDLE, 0, LCOLF_CONSECRGB, 2, ramp);
    ASSERT_NE(hpal, NULLHANDLE);
    EXPECT_EQ(GpiSelectPalette(m.hps, hpal), NULLHANDLE);
    m.Box(0, {0, 0}, {1, 1});
    m.Box(1, {1, 0}, {2, 1});
    m.Box(7, {2, 0}, {3, 1});  // beyond the palette: shows its last entry

    gpi::Surface *s = gpi::SurfaceOfPS(m.hps);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(gpi::Realize(s, hpal, 2), 2);
    EXPECT_EQ(gpi::Realize(s, hpal, 2), 0);  // nothing changed the second time
    uint32_t rgb[3];
    gpi::Present(s, s->physical, rgb, 3, 0xFFFFFFFF);
    EXPECT_EQ(rgb[0], 0xFF000000u);
    EXPECT_EQ(rgb[1], 0xFF404040u);
    EXPECT_EQ(rgb[2], 0xFF404040u);

    ULONG bright[2] = {0x01101010, 0x01FFFFFF};
    EXPECT_EQ(GpiAnimatePalette(hpal, LCOLF_CONSECRGB, 0, 2, bright), 2);
    gpi::Present(s, s->physical, rgb, 3, 0xFFFFFFFF);
    EXPECT_EQ(rgb[0], 0xFF101010u);
    EXPECT_EQ(rgb[1], 0xFFFFFFFFu);
    EXPECT_EQ(rgb[2], 0xFFFFFFFFu);
    EXPECT_EQ(gpi::Realize(s, hpal, 2), 0);  // animation already reached the screen
    ULONG back[2];
    EXPECT_EQ(GpiQueryPaletteInfo(hpal, m.hps, 0, 0, 2, back), 2);
    EXPECT_EQ(back[1], 0x01FFFFFFu);
    EXPECT_EQ(GpiSelectPalette(m.hps, NULLHANDLE), hpal);
    EXPECT_TRUE(GpiDeletePalette(hpal));
}

TEST(GpiHandles, NullAndStaleHandlesFailAndRecordTheError)
{
    Canvas *m = new Canvas(2, 2);
    HPS stale = m->hps;
    delete m;
    ULONG one = 0x01000000;
    HPAL hpal = GpiCreatePalette(NULLHANDLE, 0, LCOLF_CONSECRGB, 1, &one);
    GpiDeletePalette(hpal);
    POINTL p = {0, 0};
    struct {
        const char *call;
        bool failed;
    } rows[] = {
        {"set colour, null", GpiSetColor(NULLHANDLE, 1) == FALSE},
        {"set colour, stale", GpiSetColor(stale, 1) == FALSE},
        {"query colour", GpiQueryColor(stale) == CLR_ERROR},
        {"move", GpiMove(stale, &p) == FALSE},
        {"box", GpiBox(stale, DRO_FILL, &p, 0, 0) == GPI_ERROR},
        {"erase", GpiErase(0x12345678) == FALSE},
        {"animate stale palette", GpiAnimatePalette(hpal, LCOLF_CONSECRGB, 0, 1, &one) == (LONG)PAL_ERROR},
        {"delete stale palette", GpiDeletePalette(hpal) == FALSE},
        {"query device", GpiQueryDevice(stale) == NULLHANDLE},
        {"close null device", DevCloseDC(NULLHANDLE) == FALSE},
        {"empty palette", GpiCreatePalette(NULLHANDLE, 0, LCOLF_CONSECRGB, 0, &one) == NULLHANDLE},
    };
    for (auto &r : rows)
        EXPECT_TRUE(r.failed) << r.call;

    GpiSetColor(stale, 1);
    PERRINFO e = WinGetErrorInfo(NULLHANDLE);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->idError, (ERRORID)PMERR_INVALID_HPS);
    // The text is found the way callers read it: an offset to a 16-bit offset.
    USHORT off;
    memcpy(&off, (char *)e + e->offaoffszMsg, sizeof off);
    EXPECT_STREQ((char *)e + off, "The presentation space handle is not valid.");
    WinFreeErrorInfo(e);
    EXPECT_EQ(WinGetErrorInfo(NULLHANDLE), nullptr);  // taken once
}

TEST(DevQueryCaps, ReportsThePaletteManagerAndTheColourCountWithTheEnvironmentsSay)
{
    HDC hdc = gpi::DesktopDC();
    // Before a display is open there is nothing to report.
    LONG none = -1;
    EXPECT_FALSE(DevQueryCaps(hdc, CAPS_COLORS, 1, &none));
    EXPECT_EQ(none, -1);
    // The windowing half opened a true-colour display.
    gpi::SetDisplayColors(16777216);
    struct {
        const char *palman, *colors;
        LONG expectPalman, expectColors;
    } rows[] = {
        {nullptr, nullptr, CAPS_PALETTE_MANAGER, 16777216},
        {"0", "256", 0, 256},
        {"1", "16", CAPS_PALETTE_MANAGER, 16},
        {nullptr, "garbage", CAPS_PALETTE_MANAGER, 16777216},
    };
    for (auto &r : rows) {
        r.palman ? setenv("SKORVANE_PALETTE_MANAGER", r.palman, 1) : unsetenv("SKORVANE_PALETTE_MANAGER");
        r.colors ? setenv("SKORVANE_DISPLAY_COLORS", r.colors, 1) : unsetenv("SKORVANE_DISPLAY_COLORS");
        LONG caps[2] = {-1, -1};
        ASSERT_TRUE(DevQueryCaps(hdc, CAPS_ADDITIONAL_GRAPHICS, 1, &caps[0]));
        ASSERT_TRUE(DevQueryCaps(hdc, CAPS_COLORS, 1, &caps[1]));
        EXPECT_EQ(caps[0] & CAPS_PALETTE_MANAGER, r.expectPalman);
        EXPECT_EQ(caps[1], r.expectColors);
    }
    unsetenv("SKORVANE_PALETTE_MANAGER");
    unsetenv("SKORVANE_DISPLAY_COLORS");
    LONG v;
    EXPECT_FALSE(DevQueryCaps(NULLHANDLE, CAPS_COLORS, 1, &v));
}

TEST(PlatformErrors, TakingTheLastErrorTakesItsTextToo)
{
    auto text = [](PERRINFO e) {
        USHORT off;
        memcpy(&off, (char *)e + e->offaoffszMsg, sizeof off);
        return std::string((char *)e + off);
    };
    PlatformSetError(PMERR_INVALID_HPS, "first");
    EXPECT_EQ(WinGetLastError(NULLHANDLE), (ERRORID)PMERR_INVALID_HPS);
    EXPECT_EQ(WinGetLastError(NULLHANDLE), 0u);
    EXPECT_EQ(WinGetErrorInfo(NULLHANDLE), nullptr);  // nothing of it is left
    PlatformSetError(PMERR_INVALID_HDC, "second");
    PERRINFO e = WinGetErrorInfo(NULLHANDLE);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->idError, (ERRORID)PMERR_INVALID_HDC);
    EXPECT_EQ(text(e), "second");
    WinFreeErrorInfo(e);
    EXPECT_EQ(WinGetLastError(NULLHANDLE), 0u);
}
