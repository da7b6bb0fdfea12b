/*
 * Inside the graphics services: the records behind the handles, shared
 * with the windowing half of the layer, which owns the window surfaces'
 * presentation on the screen.
 */
#ifndef SKORVANE_GPI_INTERNAL_H
#define SKORVANE_GPI_INTERNAL_H

#include <functional>
#include <vector>

#include "platform/handles.h"
#include "platform/pmgpi.h"

namespace gpi {

using platform::Table;
using platform::KIND_DC;
using platform::KIND_PS;
using platform::KIND_PAL;

/* What a pel holds where nothing was drawn. */
const LONG PEL_BACKGROUND = CLR_BACKGROUND;

/* A picture of palette indices, row 0 at the bottom. A window's surface
   also holds its realized palette: the colours the screen shows for each
   index. */
struct Surface {
    LONG cx = 0, cy = 0;
    std::vector<LONG> pels;
    std::vector<ULONG> physical;
    HPAL realizedFrom = NULLHANDLE;
    HWND window = NULLHANDLE;
};

enum DcKind { DC_NONE, DC_DESKTOP, DC_WINDOW, DC_MEMORY };

struct DeviceContext {
    DcKind kind = DC_NONE;
    Surface *surface = nullptr; /* owned */
};

struct PresentationSpace {
    HDC hdc = NULLHANDLE;
    Surface *surface = nullptr; /* of hdc, kept here for the per-pel path */
    HPAL hpal = NULLHANDLE;
    LONG color = 0;
    POINTL pos = {0, 0};
};

struct Palette {
    std::vector<ULONG> entries;
};

/* The presentation space of a handle, or null with the error recorded;
   f for every presentation space, every device context. */
PresentationSpace *PsRecord(HPS hps);
void ForEachPS(const std::function<void(PresentationSpace &)> &f);
void ForEachDC(const std::function<void(DeviceContext &)> &f);
/* Tells the windowing half that a surface's picture changed. */
void NotifyChanged(Surface *s);

/* The screen's device context, behind the desktop's presentation space. */
HDC DesktopDC();
/* Opens the device context of a window, with a surface of its size. */
HDC OpenWindowDC(HWND hwnd, LONG cx, LONG cy);
/* Resizes a surface to cx x cy; its pels become background. False, and an
   empty surface, when the memory is not there. */
bool ResizeSurface(Surface *s, LONG cx, LONG cy);
/* The surface behind a device context or presentation space, or null. */
Surface *SurfaceOfDC(HDC hdc);
Surface *SurfaceOfPS(HPS hps);
HPAL PaletteOfPS(HPS hps);
/* Copies the first count entries of hpal into the surface's realized
   palette; returns how many colours changed. */
LONG Realize(Surface *s, HPAL hpal, ULONG count);
/* Maps the surface through colours (its realized palette, or the one last
   shown) into 32-bit RGB rows, top row first (the surface's highest row),
   stride in pixels. An index beyond the colours shows their last entry;
   background shows background. */
void Present(const Surface *s, const std::vector<ULONG> &colours, uint32_t *rgb, int stride, uint32_t background);
/* Called whenever a surface's picture or colours change outside painting. */
extern void (*SurfaceChanged)(Surface *s);
/* The colour count the display reports before the environment's say. */
void SetDisplayColors(LONG colors);

} // namespace gpi

#endif
