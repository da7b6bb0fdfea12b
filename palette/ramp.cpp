/*
 * The grey ramp's arithmetic: the table of grey levels from a slope and an
 * intercept, the slope and intercept from the two sliders and the sliders'
 * arms from them, and the inversion. No window is needed, so skorvane-tool shares it.
 */
#include <cmath>

#include "palette/palette.h"

namespace {

/* An arm position in pels, truncated; clamped before converting, so that
   no value is converted out of range. */
LONG PalArm(double arm)
{
    if (!(arm >= 0.0))
        return 0;
    return arm > 65535.0 ? 65535 : (LONG)arm;
}

} // namespace

int16_t PalCreateLUT(double intercept, double slope, ULONG count, ULONG *table, ULONG flags)
{
    if (count == 0)
        return 1;
    double step = (double)(256 / count) * slope;
    double offset = -(intercept * step) * count;
    for (ULONG i = 0; i < count; i++) {
        double g = i * step + offset;
        /* Clamp before converting: not a number counts as below 0, and no
           value is ever converted out of the integer's range. */
        LONG grey;
        if (!(g >= 0.0))
            grey = 0;
        else if (g > 255.0)
            grey = 255;
        else
            grey = (LONG)g;
        table[i] = (flags << 24) + (ULONG)grey * 65793u;
    }
    return 1;
}

void PalMapSliders(MPARAM mpSlope, MPARAM mpIntercept, int16_t negative, double *slope, double *intercept)
{
    double p1 = SHORT1FROMMP(mpSlope), l1 = SHORT2FROMMP(mpSlope);
    double p2 = SHORT1FROMMP(mpIntercept), l2 = SHORT2FROMMP(mpIntercept);
    /* The arm at the end of its track gives p1/(p1+1) of a right angle:
       3.141592654 is a little above pi, so a full right angle would turn
       the slope over to a huge negative number. */
    if (p1 == l1)
        *slope = tan((p1 / (p1 + 1)) * 3.141592654 / 2.0);
    else
        *slope = tan((p1 / l1) * 3.141592654 / 2.0);
    if (negative)
        *slope = -*slope;
    *intercept = p2 / l2;
    if (negative)
        *intercept = 1 - *intercept;
}

LONG PalSlopeArm(double slope, double track)
{
    /* 1.570796327 is pi/2 to ten digits; with slope 1 on a 120-pel track
       the arm goes to 59. */
    return PalArm(fabs(atan(slope)) / 1.570796327 * track);
}

LONG PalInterceptArm(double intercept, int16_t negative, double track)
{
    return PalArm(negative ? track - track * intercept : track * intercept);
}

void PalReverseLUT(ULONG *table, LONG count)
{
    for (LONG i = 0, j = count - 1; i < j; i++, j--) {
        ULONG t = table[i];
        table[i] = table[j];
        table[j] = t;
    }
}
