/*
 * The rows of a thumbnail (tool_preview.h): each source row's greys, from
 * its samples widened to doubles, or for an 8- or 16-bit file straight
 * from its stored bytes through a table of every value's grey, summed down
 * and across into the preview's pixels.
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "tools/tool_levels.h"
#include "tools/tool_levels_add.h"
#include "tools/tool_preview.h"

namespace {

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

/* The grey sum of one row's pixels that preview column k covers: the
   whole pixels' greys, and the shares of the pixels its edges cut. */
inline double ToolCoverSum(const unsigned char *grey, const ToolCover &k)
{
    uint32_t whole = 0;
    for (uint32_t x = k.whole; x < k.end; x++)
        whole += grey[x];
    double v = whole;
    if (k.lead > 0.0)
        v += k.lead * grey[k.whole - 1];
    if (k.tail > 0.0)
        v += k.tail * grey[k.end];
    return v;
}

/* A row of greys summed across into the preview's columns. */
void ToolSumAcross(const unsigned char *grey, const std::vector<ToolCover> &xs, double *sum, double share)
{
    for (size_t c = 0; c < xs.size(); c++)
        sum[c] += share * ToolCoverSum(grey, xs[c]);
}

/* The greys (output) of n samples: under the levels, or the viewer's map. */
void ToolGreys(const ToolPreviewJob &j, const double *row, uint32_t n, int32_t *index, unsigned char *grey)
{
    double zero, slope;
    FitsOpeningMap(j.hdr, &zero, &slope);
    if (j.levels != nullptr)
        ToolLevelsGreys(j.levels, row, n, grey);
    else
        ToolGreyRow(row, n, zero, slope, j.pal, index, grey);
}

/* The greys (output) of n stored samples of an 8- or 16-bit file
   through its table. */
void ToolTableGreys(const unsigned char *__restrict raw, uint32_t n, int16_t bitpix,
                    const unsigned char *__restrict table, unsigned char *__restrict grey)
{
    if (bitpix == 8) {
#pragma GCC unroll 8
        for (uint32_t x = 0; x < n; x++)
            grey[x] = table[raw[x]];
    } else
#pragma GCC unroll 8
        for (uint32_t x = 0; x < n; x++) {
            uint16_t u;
            memcpy(&u, raw + 2 * x, 2);
            grey[x] = table[u];
        }
}

/* The greys of n stored samples of an 8- or 16-bit file, through its
   table, added straight to the sums down each source column. */
void ToolTableAddDown(const unsigned char *__restrict raw, uint32_t n, int16_t bitpix,
                      const unsigned char *__restrict table, uint32_t *__restrict column)
{
    if (bitpix == 8) {
#pragma GCC unroll 8
        for (uint32_t x = 0; x < n; x++)
            column[x] += table[raw[x]];
    } else
#pragma GCC unroll 8
        for (uint32_t x = 0; x < n; x++) {
            uint16_t u;
            memcpy(&u, raw + 2 * x, 2);
            column[x] += table[u];
        }
}

/* The same for two rows at once (raw and raw + step), each column's sum
   loaded and stored once for both. */
void ToolTableAddDown2(const unsigned char *__restrict raw, size_t step, uint32_t n, int16_t bitpix,
                       const unsigned char *__restrict table, uint32_t *__restrict column)
{
    const unsigned char *__restrict next = raw + step;
    if (bitpix == 8) {
#pragma GCC unroll 8
        for (uint32_t x = 0; x < n; x++)
            column[x] += (uint32_t)table[raw[x]] + table[next[x]];
    } else
#pragma GCC unroll 8
        for (uint32_t x = 0; x < n; x++) {
            uint16_t u, v;
            memcpy(&u, raw + 2 * x, 2);
            memcpy(&v, next + 2 * x, 2);
            column[x] += (uint32_t)table[u] + table[v];
        }
}

/* A row of greys added to the sums down each source column. */
void ToolAddDown(const unsigned char *__restrict grey, uint32_t n, uint32_t *__restrict column)
{
    for (uint32_t x = 0; x < n; x++)
        column[x] += grey[x];
}

} // namespace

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

/* The table of an 8- or 16-bit file (none for another): every stored
   value's grey, worked out by the same code as a row's, a stretch of 256
   at a time, so that each entry is the grey the value has in any row. */
void ToolGreyTable(ToolPreviewJob *j)
{
    if (j->hdr->BITPIX != 8 && j->hdr->BITPIX != 16)
        return;
    const uint32_t n = j->hdr->BITPIX == 8 ? 256 : 65536;
    std::vector<double> values(n);
    for (uint32_t u = 0; u < n; u++)
        values[u] = j->hdr->BITPIX == 8 ? (double)u : (double)(int16_t)(uint16_t)u;
    std::vector<int32_t> index(256);
    std::vector<unsigned char> greys(n);
    for (uint32_t at = 0; at < n; at += 256)
        ToolGreys(*j, values.data() + at, 256, index.data(), greys.data() + at);
    if (n == 256) {
        j->table = std::move(greys);
        return;
    }
    /* A 16-bit sample's two bytes are read as one number in the
       machine's order: its entry is at that number. */
    j->table.resize(n);
    for (uint32_t u = 0; u < n; u++) {
        const unsigned char bytes[2] = {(unsigned char)(u >> 8), (unsigned char)u};
        uint16_t native;
        memcpy(&native, bytes, 2);
        j->table[native] = greys[u];
    }
}

/* Preview row r (top first): the area average of the greys of the source
   pixels it covers; false when the file did not hold them all. Rows from
   sample held on are not read; *lost is set when a row below sample sure
   could not be read. The rows come from the file's map when it has one
   and held them all, else they are read. */
bool ToolPreviewRow(const ToolPreviewJob &j, uint32_t r, ToolScratch *s, unsigned char *out, char *lost)
{
    const FITSHEADER *hdr = j.hdr;
    const uint32_t w = hdr->NAXIS1, pw = j.pw;
    const double area = ((double)w / pw) * ((double)hdr->NAXIS2 / j.ph);
    /* Preview rows are counted from the top, source rows from the bottom. */
    const ToolCover &k = j.ys[j.ph - 1 - r];
    const size_t rowBytes = (size_t)w * (size_t)FitsSampleBytes(hdr->BITPIX);
    bool complete = true;
    /* The rows this preview row takes, whole or in part. */
    const uint32_t top = k.lead > 0.0 ? k.whole - 1 : k.whole, end = k.tail > 0.0 ? k.end + 1 : k.end;
    const unsigned char *mapped = end > top ? FitsMappedSamples(j.fd, hdr, (uint64_t)top * w, (uint64_t)(end - top) * w)
                                            : nullptr;
    /* Where the rows last read lie: in the map, or read into s->raw. */
    const unsigned char *rows = nullptr;
    bool fromMap = false;
    /* Rows [y, y + n) as the file stores them, which it holds at least in
       part (n at most j.batch when they are read). */
    auto read = [&](uint32_t y, uint32_t n) {
        if (fromMap) {
            rows = mapped + (size_t)(y - top) * rowBytes;
            return;
        }
        rows = s->raw.data();
        uint64_t got = 0;
        bool ok = FitsReadStretchRaw(j.fd, hdr, (uint64_t)y * w, (uint64_t)n * w, s->raw.data(), &got) != 0;
        for (uint32_t i = 0; i < n; i++) {
            const uint64_t end = (uint64_t)(i + 1) * w;
            if (i + 1 < n ? got < end : !ok) {
                complete = false;
                /* A row the file surely held when the tool began, and no
                   longer. */
                *lost |= (uint64_t)y * w + end <= j.sure;
            }
        }
    };
    /* The greys of row i of those read. */
    auto greys = [&](uint32_t i) {
        const unsigned char *raw = rows + i * rowBytes;
        if (!j.table.empty()) {
            ToolTableGreys(raw, w, hdr->BITPIX, j.table.data(), s->grey.data());
        } else {
            /* (A format with no samples reads 0.0 throughout.) */
            if (rowBytes == 0)
                std::fill(s->row.begin(), s->row.end(), 0.0);
            FitsWidenSamples(hdr->BITPIX, raw, s->row.data(), w);
            ToolGreys(j, s->row.data(), w, s->index.data(), s->grey.data());
        }
    };
    auto add = [&](uint32_t y, double share) {
        /* A row the file does not hold reads 0.0 throughout: its sums are
           worked out once, with nothing read. */
        if ((uint64_t)y * w >= j.held) {
            complete = false;
            if (s->absent.empty()) {
                std::fill(s->row.begin(), s->row.end(), 0.0);
                ToolGreys(j, s->row.data(), w, s->index.data(), s->grey.data());
                s->absent.assign(pw, 0.0);
                ToolSumAcross(s->grey.data(), j.xs, s->absent.data(), 1.0);
            }
            for (uint32_t c = 0; c < pw; c++)
                s->sum[c] += share * s->absent[c];
            return;
        }
        read(y, 1);
        greys(0);
        ToolSumAcross(s->grey.data(), j.xs, s->sum.data(), share);
    };
    /* Under automatic levels with no column cutting a pixel, each row's
       greys go from its stored bytes straight into the sums down the
       columns; through the table otherwise, for an 8- or 16-bit file. */
    const bool levelsDown = j.levels != nullptr && j.fractional.empty();
    auto rowsInPreview = [&]() {
        std::fill(s->sum.begin(), s->sum.end(), 0.0);
        complete = true;
        if (k.end > k.whole && (uint64_t)(k.end - 1) * w < j.held) {
            /* The rows covered whole, all held: their greys are summed down
               as whole numbers, then across; a column of whole pixels only
               gets the same sum as row by row, where every partial sum is a
               whole number and exact. The columns that cut a pixel add each
               row's share as row by row. */
            std::fill(s->column.begin(), s->column.end(), 0u);
            for (uint32_t y = k.whole; y < k.end;) {
                const uint32_t n = fromMap ? k.end - y : std::min(j.batch, k.end - y);
                read(y, n);
                for (uint32_t i = 0; i < n; i++) {
                    const unsigned char *raw = rows + i * rowBytes;
                    if (levelsDown) {
                        ToolLevelsAddDown(j.levels, hdr->BITPIX, raw, w, s->column.data());
                        continue;
                    }
                    if (!j.table.empty() && j.fractional.empty()) {
                        if (i + 1 < n) {
                            ToolTableAddDown2(raw, rowBytes, w, hdr->BITPIX, j.table.data(), s->column.data());
                            i++;
                        } else {
                            ToolTableAddDown(raw, w, hdr->BITPIX, j.table.data(), s->column.data());
                        }
                        continue;
                    }
                    greys(i);
                    ToolAddDown(s->grey.data(), w, s->column.data());
                    for (uint32_t c : j.fractional)
                        s->sum[c] += 1.0 * ToolCoverSum(s->grey.data(), j.xs[c]);
                }
                y += n;
            }
            for (uint32_t c = 0, f = 0; c < pw; c++) {
                if (f < j.fractional.size() && j.fractional[f] == c) {
                    f++;
                    continue;
                }
                uint64_t t = 0;
                for (uint32_t x = j.xs[c].whole; x < j.xs[c].end; x++)
                    t += s->column[x];
                s->sum[c] += (double)t;
            }
        } else {
            for (uint32_t y = k.whole; y < k.end; y++)
                add(y, 1.0);
        }
        if (k.lead > 0.0)
            add(k.whole - 1, k.lead);
        if (k.tail > 0.0)
            add(k.end, k.tail);
    };
    /* From the map when it holds every row: a file cut short meanwhile
       (SIGBUS, or zeros in the last page) leaves the work there or undoes
       it, and the rows are read instead, which tells what is missing. The work allocates nothing from the map: the
       rows it takes are all held, so no absent row's sums are made. */
    fromMap = mapped != nullptr;
    if (!fromMap || !FitsGuarded(rowsInPreview) ||
        !FitsMappedHeld(j.fd, hdr, (uint64_t)top * w, (uint64_t)(end - top) * w)) {
        fromMap = false;
        rowsInPreview();
    }
    unsigned char *o = out + (size_t)r * pw;
    for (uint32_t c = 0; c < pw; c++)
        o[c] = (unsigned char)std::min(255.0, std::floor(s->sum[c] / area + 0.5));
    return complete;
}
