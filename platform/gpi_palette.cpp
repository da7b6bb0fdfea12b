/*
 * Logical palettes: made from a table of entries, selected into a
 * presentation space, animated in place (every surface that shows the
 * palette takes the new colours at once, with nothing drawn again), and
 * realized on a surface, whose pels of palette indices are presented on
 * the screen through the colours it realized.
 */
#include <algorithm>

#include "platform/gpi_internal.h"

namespace gpi {

namespace {

/* Palettes: a program holds a handful; a thousand leaves room for one that
   leaks some, and a handle keeps its slot in 16 bits. */
const unsigned MAX_PALETTES = 1024;
Table<Palette, KIND_PAL, MAX_PALETTES> pals;

Palette *Pal(HPAL hpal)
{
    Palette *p = pals.Get(hpal);
    if (p == nullptr)
        PlatformSetError(PMERR_INVALID_HPAL, "The palette handle is not valid.");
    return p;
}

} // namespace

LONG Realize(Surface *s, HPAL hpal, ULONG count)
{
    Palette *p = pals.Get(hpal);
    if (p == nullptr)
        return 0;
    size_t n = std::min<size_t>(count, p->entries.size());
    size_t old = s->physical.size();
    LONG changed = old > n ? (LONG)(old - n) : 0;
    s->physical.resize(n);
    for (size_t i = 0; i < n; i++) {
        ULONG rgb = p->entries[i] & 0xFFFFFF;
        if (i >= old || s->physical[i] != rgb) {
            s->physical[i] = rgb;
            changed++;
        }
    }
    s->realizedFrom = hpal;
    if (changed)
        NotifyChanged(s);
    return changed;
}

void Present(const Surface *s, const std::vector<ULONG> &colours, uint32_t *rgb, int stride, uint32_t background)
{
    const ULONG n = (ULONG)colours.size();
    for (LONG y = 0; y < s->cy; y++) {
        const LONG *src = s->pels.data() + (size_t)y * s->cx;
        uint32_t *dst = rgb + (size_t)(s->cy - 1 - y) * stride;
        for (LONG x = 0; x < s->cx; x++) {
            LONG v = src[x];
            if (v == PEL_BACKGROUND)
                dst[x] = background;
            else
                dst[x] = 0xFF000000u | (n ? colours[GpiPaletteEntry(v, n)] : 0);
        }
    }
}

} // namespace gpi

using namespace gpi;

HPAL GpiCreatePalette(HAB, ULONG, ULONG ulFormat, ULONG ulCount, const ULONG *aulTable)
{
    if (ulFormat != LCOLF_CONSECRGB || ulCount == 0 || ulCount > 65536 || aulTable == nullptr) {
        PlatformSetError(PMERR_INVALID_PARAMETER, "The palette description is not valid.");
        return NULLHANDLE;
    }
    HPAL h = pals.Add(PMERR_INSUFFICIENT_MEMORY, "No palette is free.");
    if (h != NULLHANDLE)
        pals.Get(h)->entries.assign(aulTable, aulTable + ulCount);
    return h;
}

BOOL GpiDeletePalette(HPAL hpal)
{
    if (Pal(hpal) == nullptr)
        return FALSE;
    ForEachPS([&](PresentationSpace &ps) {
        if (ps.hpal == hpal)
            ps.hpal = NULLHANDLE;
    });
    pals.Remove(hpal);
    return TRUE;
}

HPAL GpiSelectPalette(HPS hps, HPAL hpal)
{
    PresentationSpace *ps = PsRecord(hps);
    if (ps == nullptr || (hpal != NULLHANDLE && Pal(hpal) == nullptr))
        return PAL_ERROR;
    HPAL old = ps->hpal;
    ps->hpal = hpal;
    return old;
}

LONG GpiAnimatePalette(HPAL hpal, ULONG ulFormat, ULONG ulStart, ULONG ulCount, const ULONG *aulTable)
{
    Palette *p = Pal(hpal);
    if (p == nullptr)
        return PAL_ERROR;
    if (ulFormat != LCOLF_CONSECRGB || aulTable == nullptr || ulStart > p->entries.size()) {
        PlatformSetError(PMERR_INVALID_PARAMETER, "The palette animation is not valid.");
        return PAL_ERROR;
    }
    ULONG n = std::min<ULONG>(ulCount, (ULONG)p->entries.size() - ulStart);
    std::copy(aulTable, aulTable + n, p->entries.begin() + ulStart);
    /* Animation acts on the screen at once: every surface that shows this
       palette takes the new colours, and nothing is drawn again. */
    ForEachDC([&](DeviceContext &dc) {
        Surface *s = dc.surface;
        if (s == nullptr || s->realizedFrom != hpal)
            return;
        bool changed = false;
        for (ULONG i = ulStart; i < ulStart + n && i < s->physical.size(); i++) {
            ULONG rgb = p->entries[i] & 0xFFFFFF;
            if (s->physical[i] != rgb) {
                s->physical[i] = rgb;
                changed = true;
            }
        }
        if (changed)
            NotifyChanged(s);
    });
    return (LONG)n;
}

LONG GpiQueryPaletteInfo(HPAL hpal, HPS, ULONG, ULONG ulStart, ULONG ulCount, PULONG aulArray)
{
    Palette *p = Pal(hpal);
    if (p == nullptr || aulArray == nullptr)
        return PAL_ERROR;
    if (ulStart >= p->entries.size())
        return 0;
    ULONG n = std::min<ULONG>(ulCount, (ULONG)p->entries.size() - ulStart);
    std::copy(p->entries.begin() + ulStart, p->entries.begin() + ulStart + n, aulArray);
    return (LONG)n;
}
