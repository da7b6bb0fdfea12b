/*
 * The rows of skorvane-tool thumbnail's preview: the area average of the
 * greys of the source pixels each preview pixel covers, a source row at a
 * time, from the one opened file. Keeps nothing between calls.
 */
#ifndef SKORVANE_TOOL_PREVIEW_H
#define SKORVANE_TOOL_PREVIEW_H

#include <cstdint>
#include <vector>

#include "fits/fits.h"
#include "tools/tool_levels.h"
#include "tools/tool_render.h"

/* How the source pixels of one axis fall into the preview's: preview
   pixel k covers source [k n / m, (k + 1) n / m), so it takes the pixels
   [whole, end) whole, and a share of the pixel before whole (lead) and of
   the pixel end (tail) when its edges cut through them. */
struct ToolCover {
    uint32_t whole = 0, end = 0;
    double lead = 0.0, tail = 0.0;
};


/* The covers of the m preview pixels of an axis of n source pixels. */
std::vector<ToolCover> ToolCovers(uint32_t n, uint32_t m);

/* What every row of the preview shares. table, for 8- and 16-bit files:
   the grey of each stored sample (by its bytes),
   so that a row's greys come from its bytes without a double in between;
   fractional: the preview columns whose edges cut through a pixel. */
struct ToolPreviewJob {
    FITSFILE *fd;
    const FITSHEADER *hdr;
    uint64_t held, sure;
    const ToolPalette *pal;
    const ToolLevels *levels; /* null: the viewer's map */
    uint32_t pw, ph;
    std::vector<ToolCover> xs, ys;
    std::vector<unsigned char> table;
    std::vector<uint32_t> fractional;
    uint32_t batch = 1; /* rows read at once */
};

/* Everything one thread of the preview needs beside the shared data. */
struct ToolScratch {
    std::vector<double> row, sum;
    std::vector<int32_t> index;
    std::vector<unsigned char> grey, raw;
    std::vector<uint32_t> column; /* greys summed down, per source column */
    std::vector<double> absent; /* a row the file does not hold, summed across */
};

/* Fills j's table (tool_preview.cpp) once the levels or the range are
   known; a file of another format keeps none. */
void ToolGreyTable(ToolPreviewJob *j);

/* Preview row r (top first) into out (pw greys a row): the area average
   of the greys of the source pixels it covers; false when the file did not
   hold them all. Rows from sample held on are not read; *lost is set when
   a row below sample sure could not be read. Any thread may call it, each
   with scratch of its own (sized by the caller: row, index, grey and
   column the image's width, raw batch rows as stored, sum pw). */
bool ToolPreviewRow(const ToolPreviewJob &j, uint32_t r, ToolScratch *s, unsigned char *out, char *lost);

#endif
