/*
 * skorvane-tool render: the picture the viewer's window shows of a file,
 * without the window: the file loaded and drawn the viewer's way into
 * off-screen presentation spaces, the grey palette as the user's actions
 * leave it, each pel's grey written to a PNG with the top row highest.
 * The picture is drawn in bands of rows, one presentation space per core,
 * so that the drawing runs on every core and needs little memory beside
 * the image buffer.
 */
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "palette/palette.h"
#include "resources/texts.h"
#include "tools/tool.h"
#include "tools/tool_render.h"

namespace {

/* Rows per band: a band's indices (4 bytes a pel) stay in the cache. */
const LONG BAND_ROWS = 64;

/* Parses "P/L" into a slider state word. */
bool ToolParseState(const char *text, MPARAM *state)
{
    char *end;
    errno = 0;
    unsigned long p = strtoul(text, &end, 10);
    if (end == text || *end != '/' || p > 65535 || text[0] == '-')
        return false;
    const char *l = end + 1;
    unsigned long len = strtoul(l, &end, 10);
    if (end == l || *end != '\0' || len > 65535 || l[0] == '-' || errno == ERANGE)
        return false;
    *state = MPFROM2SHORT(p, len);
    return true;
}

struct Band {
    HDC dc = NULLHANDLE;
    HPS ps = NULLHANDLE;
};

/* Draws every workers-th band from band first into grey, each pel's grey
   the green of its palette entry; an index beyond the palette shows the
   last entry, as on the screen. */
void ToolDrawBands(const Band *band, FITSHEADER *hdr, double *image, const ToolPalette *pal, unsigned first,
                   unsigned workers, unsigned char *grey)
{
    const LONG w = hdr->NAXIS1, h = hdr->NAXIS2;
    double zero = hdr->Min, slope = 64.0 / (hdr->Max - hdr->Min);
    std::vector<LONG> indices((size_t)w * BAND_ROWS);
    for (LONG b0 = (LONG)first * BAND_ROWS; b0 < h; b0 += (LONG)workers * BAND_ROWS) {
        /* The band's presentation space holds rows b0 onward at its bottom. */
        POINTL centre = {w / 2, h / 2 - b0};
        FitsDrawImage(band->ps, hdr, image, zero, slope, &centre);
        LONG rows = h - b0 < BAND_ROWS ? h - b0 : BAND_ROWS;
        POINTL origin = {0, 0};
        GpiQueryIndices(band->ps, &origin, w, rows, indices.data());
        for (LONG j = 0; j < rows; j++) {
            unsigned char *out = grey + (size_t)(h - 1 - (b0 + j)) * (size_t)w;
            const LONG *in = indices.data() + (size_t)j * (size_t)w;
            for (LONG x = 0; x < w; x++) {
                ULONG index = (ULONG)in[x];
                out[x] = pal->grey[index < pal->colours ? index : pal->colours - 1];
            }
        }
    }
}

} // namespace

int ToolParsePalette(int argc, char **argv, ToolPalette *pal)
{
    /* The options are checked before any work, then applied in order. */
    ULONG colours = PAL_MAXCOLORS;
    for (int i = 0; i < argc; i++) {
        MPARAM state;
        if (strcmp(argv[i], "--invert") == 0)
            continue;
        if (i + 1 >= argc)
            return TOOL_USAGE;
        if (strcmp(argv[i], "--colors") == 0) {
            char *end;
            long n = strtol(argv[i + 1], &end, 10);
            if (end == argv[i + 1] || *end != '\0' || n < 1 || n > PAL_MAXCOLORS)
                return TOOL_USAGE;
            colours = (ULONG)n;
        } else if (strcmp(argv[i], "--slope") != 0 && strcmp(argv[i], "--intercept") != 0) {
            return TOOL_USAGE;
        } else if (!ToolParseState(argv[i + 1], &state)) {
            return TOOL_USAGE;
        }
        i++;
    }

    /* The palette right after the window's creation, then the actions. */
    ULONG table[PAL_MAXCOLORS];
    double palSlope = 1.0, palIntercept = 0.0;
    int16_t negative = 0;
    MPARAM slopeState = MPVOID, interceptState = MPVOID;
    PalCreateLUT(palIntercept, palSlope, colours, table, 1);
    for (int i = 0; i < argc; i++) {
        if (strcmp(argv[i], "--invert") == 0) {
            PalReverseLUT(table, (LONG)colours);
            negative = (int16_t)~negative;
            continue;
        }
        if (strcmp(argv[i], "--slope") == 0 || strcmp(argv[i], "--intercept") == 0) {
            ToolParseState(argv[i + 1], strcmp(argv[i], "--slope") == 0 ? &slopeState : &interceptState);
            PalMapSliders(slopeState, interceptState, negative, &palSlope, &palIntercept);
            PalCreateLUT(palIntercept, palSlope, colours, table, 1);
        }
        i++;
    }
    pal->colours = colours;
    for (ULONG i = 0; i < colours; i++)
        pal->grey[i] = (unsigned char)((table[i] >> 8) & 0xFF);
    return TOOL_OK;
}

int ToolRenderFile(const char *file, const char *out, const ToolPalette *pal, unsigned workers)
{
    static thread_local FITSHEADER hdr;
    double *image;
    ToolLoad load = ToolLoadFile(file, &hdr, &image);
    if (load == TOOL_LOAD_REFUSED || load == TOOL_LOAD_NOMEMORY)
        return TOOL_FAILED;

    const LONG w = hdr.NAXIS1, h = hdr.NAXIS2;
    unsigned bands = (unsigned)((h + BAND_ROWS - 1) / BAND_ROWS);
    workers = workers < 1 ? 1 : workers > bands ? bands : workers;
    std::vector<unsigned char> grey;
    std::vector<Band> band(workers);
    bool ok = true;
    try {
        grey.resize((size_t)w * (size_t)h);
    } catch (const std::bad_alloc &) {
        ok = false;
    }
    /* The presentation spaces are made here, on one thread: the drawing
       threads only draw into their own. */
    for (unsigned i = 0; i < workers && ok; i++) {
        band[i].dc = DevOpenDC(NULLHANDLE, OD_MEMORY, "*", 0, nullptr, NULLHANDLE);
        SIZEL size = {w, BAND_ROWS};
        band[i].ps = GpiCreatePS(NULLHANDLE, band[i].dc, &size, PU_PELS | GPIT_MICRO | GPIA_ASSOC);
        ok = band[i].ps != NULLHANDLE;
    }
    if (ok) {
        std::vector<std::thread> threads;
        for (unsigned i = 1; i < workers; i++)
            threads.emplace_back(ToolDrawBands, &band[i], &hdr, image, pal, i, workers, grey.data());
        ToolDrawBands(&band[0], &hdr, image, pal, 0, workers, grey.data());
        for (std::thread &t : threads)
            t.join();
    }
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
    if (!ToolWritePng(out, (uint32_t)w, (uint32_t)h, grey.data(), workers)) {
        fprintf(stderr, "%s: cannot write the picture\n", out);
        return TOOL_FAILED;
    }
    return load == TOOL_LOAD_OK ? TOOL_OK : TOOL_INCOMPLETE;
}

int ToolRender(int argc, char **argv)
{
    if (argc >= 1 && strcmp(argv[0], "--out-dir") == 0)
        return ToolRenderMany(argc, argv);
    if (argc < 2)
        return ToolUsage(false, TOOL_USAGE);
    ToolPalette pal;
    if (ToolParsePalette(argc - 2, argv + 2, &pal) != TOOL_OK)
        return ToolUsage(false, TOOL_USAGE);
    return ToolRenderFile(argv[0], argv[1], &pal, ToolCores());
}
