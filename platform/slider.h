/*
 * The layer's slider arithmetic: an arm snaps to the nearest of a number of
 * increments spread evenly along a track counted in pels. The slider
 * control uses it, and so does whoever works out without a window where
 * the control would put an arm.
 */
#ifndef SKORVANE_SLIDER_H
#define SKORVANE_SLIDER_H

#include <cmath>

/* The increment (0 to increments - 1) an arm set at pels snaps to, on a
   track of track pels. */
inline int SliderIncrement(int pels, int track, int increments)
{
    int last = increments > 1 ? increments - 1 : 1;
    if (track < 1)
        track = 1;
    long v = std::lround((double)pels * last / track);
    return v < 0 ? 0 : v > last ? last : (int)v;
}

/* Where the arm of an increment stands, in pels along the track. */
inline int SliderArmPels(int increment, int track, int increments)
{
    int last = increments > 1 ? increments - 1 : 1;
    return (int)std::lround((double)increment * track / last);
}

#endif
