/*
 * Painting and presentation: a client's device context and presentation
 * space, the bracket of a paint with the frame's erase, invalidation, the
 * realization of a palette, and the presentation of a window's surface on
 * the screen as soon as drawing changes it.
 */
#include <QWidget>

#include "platform/win_internal.h"

namespace win {

namespace {

/* Whether some client waits to be presented: spares the loop a look at
   every window. */
bool anyWaiting = false;

} // namespace

void PresentSurface(gpi::Surface *s)
{
    /* Drawing on a window shows on the screen at once, as a display driver
       would show it: an erase before a long load, a palette animated while
       a slider moves. But a message already waiting for the window may
       change it again (the re-mappings posted one after another as a
       dialog sets its sliders): what it would replace is not shown. */
    auto c = Peek<Client>(s->window);
    if (c && QueuedFor(s->window)) {
        c->presentWaiting = true;
        anyWaiting = true;
        return;
    }
    if (c)
        c->presentWaiting = false;
    PresentNow(s->window);
}

void PresentWaiting()
{
    if (!anyWaiting)
        return;
    anyWaiting = false;
    std::vector<HWND> ready;
    ForEachWindow([&ready](const Ref<Window> &w) {
        Client *c = As<Client>(w);
        if (c == nullptr || !c->presentWaiting)
            return;
        if (QueuedFor(c->hwnd)) {
            anyWaiting = true;
        } else {
            c->presentWaiting = false;
            ready.push_back(c->hwnd);
        }
    });
    for (HWND h : ready)
        PresentNow(h);
}

void PresentNow(HWND hwnd)
{
    Ref<Window> w = Peek(hwnd);
    if (w && w->widget && w->widget->isVisible()) {
        w->widget->repaint();
        FlushDisplay();
    }
}

void Present(HWND hwnd)
{
    Ref<Window> w = Peek(hwnd);
    if (w && w->widget)
        w->widget->update();
}

} // namespace win

using namespace win;

HDC WinOpenWindowDC(HWND hwnd)
{
    /* Of the windows here, only a client paints on a surface of its own. */
    auto w = Get<Client>(hwnd);
    if (w == nullptr)
        return NULLHANDLE;
    if (w->hdc == NULLHANDLE) {
        LONG cx = w->widget ? w->widget->width() : 0, cy = w->widget ? w->widget->height() : 0;
        w->hdc = gpi::OpenWindowDC(hwnd, cx, cy);
    }
    return w->hdc;
}

HPS WinGetPS(HWND hwnd)
{
    if (hwnd == HWND_DESKTOP) {
        SIZEL size = {0, 0};
        return GpiCreatePS(NULLHANDLE, gpi::DesktopDC(), &size, PU_PELS | GPIT_MICRO | GPIA_ASSOC);
    }
    auto w = Get<Client>(hwnd);
    if (w == nullptr)
        return NULLHANDLE;
    if (w->cachedPs == NULLHANDLE) {
        SIZEL size = {0, 0};
        w->cachedPs = GpiCreatePS(NULLHANDLE, WinOpenWindowDC(hwnd), &size, PU_PELS | GPIT_MICRO | GPIA_ASSOC);
    }
    return w->cachedPs;
}

BOOL WinReleasePS(HPS hps)
{
    /* A window's own presentation space lives as long as the window. */
    gpi::Surface *s = gpi::SurfaceOfPS(hps);
    if (s && s->window)
        return TRUE;
    return GpiDestroyPS(hps);
}

HPS WinBeginPaint(HWND hwnd, HPS hps, PRECTL prclPaint)
{
    auto w = Get<Client>(hwnd);
    if (w == nullptr)
        return NULLHANDLE;
    if (hps == NULLHANDLE)
        hps = WinGetPS(hwnd);
    if (prclPaint)
        WinQueryWindowRect(hwnd, prclPaint);
    /* The frame erases the client's background first when the client
       asks for it by answering TRUE. */
    if (w->erase) {
        w->erase = false;
        RECTL r = {0, 0, 0, 0};
        WinQueryWindowRect(hwnd, &r);
        if (w->proc && w->proc(hwnd, WM_ERASEBACKGROUND, MPFROMLONG(hps), MPFROMP(&r)) != (MRESULT)0)
            GpiErase(hps);
    }
    w->invalid = false;
    return hps;
}

BOOL WinEndPaint(HPS hps)
{
    gpi::Surface *s = gpi::SurfaceOfPS(hps);
    if (s == nullptr) {
        PlatformSetError(PMERR_INVALID_HPS, "The presentation space handle is not valid.");
        return FALSE;
    }
    Present(s->window);
    return TRUE;
}

BOOL WinInvalidateRect(HWND hwnd, const RECTL *, BOOL)
{
    Ref<Window> w = Get(hwnd);
    if (w == nullptr)
        return FALSE;
    /* A client paints itself; a frame's picture is its client's; Qt draws
       every other window. */
    if (Client *c = As<Client>(w))
        c->invalid = true;
    else if (auto fc = As<Frame>(w) ? Peek<Client>(WinWindowFromID(hwnd, FID_CLIENT)) : nullptr)
        fc->invalid = true;
    else if (w->widget)
        w->widget->update();
    return TRUE;
}

BOOL WinInvalidateRegion(HWND hwnd, HRGN, BOOL fIncludeChildren)
{
    return WinInvalidateRect(hwnd, nullptr, fIncludeChildren);
}

LONG WinRealizePalette(HWND hwnd, HPS hps, PULONG pcclr)
{
    Ref<Window> w = Get(hwnd);
    gpi::Surface *s = gpi::SurfaceOfPS(hps);
    if (w == nullptr || s == nullptr || pcclr == nullptr) {
        if (s == nullptr)
            PlatformSetError(PMERR_INVALID_HPS, "The presentation space handle is not valid.");
        return 0;
    }
    return gpi::Realize(s, gpi::PaletteOfPS(hps), *pcclr);
}
