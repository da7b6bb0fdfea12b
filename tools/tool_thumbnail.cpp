/*
 * skorvane-tool thumbnail: a preview of a file's picture for a file
 * manager. Each pixel of plane 0 takes its grey under the image's own
 * automatic levels (tool_levels.h), or with --levels minmax the grey the
 * viewer shows for it in the palette it opens with, the colour map set
 * from the value range of every sample; the picture is scaled
 * down by area averaging so that its longer side is at most the size asked
 * for (never scaled up), keeping its shape. The samples are read a stretch
 * at a time, twice (once for the levels' sample rows or the range, once for
 * the preview), from the one
 * opened file, on the process's threads: a preview needs no buffer for the
 * whole image, which for a large file costs more than everything else.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/parallel.h"
#include "resources/texts.h"
#include "tools/tool.h"
#include "tools/tool_levels.h"
#include "tools/tool_out.h"
#include "tools/tool_render.h"

namespace {

/* Samples in one part of the range scan, and read at once within it. */
const uint64_t PART_SAMPLES = 1u << 20;
const uint64_t STRETCH_SAMPLES = 1u << 16;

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
        c.whole = std::min<uint32_t>(n, (uint32_t)std::ceil(a));
        c.end = std::max(c.whole, std::min<uint32_t>(n, (uint32_t)std::floor(b)));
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

/* The value range of every sample, as FitsGetFitsLimits finds it (a sample
   that is not a number never becomes an extreme); false when the data ends
   early (the missing samples count as 0, as in the viewer's buffer). */
bool ToolRange(FITSFILE *fd, FITSHEADER *hdr, uint64_t held)
{
    /* Only the samples the file holds are read: the rest read 0.0, one
       value for them all. */
    uint64_t count = FitsSampleCount(hdr);
    unsigned parts = (unsigned)((held + PART_SAMPLES - 1) / PART_SAMPLES);
    unsigned width = PlatformParallelWidth(parts);
    std::vector<double> lo(parts + 1, 1.0e38), hi(parts + 1, -1.0e38), scratch((size_t)width * STRETCH_SAMPLES);
    std::vector<char> complete(parts, 1);
    PlatformParallelFor(parts, [&](unsigned part, unsigned slot) {
        double *buf = scratch.data() + (size_t)slot * STRETCH_SAMPLES;
        uint64_t end = std::min(held, (uint64_t)(part + 1) * PART_SAMPLES);
        double l = 1.0e38, h = -1.0e38;
        for (uint64_t at = (uint64_t)part * PART_SAMPLES; at < end; at += STRETCH_SAMPLES) {
            uint64_t n = std::min(STRETCH_SAMPLES, end - at);
            complete[part] &= FitsReadStretch(fd, hdr, at, n, buf) != 0;
            for (uint64_t i = 0; i < n; i++) {
                h = buf[i] > h ? buf[i] : h;
                l = buf[i] < l ? buf[i] : l;
            }
        }
        lo[part] = l;
        hi[part] = h;
    });
    if (held < count) {
        lo[parts] = 0.0;
        hi[parts] = 0.0;
    }
    hdr->Min = *std::min_element(lo.begin(), lo.end());
    hdr->Max = *std::max_element(hi.begin(), hi.end());
    return held == count && std::all_of(complete.begin(), complete.end(), [](char c) { return c != 0; });
}

/* The greys of one row of samples in the viewer's palette: each sample's
   palette index as the image drawing computes it (FitsColourIndex), shown
   as the screen shows it (GpiPaletteEntry). The usual indices, from 0 to
   the last entry, come from a loop the compiler runs on vectors, which for
   them gives the same entry: a truncation clamped to a whole bound is the
   clamp truncated. A row with any other (a sample below the range or
   infinite, which the range rules out but for strange files) is worked out
   sample by sample. */
void ToolGreyRow(const double *row, uint32_t w, double zero, double slope, const ToolPalette *pal,
                 int32_t *index, unsigned char *grey)
{
    const double last = pal->colours - 1;
    bool unusual = false;
    for (uint32_t x = 0; x < w; x++) {
        double p = (row[x] - zero) * slope;
        unusual |= (p < -0.5) | (p > 1.0e9);
        double c = p > 0.0 ? p : 0.0;  /* not a number: 0 */
        c = c < last ? c : last;
        index[x] = (int32_t)c;
    }
    if (unusual)
        for (uint32_t x = 0; x < w; x++)
            index[x] = (int32_t)GpiPaletteEntry(FitsColourIndex(row[x], zero, slope), pal->colours);
    for (uint32_t x = 0; x < w; x++)
        grey[x] = pal->grey[index[x]];
}

/* A row of greys summed across into the preview's columns. */
void ToolSumAcross(const unsigned char *grey, const std::vector<ToolCover> &xs, double *sum, double share)
{
    for (size_t c = 0; c < xs.size(); c++) {
        const ToolCover &k = xs[c];
        uint32_t whole = 0;
        for (uint32_t x = k.whole; x < k.end; x++)
            whole += grey[x];
        double v = whole;
        if (k.lead > 0.0)
            v += k.lead * grey[k.whole - 1];
        if (k.tail > 0.0)
            v += k.tail * grey[k.end];
        sum[c] += share * v;
    }
}

/* Everything one thread of the preview needs beside the shared data. */
struct ToolScratch {
    std::vector<double> row, sum;
    std::vector<int32_t> index;
    std::vector<unsigned char> grey;
    std::vector<double> absent; /* a row the file does not hold, summed across */
};

/* Preview row r (top first): the area average of the greys of the source
   pixels it covers, under levels, or the viewer's map when levels is null;
   false when the file did not hold them all. Rows from sample held on
   are not read; *lost is set when a row below sample sure could not be
   read. */
bool ToolPreviewRow(FITSFILE *fd, const FITSHEADER *hdr, uint64_t held, uint64_t sure, const ToolPalette *pal,
                    const ToolLevels *levels, uint32_t pw, uint32_t ph, const std::vector<ToolCover> &xs,
                    const std::vector<ToolCover> &ys, uint32_t r, ToolScratch *s, unsigned char *out, char *lost)
{
    const uint32_t w = hdr->NAXIS1;
    double zero, slope;
    FitsOpeningMap(hdr, &zero, &slope);
    const double area = ((double)w / pw) * ((double)hdr->NAXIS2 / ph);
    /* Preview rows are counted from the top, source rows from the bottom. */
    const ToolCover &k = ys[ph - 1 - r];
    std::fill(s->sum.begin(), s->sum.end(), 0.0);
    bool complete = true;
    auto greys = [&]() {
        if (levels != nullptr)
            ToolLevelsGreys(levels, s->row.data(), w, s->grey.data());
        else
            ToolGreyRow(s->row.data(), w, zero, slope, pal, s->index.data(), s->grey.data());
    };
    auto add = [&](uint32_t y, double share) {
        /* A row the file does not hold reads 0.0 throughout: its sums are
           worked out once, with nothing read. */
        if ((uint64_t)y * w >= held) {
            complete = false;
            if (s->absent.empty()) {
                std::fill(s->row.begin(), s->row.end(), 0.0);
                greys();
                s->absent.assign(pw, 0.0);
                ToolSumAcross(s->grey.data(), xs, s->absent.data(), 1.0);
            }
            for (uint32_t c = 0; c < pw; c++)
                s->sum[c] += share * s->absent[c];
            return;
        }
        if (!FitsReadStretch(fd, hdr, (uint64_t)y * w, w, s->row.data())) {
            complete = false;
            /* A row the file surely held when the tool began, and no
               longer. */
            *lost |= (uint64_t)y * w + w <= sure;
        }
        greys();
        ToolSumAcross(s->grey.data(), xs, s->sum.data(), share);
    };
    for (uint32_t y = k.whole; y < k.end; y++)
        add(y, 1.0);
    if (k.lead > 0.0)
        add(k.whole - 1, k.lead);
    if (k.tail > 0.0)
        add(k.end, k.tail);
    unsigned char *o = out + (size_t)r * pw;
    for (uint32_t c = 0; c < pw; c++)
        o[c] = (unsigned char)std::min(255.0, std::floor(s->sum[c] / area + 0.5));
    return complete;
}

} // namespace

int ToolThumbnail(int argc, char **argv)
{
    ToolArgs args;
    if (ToolParseArgs(argc, argv, TOOL_OPT_SIZE | TOOL_OPT_LEVELS | TOOL_OPT_JOBS, &args) != TOOL_OK)
        return TOOL_USAGE;
    if (args.jobs)
        PlatformSetThreadBudget(args.jobs);
    if (args.operands.size() != 2)
        return ToolUsage(false, TOOL_USAGE);
    const char *file = args.operands[0].c_str(), *outName = args.operands[1].c_str();
    ToolCatchSignals(ToolCleanUpAndDie);
    /* An output that cannot be written, the input above all, is refused
       before the file is read. */
    ToolFileId input = ToolIdentify(file);
    int reason = ToolCheckOut(outName, &input);
    if (reason != 0) {
        ToolCannotWrite(outName, reason);
        return TOOL_FAILED;
    }
    FITSHEADER hdr{};
    if (!ToolReadHeader(file, &hdr))
        return TOOL_FAILED;
    FITSFILE *in = FitsOpenSamples(&hdr);
    if (in == nullptr) {
        ToolMessage(IDMSG_CANNOTOPEN, ToolQuote(file).c_str());
        return TOOL_FAILED;
    }
    /* A gzip stream inflates in order: one thread reads it, row after row,
       and inflates it once for each pass. */
    if (FitsSamplesCompressed(in))
        PlatformSetThreadBudget(1);
    /* Automatic levels unless minmax is asked for: they need only their
       sample's rows, where the range needs every sample. */
    ToolLevels levels;
    const bool autoLevels = args.levels != TOOL_LEVELS_MINMAX;
    /* The samples the file holds; of a compressed one, a bound only, so
       that none of its rows is surely held. */
    const uint64_t held = FitsSamplesHeld(in, &hdr), sure = FitsSamplesCompressed(in) ? 0 : held;
    bool complete = autoLevels ? ToolLevelsOfFile(in, &hdr, &levels) : ToolRange(in, &hdr, held);

    /* The palette the viewer opens with; bands of preview rows, cut by the
       preview's size. */
    ToolPalette pal;
    ToolMakePalette({}, PAL_MAXCOLORS, &pal);
    uint32_t pw, ph;
    ToolPreviewSize(hdr.NAXIS1, hdr.NAXIS2, args.size, &pw, &ph);
    std::vector<ToolCover> xs = ToolCovers(hdr.NAXIS1, pw), ys = ToolCovers(hdr.NAXIS2, ph);
    std::vector<unsigned char> grey((size_t)pw * ph);
    const uint32_t BAND = 8;
    unsigned bands = (ph + BAND - 1) / BAND;
    std::vector<ToolScratch> scratch(PlatformParallelWidth(bands));
    for (ToolScratch &s : scratch) {
        s.row.resize(hdr.NAXIS1);
        s.index.resize(hdr.NAXIS1);
        s.grey.resize(hdr.NAXIS1);
        s.sum.resize(pw);
    }
    std::vector<char> read(bands, 1), lost(bands, 0);
    /* A compressed file inflates forward only: its preview is made from
       the bottom row up, so that the rows are read in the file's order
       (top down, each row behind the last would inflate it again). */
    const bool upward = FitsSamplesCompressed(in);
    PlatformParallelFor(bands, [&](unsigned part, unsigned slot) {
        const unsigned b = upward ? bands - 1 - part : part;
        const uint32_t first = b * BAND, end = std::min(ph, (b + 1) * BAND);
        for (uint32_t k = first; k < end; k++) {
            const uint32_t r = upward ? end - 1 - (k - first) : k;
            read[b] &= ToolPreviewRow(in, &hdr, held, sure, &pal, autoLevels ? &levels : nullptr, pw, ph, xs, ys, r,
                                      &scratch[slot], grey.data(), &lost[b]);
        }
    });
    complete &= std::all_of(read.begin(), read.end(), [](char c) { return c != 0; });
    /* A damaged stream is refused, with its reason, and leaves no picture. */
    std::string damage = FitsSamplesDamage(in);
    FitsCloseSamples(in);
    if (!damage.empty()) {
        ToolMessage(IDMSG_CANNOTOPEN, (ToolQuote(file) + ": " + damage).c_str());
        return TOOL_FAILED;
    }
    /* Data the file held when the tool began that it no longer holds: it
       changed under the tool, and no picture would tell the truth. */
    if (std::any_of(lost.begin(), lost.end(), [](char c) { return c != 0; })) {
        fprintf(stderr, "%s: the file became shorter while it was read\n", ToolQuote(file).c_str());
        return TOOL_FAILED;
    }
    if (!complete)
        fprintf(stderr, "%s: the data ends before all samples were read\n", ToolQuote(file).c_str());
    /* A thumbnail service made OUT and reads it back, tumbler through the
       descriptor it made it with: an existing file is rewritten in place,
       whole or not at all; a new name gets a file renamed into place. */
    reason = ToolWritePng(outName, pw, ph, grey.data(), &input, true);
    if (reason != 0) {
        ToolCannotWrite(outName, reason);
        return TOOL_FAILED;
    }
    return complete ? TOOL_OK : TOOL_INCOMPLETE;
}
