/*
 * Inside the graphics services: the records behind the handles, shared
 * with the windowing half of the layer, which owns the window surfaces'
 * presentation on the screen.
 */
#ifndef SKORVANE_GPI_INTERNAL_H
#define SKORVANE_GPI_INTERNAL_H

#include <vector>

#include "platform/pmgpi.h"

namespace gpi {

/* Handle kinds, in the top four bits of a handle. */
enum HandleKind : ULONG {
    KIND_WINDOW = 1,
    KIND_PS = 2,
    KIND_DC = 3,
    KIND_PAL = 4,
    KIND_HAB = 5,
    KIND_HMQ = 6,
};

/* A fixed table of records addressed by handle: slot in the low 16 bits,
   a generation that changes on every reuse above it, the kind on top. */
template <class T, ULONG Kind, unsigned Capacity> class Table {
public:
    /* The live record for h, or null for a null, stale or foreign handle:
       one comparison with the handle the slot was last given. */
    T *Get(LHANDLE h)
    {
        ULONG slot = h & 0xFFFF;
        if (slot >= Capacity || handle_[slot] != h || h == NULLHANDLE)
            return nullptr;
        return &items_[slot];
    }
    /* A fresh record and its handle, or NULLHANDLE when the table is full. */
    LHANDLE Add(T **out)
    {
        for (unsigned i = 0; i < Capacity; i++) {
            unsigned slot = (next_ + i) % Capacity;
            if (handle_[slot] == NULLHANDLE) {
                next_ = slot + 1;
                gen_[slot] = (uint16_t)((gen_[slot] + 1) & 0xFFF);
                if (gen_[slot] == 0)
                    gen_[slot] = 1;
                handle_[slot] = (Kind << 28) | ((ULONG)gen_[slot] << 16) | slot;
                items_[slot] = T();
                *out = &items_[slot];
                return handle_[slot];
            }
        }
        return NULLHANDLE;
    }
    void Remove(LHANDLE h)
    {
        if (Get(h)) {
            items_[h & 0xFFFF] = T();
            handle_[h & 0xFFFF] = NULLHANDLE;
        }
    }
    template <class F> void ForEach(F f)
    {
        for (unsigned i = 0; i < Capacity; i++)
            if (handle_[i] != NULLHANDLE)
                f(items_[i]);
    }
    /* The handle of the first live record that pred accepts, or NULLHANDLE. */
    template <class F> LHANDLE Find(F pred)
    {
        for (unsigned i = 0; i < Capacity; i++)
            if (handle_[i] != NULLHANDLE && pred(items_[i]))
                return handle_[i];
        return NULLHANDLE;
    }

private:
    T items_[Capacity];
    LHANDLE handle_[Capacity] = {};
    uint16_t gen_[Capacity] = {};
    unsigned next_ = 0;
};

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
/* Maps the surface through its realized palette into 32-bit RGB rows, top
   row first (the surface's highest row), stride in pixels. An index beyond
   the realized palette shows its last entry; background shows background. */
void Present(const Surface *s, uint32_t *rgb, int stride, uint32_t background);
/* Called whenever a surface's picture or colours change outside painting. */
extern void (*SurfaceChanged)(Surface *s);
/* The colour count the display reports before the environment's say. */
void SetDisplayColors(LONG colors);

} // namespace gpi

#endif
