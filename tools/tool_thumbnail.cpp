/*
 * skorvane-tool thumbnail: a preview of the viewer's picture for a file
 * manager. The file is loaded the viewer's way; each pixel of plane 0 takes
 * the grey the viewer shows for it with the palette it opens with; the
 * picture is scaled down by area averaging so that its longer side is at
 * most the size asked for (never scaled up), keeping its shape. Only the
 * preview is drawn, on the process's threads, a band of its rows each.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/parallel.h"
#include "resources/texts.h"
#include "tools/tool.h"
#include "tools/tool_render.h"

namespace {

/* How the source pixels of one axis fall into the preview's: preview
   pixel k covers source [k n / m, (k + 1) n / m), so it takes the pixels
   [whole, end) whole, and a share of the pixel before whole (lead) and of
   the pixel end (tail) when its edges cut through them. */
struct ToolCover {
    uint32_t whole = 0, end = 0;
    double lead = 0.0, tail = 0.0;
};

std::vector<ToolCover> ToolCovers(uint32_t n, uint32_t m)
{
    std::vector<ToolCover> covers(m);
    for (uint32_t k = 0; k < m; k++) {
        double a = (double)k * n / m, b = (double)(k + 1) * n / m;
        ToolCover &c = covers[k];
        c.whole = (uint32_t)std::ceil(a);
        c.end = std::min<uint32_t>(n, (uint32_t)std::floor(b));
        if (c.whole > c.end)  /* within one source pixel: cannot happen for m <= n */
            c.whole = c.end;
        c.lead = c.whole > 0 && (double)c.whole > a ? c.whole - a : 0.0;
        c.tail = c.end < n && b > (double)c.end ? b - c.end : 0.0;
    }
    return covers;
}

/* The preview's size: the longer side at most size, the shape kept. */
void ToolPreviewSize(uint32_t w, uint32_t h, uint32_t size, uint32_t *pw, uint32_t *ph)
{
    if (w <= size && h <= size) {
        *pw = w;
        *ph = h;
        return;
    }
    double scale = (double)size / std::max(w, h);
    *pw = std::max<uint32_t>(1, std::min<uint32_t>(size, (uint32_t)std::lround(w * scale)));
    *ph = std::max<uint32_t>(1, std::min<uint32_t>(size, (uint32_t)std::lround(h * scale)));
}

/* The greys of source row y in the viewer's palette: each sample's
   palette index as the image drawing computes it, an index beyond the
   palette showing its last entry. The row is taken whole from the buffer:
   every pixel of it lies inside the image. */
void ToolGreyRow(const FITSHEADER *hdr, const double *image, const ToolPalette *pal, uint32_t y, unsigned char *grey)
{
    const uint32_t w = hdr->NAXIS1;
    const double zero = hdr->Min, slope = 64.0 / (hdr->Max - hdr->Min);
    const double *row = image + (size_t)y * w;
    const ULONG last = pal->colours - 1;
    for (uint32_t x = 0; x < w; x++) {
        double p = (row[x] - zero) * slope;
        /* The usual case at once; anything else the drawing's own way. */
        ULONG index = p >= 0.0 && p < 64.0 ? (ULONG)p : (ULONG)FitsColourIndex(row[x], zero, slope);
        grey[x] = pal->grey[index < last ? index : last];
    }
}

/* A source row of greys summed across into the preview's columns. */
void ToolSumAcross(const unsigned char *grey, const std::vector<ToolCover> &xs, double *line)
{
    for (size_t c = 0; c < xs.size(); c++) {
        const ToolCover &k = xs[c];
        uint32_t sum = 0;
        for (uint32_t x = k.whole; x < k.end; x++)
            sum += grey[x];
        double v = sum;
        if (k.lead > 0.0)
            v += k.lead * grey[k.whole - 1];
        if (k.tail > 0.0)
            v += k.tail * grey[k.end];
        line[c] = v;
    }
}

/* The preview's rows [first, end), top first: each the area average of
   the greys of the source pixels it covers. */
void ToolPreviewRows(const FITSHEADER *hdr, const double *image, const ToolPalette *pal, uint32_t pw, uint32_t ph,
                     const std::vector<ToolCover> &xs, const std::vector<ToolCover> &ys, uint32_t first, uint32_t end,
                     unsigned char *out)
{
    const uint32_t w = hdr->NAXIS1;
    const double area = ((double)w / pw) * ((double)hdr->NAXIS2 / ph);
    std::vector<unsigned char> grey(w);
    std::vector<double> line(pw), sum(pw);
    for (uint32_t r = first; r < end; r++) {
        /* Preview rows are counted from the top, source rows from the
           bottom. */
        const ToolCover &k = ys[ph - 1 - r];
        std::fill(sum.begin(), sum.end(), 0.0);
        auto add = [&](uint32_t y, double share) {
            ToolGreyRow(hdr, image, pal, y, grey.data());
            ToolSumAcross(grey.data(), xs, line.data());
            for (uint32_t c = 0; c < pw; c++)
                sum[c] += share * line[c];
        };
        for (uint32_t y = k.whole; y < k.end; y++)
            add(y, 1.0);
        if (k.lead > 0.0)
            add(k.whole - 1, k.lead);
        if (k.tail > 0.0)
            add(k.end, k.tail);
        unsigned char *o = out + (size_t)r * pw;
        for (uint32_t c = 0; c < pw; c++)
            o[c] = (unsigned char)std::min(255.0, std::floor(sum[c] / area + 0.5));
    }
}

} // namespace

int ToolThumbnail(int argc, char **argv)
{
    ToolArgs args;
    if (ToolParseArgs(argc, argv, TOOL_OPT_SIZE, &args) != TOOL_OK)
        return TOOL_USAGE;
    if (args.operands.size() != 2)
        return ToolUsage(false, TOOL_USAGE);
    FITSHEADER hdr{};
    double *image;
    ToolLoad load = ToolLoadFile(args.operands[0].c_str(), &hdr, &image);
    if (load == TOOL_LOAD_REFUSED || load == TOOL_LOAD_NOMEMORY)
        return TOOL_FAILED;

    /* The palette the viewer opens with. */
    ToolPalette pal;
    ToolMakePalette({}, PAL_MAXCOLORS, &pal);
    uint32_t pw, ph;
    ToolPreviewSize(hdr.NAXIS1, hdr.NAXIS2, args.size, &pw, &ph);
    std::vector<ToolCover> xs = ToolCovers(hdr.NAXIS1, pw), ys = ToolCovers(hdr.NAXIS2, ph);
    std::vector<unsigned char> grey((size_t)pw * ph);
    /* Bands of preview rows, cut by the preview's size. */
    const uint32_t BAND = 16;
    unsigned bands = (ph + BAND - 1) / BAND;
    PlatformParallelFor(bands, [&](unsigned b, unsigned) {
        ToolPreviewRows(&hdr, image, &pal, pw, ph, xs, ys, b * BAND, std::min(ph, (b + 1) * BAND), grey.data());
    });
    FitsFreeImage(&hdr, image);
    /* Written in place: the thumbnail service made the file and reads it
       back through its own descriptor, which a rename would leave on an
       empty file. */
    if (!ToolWritePngInPlace(args.operands[1].c_str(), pw, ph, grey.data())) {
        fprintf(stderr, "%s: cannot write the picture\n", args.operands[1].c_str());
        return TOOL_FAILED;
    }
    return load == TOOL_LOAD_OK ? TOOL_OK : TOOL_INCOMPLETE;
}
