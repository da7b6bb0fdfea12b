/*
 * Graphics services over plain memory: device contexts and their surfaces,
 * presentation spaces and the drawing primitives (palettes are in
 * gpi_palette.cpp). A surface keeps a palette index per pel, never a
 * colour, so that animating a palette recolours a picture without drawing
 * it again.
 */
#include "platform/gpi_internal.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace gpi {

namespace {

/* A program holds a handful of each (a window's, the desktop's, a few
   memory pictures for drawing on every core); a thousand leaves room for
   a program that leaks some, and a handle keeps its slot in 16 bits. */
const unsigned MAX_DCS = 1024, MAX_PSS = 1024;
// Each device context owns its surface, which DevCloseDC deletes.
Table<DeviceContext, KIND_DC, MAX_DCS> dcs;
// A presentation space only points at the surface of its device context; it never owns it.
Table<PresentationSpace, KIND_PS, MAX_PSS> pss;
/* The colours of the display the windowing half opened; 0 until then. */
LONG displayColors = 0;

// A value from the environment wins when it begins with a decimal number from 1 to 16777216;
// trailing characters after the digits are accepted. Example: "256x" gives 256, while "0" or "abc"
// falls back to the display's count.
LONG EnvColors()
{
    if (const char *s = getenv("SKORVANE_DISPLAY_COLORS")) {
        char *end;
        long v = strtol(s, &end, 10);
        if (end != s && v > 0 && v <= 16777216)
            return (LONG)v;
    }
    return displayColors;
}

// The palette manager is reported on unless the variable is exactly "0", "off" or "no"; an unset
// variable means on.
bool EnvPaletteManager()
{
    const char *s = getenv("SKORVANE_PALETTE_MANAGER");
    return !(s && (strcmp(s, "0") == 0 || strcmp(s, "off") == 0 || strcmp(s, "no") == 0));
}

// Unlike the plain pss.Get lookups below, this records PMERR_INVALID_HPS when the handle is null,
// stale or of another kind.
PresentationSpace *Ps(HPS hps)
{
    PresentationSpace *ps = pss.Get(hps);
    if (ps == nullptr)
        PlatformSetError(PMERR_INVALID_HPS, "The presentation space handle is not valid.");
    return ps;
}

// Nothing is reported until the windowing half installs the hook, or for a presentation space with
// no surface.
void Changed(Surface *s)
{
    if (s && SurfaceChanged)
        SurfaceChanged(s);
}

} // namespace

void (*SurfaceChanged)(Surface *s) = nullptr;

PresentationSpace *PsRecord(HPS hps)
{
    return Ps(hps);
}

void ForEachPS(const std::function<void(PresentationSpace &)> &f)
{
    pss.ForEach(f);
}

void ForEachDC(const std::function<void(DeviceContext &)> &f)
{
    dcs.ForEach(f);
}

void NotifyChanged(Surface *s)
{
    Changed(s);
}

void SetDisplayColors(LONG colors)
{
    displayColors = colors;
}

/* A device context of the given kind with an empty surface of its own. */
HDC NewDC(DcKind kind, DeviceContext **out)
{
    // When the table is full, the error is recorded and no surface is allocated; otherwise the new
    // surface belongs to the device context.
    HDC h = dcs.Add(out);
    if (h == NULLHANDLE) {
        PlatformSetError(PMERR_INSUFFICIENT_MEMORY, "No device context is free.");
        return NULLHANDLE;
    }
    (*out)->kind = kind;
    (*out)->surface = new Surface;
    return h;
}

HDC OpenWindowDC(HWND hwnd, LONG cx, LONG cy)
{
    DeviceContext *dc;
    HDC h = NewDC(DC_WINDOW, &dc);
    if (h == NULLHANDLE)
        return NULLHANDLE;
    dc->surface->window = hwnd;
    // When the memory is short, the device context still opens, with a 0 x 0 surface and the error
    // recorded.
    ResizeSurface(dc->surface, cx, cy);
    return h;
}

bool ResizeSurface(Surface *s, LONG cx, LONG cy)
{
    // Negative sizes become 0, so the surface ends up empty rather than failing.
    cx = std::max<LONG>(cx, 0);
    cy = std::max<LONG>(cy, 0);
    try {
        // Every pel becomes background, so a resize also discards the old picture.
        s->pels.assign((size_t)cx * (size_t)cy, PEL_BACKGROUND);
    } catch (const std::bad_alloc &) {
        // On failure the size is reset as well, so cx * cy always matches the number of pels.
        s->pels.clear();
        s->cx = s->cy = 0;
        PlatformSetError(PMERR_INSUFFICIENT_MEMORY, "Not enough memory for the picture.");
        return false;
    }
    s->cx = cx;
    s->cy = cy;
    return true;
}

Surface *SurfaceOfDC(HDC hdc)
{
    DeviceContext *dc = dcs.Get(hdc);
    return dc ? dc->surface : nullptr;
}

Surface *SurfaceOfPS(HPS hps)
{
    PresentationSpace *ps = pss.Get(hps);
    return ps ? ps->surface : nullptr;
}

HPAL PaletteOfPS(HPS hps)
{
    PresentationSpace *ps = pss.Get(hps);
    return ps ? ps->hpal : NULLHANDLE;
}

} // namespace gpi

using namespace gpi;

HDC DevOpenDC(HAB, LONG lType, PCSZ, LONG, PVOID, HDC)
{
    // Window device contexts come from OpenWindowDC and the desktop's from DesktopDC, not from
    // here.
    if (lType != OD_MEMORY) {
        PlatformSetError(PMERR_INVALID_PARAMETER, "Only memory device contexts are opened directly.");
        return NULLHANDLE;
    }
    DeviceContext *dc;
    return NewDC(DC_MEMORY, &dc);
}

HDC gpi::DesktopDC()
{
    // The handle is made again whenever it has gone stale, for example after DevCloseDC. Its
    // record starts with no surface, so drawing through it touches no pels.
    static HDC desktop = NULLHANDLE;
    if (dcs.Get(desktop) == nullptr) {
        DeviceContext *dc;
        desktop = dcs.Add(&dc);
        if (desktop != NULLHANDLE)
            dc->kind = DC_DESKTOP;
    }
    return desktop;
}

BOOL DevCloseDC(HDC hdc)
{
    DeviceContext *dc = dcs.Get(hdc);
    if (dc == nullptr) {
        PlatformSetError(PMERR_INVALID_HDC, "The device context handle is not valid.");
        return FALSE;
    }
    // Presentation spaces on this context are detached before the surface is freed, so none keeps
    // a pointer to freed memory. Drawing through them afterwards only moves the current position.
    pss.ForEach([&](PresentationSpace &ps) {
        if (ps.hdc == hdc) {
            ps.hdc = NULLHANDLE;
            ps.surface = nullptr;
        }
    });
    delete dc->surface;
    dcs.Remove(hdc);
    return TRUE;
}

BOOL DevQueryCaps(HDC hdc, LONG lStart, LONG lCount, PLONG alArray)
{
    // A null array or a negative count is reported with the same error as a bad handle.
    if (dcs.Get(hdc) == nullptr || alArray == nullptr || lCount < 0) {
        PlatformSetError(PMERR_INVALID_HDC, "The device context handle is not valid.");
        return FALSE;
    }
    /* What a display can do is known once one is open. */
    if (displayColors == 0) {
        PlatformSetError(PMERR_NOT_IN_A_PM_SESSION, "No display is open.");
        return FALSE;
    }
    // Items run from lStart upwards; any item other than CAPS_COLORS and CAPS_ADDITIONAL_GRAPHICS
    // reads 0.
    for (LONG i = 0; i < lCount; i++) {
        LONG item = lStart + i;
        LONG v = 0;
        if (item == CAPS_COLORS)
            v = EnvColors();
        else if (item == CAPS_ADDITIONAL_GRAPHICS)
            v = EnvPaletteManager() ? CAPS_PALETTE_MANAGER : 0;
        alArray[i] = v;
    }
    return TRUE;
}

HPS GpiCreatePS(HAB, HDC hdc, PSIZEL psizl, ULONG)
{
    DeviceContext *dc = dcs.Get(hdc);
    if (dc == nullptr) {
        PlatformSetError(PMERR_INVALID_HDC, "The device context handle is not valid.");
        return NULLHANDLE;
    }
    HPS h = pss.Add(PMERR_INSUFFICIENT_MEMORY, "No presentation space is free.");
    if (h == NULLHANDLE)
        return NULLHANDLE;
    PresentationSpace *ps = pss.Get(h);
    ps->hdc = hdc;
    ps->surface = dc->surface;
    // Only memory contexts take their size from psizl, and only when both sides are positive. If
    // the resize fails, the new presentation space is removed again, so no handle is left behind.
    if (dc->kind == DC_MEMORY && psizl && psizl->cx > 0 && psizl->cy > 0 &&
        !ResizeSurface(dc->surface, psizl->cx, psizl->cy)) {
        pss.Remove(h);
        return NULLHANDLE;
    }
    return h;
}

BOOL GpiDestroyPS(HPS hps)
{
    if (Ps(hps) == nullptr)
        return FALSE;
    pss.Remove(hps);
    return TRUE;
}

HDC GpiQueryDevice(HPS hps)
{
    PresentationSpace *ps = Ps(hps);
    return ps ? ps->hdc : NULLHANDLE;
}

BOOL GpiSetColor(HPS hps, LONG lColor)
{
    PresentationSpace *ps = Ps(hps);
    if (ps == nullptr)
        return FALSE;
    ps->color = lColor;
    return TRUE;
}

LONG GpiQueryColor(HPS hps)
{
    PresentationSpace *ps = Ps(hps);
    return ps ? ps->color : CLR_ERROR;
}

BOOL GpiMove(HPS hps, const POINTL *pptl)
{
    PresentationSpace *ps = Ps(hps);
    if (ps == nullptr || pptl == nullptr)
        return FALSE;
    ps->pos = *pptl;
    return TRUE;
}

LONG GpiBox(HPS hps, LONG lControl, const POINTL *pptl, LONG, LONG)
{
    PresentationSpace *ps = Ps(hps);
    if (ps == nullptr || pptl == nullptr)
        return GPI_ERROR;
    Surface *s = ps->surface;
    // The current position moves to pptl even when there is no surface or nothing is clipped in.
    const POINTL from = ps->pos;
    ps->pos = *pptl;
    if (s == nullptr)
        return GPI_OK;
    const LONG color = ps->color;
    /* The image drawing's case: one pel. */
    if ((int64_t)pptl->x == (int64_t)from.x + 1 && (int64_t)pptl->y == (int64_t)from.y + 1 &&
        lControl != DRO_OUTLINE) {
        // The casts to unsigned turn a negative coordinate into a huge value, so one comparison
        // per axis rejects both ends.
        if ((ULONG)from.x < (ULONG)s->cx && (ULONG)from.y < (ULONG)s->cy)
            s->pels[(size_t)from.y * (size_t)s->cx + (size_t)from.x] = color;
        return GPI_OK;
    }
    /* The far edges are exclusive, so a box of side 1 is one pel. */
    LONG x0 = std::max<LONG>(std::min(from.x, pptl->x), 0), x1 = std::min(std::max(from.x, pptl->x), s->cx);
    LONG y0 = std::max<LONG>(std::min(from.y, pptl->y), 0), y1 = std::min(std::max(from.y, pptl->y), s->cy);
    if (x0 >= x1 || y0 >= y1)
        return GPI_OK;
    // The outline is drawn along the clipped rectangle, so a box that sticks out of the surface
    // gets an edge at the surface's border.
    if (lControl == DRO_OUTLINE) {
        for (LONG x = x0; x < x1; x++) {
            s->pels[(size_t)y0 * s->cx + x] = color;
            s->pels[(size_t)(y1 - 1) * s->cx + x] = color;
        }
        for (LONG y = y0; y < y1; y++) {
            s->pels[(size_t)y * s->cx + x0] = color;
            s->pels[(size_t)y * s->cx + x1 - 1] = color;
        }
        return GPI_OK;
    }
    for (LONG y = y0; y < y1; y++) {
        LONG *row = s->pels.data() + (size_t)y * s->cx;
        for (LONG x = x0; x < x1; x++)
            row[x] = color;
    }
    return GPI_OK;
}

BOOL GpiErase(HPS hps)
{
    PresentationSpace *ps = Ps(hps);
    if (ps == nullptr)
        return FALSE;
    Surface *s = ps->surface;
    if (s) {
        // Erasing notifies the windowing half, because it changes the picture outside painting.
        std::fill(s->pels.begin(), s->pels.end(), PEL_BACKGROUND);
        Changed(s);
    }
    return TRUE;
}

LONG GpiQueryPel(HPS hps, const POINTL *pptl)
{
    PresentationSpace *ps = Ps(hps);
    if (ps == nullptr || pptl == nullptr)
        return CLR_ERROR;
    Surface *s = ps->surface;
    // Points outside the surface, or with no surface at all, read as CLR_ERROR.
    if (s == nullptr || pptl->x < 0 || pptl->y < 0 || pptl->x >= s->cx || pptl->y >= s->cy)
        return CLR_ERROR;
    return s->pels[(size_t)pptl->y * s->cx + pptl->x];
}

LONG GpiDrawIndices(HPS hps, const POINTL *pptlOrigin, LONG cx, LONG cy, const LONG *alIndices)
{
    PresentationSpace *ps = Ps(hps);
    if (ps == nullptr || pptlOrigin == nullptr || alIndices == nullptr || cx < 0 || cy < 0)
        return GPI_ERROR;
    if (cx == 0 || cy == 0)
        return GPI_OK;
    // The sums are taken in 64 bits so that origin plus size cannot overflow. The position goes to
    // the far corner, clamped into LONG range, even when nothing lands on the surface.
    const int64_t ox = pptlOrigin->x, oy = pptlOrigin->y;
    ps->pos.x = (LONG)std::clamp<int64_t>(ox + cx, INT32_MIN, INT32_MAX);
    ps->pos.y = (LONG)std::clamp<int64_t>(oy + cy, INT32_MIN, INT32_MAX);
    Surface *s = ps->surface;
    if (s == nullptr)
        return GPI_OK;
    // Example: origin (-2,0) with cx 5 on a surface 4 pels wide gives x0 0 and x1 3, so each
    // source row is read from its column 2.
    const int64_t x0 = std::max<int64_t>(ox, 0), x1 = std::min<int64_t>(ox + cx, s->cx);
    const int64_t y0 = std::max<int64_t>(oy, 0), y1 = std::min<int64_t>(oy + cy, s->cy);
    if (x0 >= x1 || y0 >= y1)
        return GPI_OK;
    for (int64_t y = y0; y < y1; y++) {
        // The source is cx indices per row, starting at row y - oy and column x0 - ox.
        const LONG *src = alIndices + (size_t)(y - oy) * (size_t)cx + (size_t)(x0 - ox);
        std::copy(src, src + (x1 - x0), s->pels.data() + (size_t)y * (size_t)s->cx + (size_t)x0);
    }
    return GPI_OK;
}

LONG GpiQueryIndices(HPS hps, const POINTL *pptlOrigin, LONG cx, LONG cy, PLONG alIndices)
{
    PresentationSpace *ps = Ps(hps);
    if (ps == nullptr || pptlOrigin == nullptr || alIndices == nullptr || cx < 0 || cy < 0)
        return GPI_ERROR;
    Surface *s = ps->surface;
    // All cx x cy outputs are written, with CLR_ERROR outside the surface or when there is no
    // surface; the current position does not move.
    for (int64_t j = 0; j < cy; j++) {
        LONG *out = alIndices + (size_t)j * (size_t)cx;
        const int64_t y = (int64_t)pptlOrigin->y + j;
        if (s == nullptr || y < 0 || y >= s->cy) {
            std::fill(out, out + cx, CLR_ERROR);
            continue;
        }
        const LONG *row = s->pels.data() + (size_t)y * (size_t)s->cx;
        for (int64_t i = 0; i < cx; i++) {
            const int64_t x = (int64_t)pptlOrigin->x + i;
            out[i] = x >= 0 && x < s->cx ? row[x] : CLR_ERROR;
        }
    }
    return GPI_OK;
}

BOOL GpiQueryPS(HPS hps, PSIZEL psizl)
{
    PresentationSpace *ps = Ps(hps);
    if (ps == nullptr || psizl == nullptr)
        return FALSE;
    // A presentation space detached by DevCloseDC reports a size of 0 x 0.
    psizl->cx = ps->surface ? ps->surface->cx : 0;
    psizl->cy = ps->surface ? ps->surface->cy : 0;
    return TRUE;
}
