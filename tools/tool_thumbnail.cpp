/*
 * skorvane-tool thumbnail: a preview of a file's picture for a file
 * manager. Each pixel of plane 0 takes its grey under the image's own
 * automatic levels (tool_levels.h), or with --levels minmax the grey the
 * viewer shows for it in the palette it opens with, the colour map set
 * from the value range of every sample; the picture is scaled
 * down by area averaging so that its longer side is at most the size asked
 * for (never scaled up), keeping its shape. The samples are gone over
 * twice (once for the levels' sample rows or the range, once for the
 * preview), from the one opened file, on the process's threads: seen in
 * place in its map where it has one (an uncompressed file), read a stretch
 * at a time otherwise. A preview needs no buffer for the whole image,
 * which for a large file costs more than everything else. The rows
 * themselves are made in tool_preview.cpp.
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
#include "tools/tool_preview.h"
#include "tools/tool_render.h"

namespace {

/* Samples in one part of the range scan, and read at once within it. */
const uint64_t PART_SAMPLES = 1u << 20;
const uint64_t STRETCH_SAMPLES = 1u << 16;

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
    ToolFileId input = ToolIdentify(file);
    if (!ToolOutAllowed(outName, &input))
        return TOOL_FAILED;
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
    ToolPreviewJob job{in, &hdr, held, sure, &pal, autoLevels ? &levels : nullptr, 0, 0, {}, {}, {}, {}};
    ToolPreviewSize(hdr.NAXIS1, hdr.NAXIS2, args.size, &job.pw, &job.ph);
    const uint32_t pw = job.pw, ph = job.ph;
    job.xs = ToolCovers(hdr.NAXIS1, pw);
    job.ys = ToolCovers(hdr.NAXIS2, ph);
    for (uint32_t c = 0; c < pw; c++)
        if (job.xs[c].lead > 0.0 || job.xs[c].tail > 0.0)
            job.fractional.push_back(c);
    /* Under automatic levels the rows covered whole go from their bytes
       to the sums without it: the table is made only for the rows and
       columns a preview pixel's edges cut. */
    const bool cut = !job.fractional.empty() ||
                     std::any_of(job.ys.begin(), job.ys.end(), [](const ToolCover &c) { return c.lead > 0.0 || c.tail > 0.0; });
    if (!autoLevels || cut)
        ToolGreyTable(&job);
    /* Rows read at once: about 128 KiB, a row at least. */
    const size_t rowBytes = (size_t)hdr.NAXIS1 * (size_t)FitsSampleBytes(hdr.BITPIX);
    job.batch = (uint32_t)std::max<size_t>(1, std::min<size_t>(hdr.NAXIS2, (128u << 10) / std::max<size_t>(1, rowBytes)));
    std::vector<unsigned char> grey((size_t)pw * ph);
    const uint32_t BAND = 8;
    unsigned bands = (ph + BAND - 1) / BAND;
    std::vector<ToolScratch> scratch(PlatformParallelWidth(bands));
    for (ToolScratch &s : scratch) {
        s.row.resize(hdr.NAXIS1);
        s.index.resize(hdr.NAXIS1);
        s.grey.resize(hdr.NAXIS1);
        s.raw.resize(job.batch * rowBytes);
        s.column.resize(hdr.NAXIS1);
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
            read[b] &= ToolPreviewRow(job, r, &scratch[slot], grey.data(), &lost[b]);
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
    int reason = ToolWritePng(outName, pw, ph, grey.data(), &input, true);
    if (reason != 0) {
        ToolCannotWrite(outName, reason);
        return TOOL_FAILED;
    }
    return complete ? TOOL_OK : TOOL_INCOMPLETE;
}
