/*
 * An off-screen picture for the drawing tests: a memory device context and
 * its presentation space of a given size, and the index at a pel.
 */
#ifndef SKORVANE_TEST_CANVAS_H
#define SKORVANE_TEST_CANVAS_H

#include "platform/pmgpi.h"

struct Canvas {
    HDC hdc;
    HPS hps;
    Canvas(LONG cx, LONG cy)
    {
        hdc = DevOpenDC(NULLHANDLE, OD_MEMORY, "*", 0, nullptr, NULLHANDLE);
        SIZEL size = {cx, cy};
        hps = GpiCreatePS(NULLHANDLE, hdc, &size, PU_PELS | GPIT_MICRO | GPIA_ASSOC);
    }
    ~Canvas()
    {
        GpiDestroyPS(hps);
        DevCloseDC(hdc);
    }
    Canvas(const Canvas &) = delete;
    Canvas &operator=(const Canvas &) = delete;
    LONG Pel(LONG x, LONG y) const
    {
        POINTL p = {x, y};
        return GpiQueryPel(hps, &p);
    }
    /* A box in colour from one corner to the other, as GpiBox draws it. */
    void Box(LONG color, POINTL from, POINTL to) const
    {
        GpiSetColor(hps, color);
        GpiMove(hps, &from);
        GpiBox(hps, DRO_FILL, &to, 0, 0);
    }
};

#endif
