/*
 * Graphics services: device contexts and their capabilities, presentation
 * spaces in pel units, logical palettes with animation, and the drawing
 * primitives. Depends on no windowing system: a window's surface and a
 * memory device context are both plain arrays of palette indices.
 *
 * What it keeps: the device contexts (the desktop's among them, made on its
 * first use), presentation spaces and palettes in handle tables for the
 * process's life; the colours of the display the windowing half opened;
 * and the windowing half's hook that hears of a changed surface. They are
 * made and destroyed on one thread, which also sets the display's colours
 * and the hook; a presentation space may be drawn into and read from any
 * one thread at a time (each drawing thread its own), never made meanwhile.
 */
#ifndef SKORVANE_PMGPI_H
#define SKORVANE_PMGPI_H

#include "platform/pmtypes.h"

/* Device context kinds for DevOpenDC. */
#define OD_MEMORY 8L
/* Capability items for DevQueryCaps. */
#define CAPS_COLORS 14L
#define CAPS_ADDITIONAL_GRAPHICS 32L
#define CAPS_PALETTE_MANAGER 0x00000100L
/* Presentation space options for GpiCreatePS. */
#define PU_PELS 0x0008L
#define GPIT_MICRO 0x1000L
#define GPIA_ASSOC 0x4000L
#define GPI_ERROR 0L
#define GPI_OK 1L
#define GPI_ALTERROR (-1L)
/* Palette table format and entry flag. */
#define LCOLF_CONSECRGB 2L
#define PC_RESERVED 0x01
/* Logical colours; non-negative colours are palette indices. */
#define CLR_ERROR (-255L)
#define CLR_BACKGROUND (-2L)
/* Box drawing. */
#define DRO_FILL 1L
#define DRO_OUTLINE 2L
#define DRO_OUTLINEFILL 3L

/* Device contexts. */
HDC DevOpenDC(HAB hab, LONG lType, PCSZ pszToken, LONG lCount, PVOID pdopData, HDC hdcComp);
BOOL DevCloseDC(HDC hdc);
/* Reads lCount capabilities from item lStart on into alArray (output). */
BOOL DevQueryCaps(HDC hdc, LONG lStart, LONG lCount, PLONG alArray);

/* Presentation spaces. For a memory device context, psizl gives the size
   of the off-screen picture; for a window's, the window sets it. */
HPS GpiCreatePS(HAB hab, HDC hdc, PSIZEL psizl, ULONG flOptions);
BOOL GpiDestroyPS(HPS hps);
HDC GpiQueryDevice(HPS hps);

/* Logical palettes: a table of 0x01RRGGBB words (flag byte, red, green,
   blue); with a palette selected, a colour is an index into it. */
HPAL GpiCreatePalette(HAB hab, ULONG flOptions, ULONG ulFormat, ULONG ulCount, const ULONG *aulTable);
BOOL GpiDeletePalette(HPAL hpal);
/* Selects hpal (NULLHANDLE: none) into hps; returns the palette it replaced,
   or PAL_ERROR. */
HPAL GpiSelectPalette(HPS hps, HPAL hpal);
#define PAL_ERROR ((HPAL)0xFFFFFFFFu)
/* Replaces entries ulStart ... ulStart+ulCount-1 in place; every surface on
   which the palette is realized shows the new colours without a redraw. */
LONG GpiAnimatePalette(HPAL hpal, ULONG ulFormat, ULONG ulStart, ULONG ulCount, const ULONG *aulTable);
/* Copies entries of hpal into aulArray (output); returns how many. */
LONG GpiQueryPaletteInfo(HPAL hpal, HPS hps, ULONG flOptions, ULONG ulStart, ULONG ulCount, PULONG aulArray);
/* The entry of a palette of ulEntries (at least 1) that index lIndex shows:
   an index past the palette, or negative, shows its last entry. The one
   rule for the screen and for every picture the tool writes. */
inline ULONG GpiPaletteEntry(LONG lIndex, ULONG ulEntries)
{
    return (ULONG)lIndex < ulEntries ? (ULONG)lIndex : ulEntries - 1;
}

/* Drawing. The per-pel path of the image drawing: query, set, move, box. */
BOOL GpiSetColor(HPS hps, LONG lColor);
LONG GpiQueryColor(HPS hps);
BOOL GpiMove(HPS hps, const POINTL *pptl);
/* Fills the rectangle between the current position and pptl, both corners'
   far edges exclusive, clipped to the surface; the current position moves
   to pptl. */
LONG GpiBox(HPS hps, LONG lControl, const POINTL *pptl, LONG lHRound, LONG lVRound);
/* Clears the whole surface to the background. */
BOOL GpiErase(HPS hps);
/* Draws a rectangle of cx x cy one-pel boxes from the bottom row up, each
   in the colour its index gives, as that many GpiBox calls of side 1 would:
   clipped to the surface, the current colour left as it was, the current
   position at the far corner of the last pel. The row form of the per-pel
   path, for pictures. */
LONG GpiDrawIndices(HPS hps, const POINTL *pptlOrigin, LONG cx, LONG cy, const LONG *alIndices);
/* The size of the presentation space's picture in pels (output). */
BOOL GpiQueryPS(HPS hps, PSIZEL psizl);
/* The colour index at pptl, CLR_BACKGROUND where nothing was drawn, or
   CLR_ERROR outside the surface. */
LONG GpiQueryPel(HPS hps, const POINTL *pptl);
/* Copies the indices of the cx x cy pels from *pptlOrigin, row by row from
   the lowest, into alIndices (output); a pel outside the picture reads
   CLR_ERROR. The reading counterpart of GpiDrawIndices. */
LONG GpiQueryIndices(HPS hps, const POINTL *pptlOrigin, LONG cx, LONG cy, PLONG alIndices);

#endif
