/*
 * The grey palette a user's actions leave in the viewer, worked out
 * without a window: render's --invert, --slope and --intercept, in order,
 * on the palette of a fresh viewer.
 */
#include "platform/slider.h"
#include "tools/tool_render.h"

namespace {

/* The state word the controller's slider records when it sets its arm at
   pels on a track of track pels: the arm snaps to an increment first. */
MPARAM ToolArmState(LONG pels, USHORT track)
{
    int inc = SliderIncrement((int)pels, track, PAL_SLIDER_INCREMENTS);
    return MPFROM2SHORT(SliderArmPels(inc, track, PAL_SLIDER_INCREMENTS), track);
}

} // namespace

void ToolMakePalette(const std::vector<ToolAction> &actions, ULONG colours, ToolPalette *pal)
{
    /* The palette right after the window's creation. */
    ULONG table[PAL_MAXCOLORS];
    double palSlope = 1.0, palIntercept = 0.0;
    int16_t negative = 0;
    PalCreateLUT(palIntercept, palSlope, colours, table, 1);

    /* With a slider to move, the controller is opened first, in the fresh
       viewer: both arms are set from the fresh ramp and each records its
       state, which re-maps the palette; its tracks are taken to be as long
       as the first slider action's. */
    MPARAM slopeState = MPVOID, interceptState = MPVOID;
    for (const ToolAction &a : actions) {
        if (a.what == ToolAction::INVERT)
            continue;
        USHORT track = SHORT2FROMMP(a.state);
        slopeState = ToolArmState(PalSlopeArm(palSlope, track), track);
        interceptState = ToolArmState(PalInterceptArm(palIntercept, negative, track), track);
        PalMapSliders(slopeState, interceptState, negative, &palSlope, &palIntercept);
        PalCreateLUT(palIntercept, palSlope, colours, table, 1);
        break;
    }

    for (const ToolAction &a : actions) {
        if (a.what == ToolAction::INVERT) {
            PalReverseLUT(table, (LONG)colours);
            negative = (int16_t)~negative;
            continue;
        }
        if (a.what == ToolAction::SLOPE)
            slopeState = a.state;
        else
            interceptState = a.state;
        PalMapSliders(slopeState, interceptState, negative, &palSlope, &palIntercept);
        PalCreateLUT(palIntercept, palSlope, colours, table, 1);
    }
    pal->colours = colours;
    for (ULONG i = 0; i < colours; i++)
        pal->grey[i] = (unsigned char)((table[i] >> 8) & 0xFF);
}
