/*
 * skorvane-tool render: the picture the viewer's window shows of a file,
 * without the window: the file loaded and drawn the viewer's way into
 * off-screen presentation spaces, the grey palette as the user's actions
 * leave it, each pel's grey written to a PNG with the top row highest.
 * The picture is drawn in bands of rows on the process's threads, one
 * presentation space for each, so that the drawing runs on every core and
 * needs little memory beside the image buffer.
 */
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "palette/palette.h"
#include "platform/parallel.h"
#include "resources/texts.h"
#include "tools/tool.h"
#include "tools/tool_levels.h"
#include "tools/tool_out.h"
#include "tools/tool_render.h"

namespace {

/* Rows per band: a band's indices (4 bytes a pel) stay in the cache. */
const LONG BAND_ROWS = 64;

struct Band {
    HDC dc = NULLHANDLE;
    HPS ps = NULLHANDLE;
};

/* Draws band b (rows b x BAND_ROWS onward) through the presentation space
   of ps into grey, each pel's grey the green of its palette entry; an index
   beyond the palette shows the last entry, as on the screen. */
void ToolDrawBand(const Band *band, FITSHEADER *hdr, double *image, const ToolPalette *pal, LONG b,
                  unsigned char *grey, LONG *indices)
{
    const LONG w = hdr->NAXIS1, h = hdr->NAXIS2;
    double zero, slope;
    FitsOpeningMap(hdr, &zero, &slope);
    LONG b0 = b * BAND_ROWS;
    /* The band's presentation space holds rows b0 onward at its bottom. */
    POINTL centre = {w / 2, h / 2 - b0};
    FitsDrawImage(band->ps, hdr, image, zero, slope, &centre);
    LONG rows = h - b0 < BAND_ROWS ? h - b0 : BAND_ROWS;
    POINTL origin = {0, 0};
    GpiQueryIndices(band->ps, &origin, w, rows, indices);
    for (LONG j = 0; j < rows; j++) {
        unsigned char *out = grey + (size_t)(h - 1 - (b0 + j)) * (size_t)w;
        const LONG *in = indices + (size_t)j * (size_t)w;
        for (LONG x = 0; x < w; x++)
            out[x] = pal->grey[GpiPaletteEntry(in[x], pal->colours)];
    }
}

} // namespace

int ToolRenderFile(const char *file, const char *out, const ToolPalette *pal)
{
    /* A record of its own for every file: nothing of the file before it
       can stand in for a card this one lacks. */
    FITSHEADER hdr{};
    double *image;
    ToolFileId input = ToolIdentify(file);
    if (!ToolOutAllowed(out, &input))
        return TOOL_FAILED;
    ToolLoad load = ToolLoadFile(file, &hdr, &image);
    if (load == TOOL_LOAD_REFUSED || load == TOOL_LOAD_NOMEMORY)
        return TOOL_FAILED;

    const LONG w = hdr.NAXIS1, h = hdr.NAXIS2;
    unsigned bands = (unsigned)((h + BAND_ROWS - 1) / BAND_ROWS);
    unsigned width = PlatformParallelWidth(bands);
    std::vector<unsigned char> grey;
    std::vector<Band> band(width);
    std::vector<LONG> indices;
    bool ok = true;
    try {
        grey.resize((size_t)w * (size_t)h);
        indices.resize((size_t)width * (size_t)w * BAND_ROWS);
    } catch (const std::bad_alloc &) {
        ok = false;
    }
    /* The presentation spaces are made here, on one thread, one for each
       thread that draws: the graphics half's handle tables are changed by
       one thread only, and the drawing threads draw into their own. */
    for (unsigned i = 0; i < width && ok && !pal->autoLevels; i++) {
        band[i].dc = DevOpenDC(NULLHANDLE, OD_MEMORY, "*", 0, nullptr, NULLHANDLE);
        SIZEL size = {w, BAND_ROWS};
        band[i].ps = GpiCreatePS(NULLHANDLE, band[i].dc, &size, PU_PELS | GPIT_MICRO | GPIA_ASSOC);
        ok = band[i].ps != NULLHANDLE;
    }
    if (ok && pal->autoLevels)
        ToolLevelsPicture(&hdr, image, grey.data());
    else if (ok)
        PlatformParallelFor(bands, [&](unsigned b, unsigned slot) {
            ToolDrawBand(&band[slot], &hdr, image, pal, (LONG)b, grey.data(),
                         indices.data() + (size_t)slot * (size_t)w * BAND_ROWS);
        });
    for (Band &b : band) {
        if (b.ps)
            GpiDestroyPS(b.ps);
        if (b.dc)
            DevCloseDC(b.dc);
    }
    FitsFreeImage(&hdr, image);
    if (!ok) {
        ToolMessage(IDMSG_NOMEMORY, "");
        return TOOL_FAILED;
    }
    int reason = ToolWritePng(out, (uint32_t)w, (uint32_t)h, grey.data(), &input);
    if (reason != 0) {
        ToolCannotWrite(out, reason);
        return TOOL_FAILED;
    }
    return load == TOOL_LOAD_OK ? TOOL_OK : TOOL_INCOMPLETE;
}

int ToolRender(int argc, char **argv)
{
    ToolArgs args;
    if (ToolParseArgs(argc, argv, TOOL_OPT_PALETTE | TOOL_OPT_MANY | TOOL_OPT_JOBS | TOOL_OPT_LEVELS, &args) !=
        TOOL_OK)
        return TOOL_USAGE;
    /* Automatic levels choose every grey themselves: no palette to act on. */
    if (args.levels == TOOL_LEVELS_AUTO && args.paletteGiven)
        return ToolUsage(false, TOOL_USAGE);
    ToolPalette pal;
    ToolMakePalette(args.actions, args.colours, &pal);
    pal.autoLevels = args.levels == TOOL_LEVELS_AUTO;
    if (!args.outDir.empty())
        return ToolRenderMany(args, &pal);
    if (args.operands.size() != 2 || !args.filesFrom.empty() || args.nul)
        return ToolUsage(false, TOOL_USAGE);
    if (args.jobs)
        PlatformSetThreadBudget(args.jobs);
    ToolCatchSignals(ToolCleanUpAndDie);
    return ToolRenderFile(args.operands[0].c_str(), args.operands[1].c_str(), &pal);
}
