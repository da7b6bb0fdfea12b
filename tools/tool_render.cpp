/*
 * skorvane-tool render: the picture the viewer's window shows of a file,
 * without the window: the file loaded and drawn the viewer's way into an
 * off-screen presentation space, the grey palette as the user's actions
 * leave it, each pel's grey written to a PNG with the top row highest.
 */
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "palette/palette.h"
#include "shell/skorvane.h"
#include "tools/tool.h"

namespace {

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

} // namespace

int ToolRender(int argc, char **argv)
{
    if (argc < 2)
        return ToolUsage(false, TOOL_USAGE);
    const char *file = argv[0], *out = argv[1];

    /* The options are checked before any work, then applied in order. */
    ULONG colours = PAL_MAXCOLORS;
    for (int i = 2; i < argc; i++) {
        MPARAM state;
        if (strcmp(argv[i], "--invert") == 0)
            continue;
        if (i + 1 >= argc)
            return ToolUsage(false, TOOL_USAGE);
        if (strcmp(argv[i], "--colors") == 0) {
            char *end;
            long n = strtol(argv[i + 1], &end, 10);
            if (end == argv[i + 1] || *end != '\0' || n < 1 || n > PAL_MAXCOLORS)
                return ToolUsage(false, TOOL_USAGE);
            colours = (ULONG)n;
        } else if (strcmp(argv[i], "--slope") != 0 && strcmp(argv[i], "--intercept") != 0) {
            return ToolUsage(false, TOOL_USAGE);
        } else if (!ToolParseState(argv[i + 1], &state)) {
            return ToolUsage(false, TOOL_USAGE);
        }
        i++;
    }

    static FITSHEADER hdr;
    double *image;
    ToolLoad load = ToolLoadFile(file, &hdr, &image);
    if (load == TOOL_LOAD_REFUSED || load == TOOL_LOAD_NOMEMORY)
        return TOOL_FAILED;
    double zero = hdr.Min, slope = 64.0 / (hdr.Max - hdr.Min);

    /* The palette right after the window's creation, then the actions. */
    ULONG table[PAL_MAXCOLORS];
    double palSlope = 1.0, palIntercept = 0.0;
    int16_t negative = 0;
    MPARAM slopeState = MPVOID, interceptState = MPVOID;
    PalCreateLUT(palIntercept, palSlope, colours, table, 1);
    for (int i = 2; i < argc; i++) {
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

    HDC dc = DevOpenDC(NULLHANDLE, OD_MEMORY, "*", 0, nullptr, NULLHANDLE);
    SIZEL size = {hdr.NAXIS1, hdr.NAXIS2};
    HPS ps = GpiCreatePS(NULLHANDLE, dc, &size, PU_PELS | GPIT_MICRO | GPIA_ASSOC);
    if (ps == NULLHANDLE) {
        ToolMessage(IDMSG_NOMEMORY, "");
        DevCloseDC(dc);
        FitsFreeImage(&hdr, image);
        return TOOL_FAILED;
    }
    POINTL centre = {hdr.NAXIS1 / 2, hdr.NAXIS2 / 2};
    FitsDrawImage(ps, &hdr, image, zero, slope, &centre);
    FitsFreeImage(&hdr, image);

    /* Each pel's grey is the green of its palette entry; an index beyond
       the palette shows the last entry, as on the screen. */
    std::vector<unsigned char> grey((size_t)hdr.NAXIS1 * hdr.NAXIS2);
    for (LONG y = 0; y < hdr.NAXIS2; y++) {
        unsigned char *row = grey.data() + (size_t)(hdr.NAXIS2 - 1 - y) * hdr.NAXIS1;
        for (LONG x = 0; x < hdr.NAXIS1; x++) {
            POINTL at = {x, y};
            ULONG index = (ULONG)GpiQueryPel(ps, &at);
            row[x] = (unsigned char)((table[index < colours ? index : colours - 1] >> 8) & 0xFF);
        }
    }
    GpiDestroyPS(ps);
    DevCloseDC(dc);
    if (!ToolWritePng(out, hdr.NAXIS1, hdr.NAXIS2, grey.data())) {
        fprintf(stderr, "%s: cannot write the picture\n", out);
        return TOOL_FAILED;
    }
    return load == TOOL_LOAD_OK ? TOOL_OK : TOOL_INCOMPLETE;
}
