/*
 * Writing an 8-bit greyscale PNG fast: the rows are filtered and deflated in
 * independent slices cut by the picture's size, as many at once as the
 * process has threads, and the slices joined into the one zlib stream the
 * format wants (each slice but the last ends on an empty stored block, as
 * a full flush ends, and the Adler-32 of the whole is combined from the
 * slices'); the deflate blocks are our own (tool_huffman.cpp). Where the bytes go
 * is the outputs' business (tool_output.cpp): a regular file appears whole
 * or not at all.
 */
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/parallel.h"
#include "tools/tool.h"
#include "tools/tool_out.h"

namespace {

/* Filtered bytes per slice: enough that the slice boundaries (a full
   flush, an empty block) cost nothing measurable, few enough that a
   4096-pel-wide picture gives every core many slices. */
const uint64_t PNG_SLICE_BYTES = 256 * 1024;
/* A slice whose filtered bytes repeat the one before fewer than one time in
   this many is coded with Huffman codes alone: matches would find little. */
const size_t PNG_RUNS_FOR_MATCHING = 8;

struct Slice {
    uint32_t first = 0, rows = 0;     /* the rows it holds */
    std::vector<unsigned char> out;   /* its part of the deflate stream */
    uLong adler = 1;                  /* of its filtered bytes */
    uLong length = 0;                 /* how many filtered bytes */
    bool ok = false;
    bool nomemory = false;            /* it failed for want of memory */
};

/* The sum of the magnitudes of bytes read as signed: what a filter leaves
   to compress. */
unsigned long ToolCost(const unsigned char *d, uint32_t n)
{
    unsigned long sum = 0;
    for (uint32_t i = 0; i < n; i++)
        sum += (unsigned)std::abs((int)(signed char)d[i]);
    return sum;
}

/* Filters one row the way that leaves the smallest sum of magnitudes among
   None, Sub and Up (the usual heuristic): out receives the filter byte and
   the filtered row; sub and up are scratch rows of width bytes. */
void ToolFilterRow(const unsigned char *row, const unsigned char *above, uint32_t width, unsigned char *out,
                   unsigned char *sub, unsigned char *up)
{
    sub[0] = row[0];
    for (uint32_t x = 1; x < width; x++)
        sub[x] = (unsigned char)(row[x] - row[x - 1]);
    for (uint32_t x = 0; x < width; x++)
        up[x] = (unsigned char)(row[x] - (above ? above[x] : 0));
    unsigned long none = ToolCost(row, width), s = ToolCost(sub, width), u = ToolCost(up, width);
    unsigned char type = none <= s && none <= u ? 0 : s <= u ? 1 : 2;
    out[0] = type;
    memcpy(out + 1, type == 0 ? row : type == 1 ? sub : up, width);
}

/* Filters the rows of one slice and deflates them: runs of a repeated
   byte as matches where the filtered bytes repeat (star fields: mostly
   sky), Huffman codes alone where they hardly do (noise), which is as
   small there and quicker. Both are our own blocks: zlib's run-length
   strategy finds the same runs, but a 256 x 256 thumbnail's write took
   1.1 ms with it (its state of some 330 KiB, cleared, included) and takes
   0.66 ms with these (medians over new processes). */
void ToolDeflateSlice(const unsigned char *grey, uint32_t width, Slice *s, bool last)
{
    const size_t stride = (size_t)width + 1;
    std::vector<unsigned char> filtered(stride * s->rows), sub(width), up(width);
    for (uint32_t r = 0; r < s->rows; r++) {
        uint32_t y = s->first + r;
        const unsigned char *row = grey + (size_t)y * width;
        ToolFilterRow(row, y ? row - width : nullptr, width, filtered.data() + r * stride, sub.data(), up.data());
    }
    s->length = (uLong)filtered.size();
    s->adler = adler32_z(1, filtered.data(), filtered.size());
    size_t repeats = 0;
    for (size_t i = 1; i < filtered.size(); i++)
        repeats += filtered[i] == filtered[i - 1];
    if (repeats < filtered.size() / PNG_RUNS_FOR_MATCHING)
        ToolHuffmanBlock(filtered.data(), filtered.size(), last, &s->out);
    else
        ToolRunsBlock(filtered.data(), filtered.size(), last, &s->out);
    s->ok = true;
}

void ToolPut32(std::string *b, uint32_t v)
{
    unsigned char c[4] = {(unsigned char)(v >> 24), (unsigned char)(v >> 16), (unsigned char)(v >> 8),
                          (unsigned char)v};
    b->append((const char *)c, 4);
}

/* The file's bytes on their way to an output: pieces below GATHER_BYTES
   gathered and written together, so that a thumbnail goes out in one
   write where its chunks' heads, data and CRCs took a dozen; a larger
   piece (a large picture's slice) goes out as it is. */
const size_t GATHER_BYTES = 64 * 1024;
struct ToolPngSink {
    ToolOut *out;
    std::string gathered;
    int reason = 0;

    void Put(const void *data, size_t n)
    {
        if (n >= GATHER_BYTES) {
            Flush();
            reason = reason ? reason : ToolWriteOut(out, data, n);
            return;
        }
        gathered.append((const char *)data, n);
        if (gathered.size() >= GATHER_BYTES)
            Flush();
    }
    void Flush()
    {
        if (reason == 0 && !gathered.empty())
            reason = ToolWriteOut(out, gathered.data(), gathered.size());
        gathered.clear();
    }
};

/* Writes one chunk: length, type, data, and the CRC of type and data. */
void ToolChunk(ToolPngSink *sink, const char *type, const unsigned char *data, size_t size)
{
    std::string head;
    ToolPut32(&head, (uint32_t)size);
    head.append(type, 4);
    uLong crc = crc32(0, (const Bytef *)type, 4);
    crc = size ? crc32_z(crc, data, size) : crc;
    std::string tail;
    ToolPut32(&tail, (uint32_t)crc);
    sink->Put(head.data(), 8);
    if (size)
        sink->Put(data, size);
    sink->Put(tail.data(), 4);
}

/* The picture deflated in slices, ready to be written. */
struct ToolEncoded {
    std::vector<Slice> slices;
    uLong adler = 1;
};

/* Deflates the picture into *e (output); 0, or the reason. */
int ToolEncode(uint32_t width, uint32_t height, const unsigned char *grey, ToolEncoded *e)
{
    if (width == 0 || height == 0)
        return EINVAL;
    /* Slices of about PNG_SLICE_BYTES of filtered rows, by the picture's
       size alone: the threads only deflate more slices at once, so the
       bytes are the same whatever their number. */
    uint32_t rowsPerSlice = (uint32_t)std::max<uint64_t>(1, PNG_SLICE_BYTES / ((uint64_t)width + 1));
    unsigned count = (unsigned)((height + (uint64_t)rowsPerSlice - 1) / rowsPerSlice);
    std::vector<Slice> &slices = e->slices;
    slices.resize(count);
    for (unsigned i = 0; i < count; i++) {
        slices[i].first = i * rowsPerSlice;
        slices[i].rows = std::min(rowsPerSlice, height - slices[i].first);
    }
    /* A slice that finds no memory fails alone: an exception must not
       leave a thread of the job. */
    PlatformParallelFor(count, [&](unsigned i, unsigned) {
        try {
            ToolDeflateSlice(grey, width, &slices[i], i + 1 == count);
        } catch (const std::bad_alloc &) {
            slices[i].ok = false;
            slices[i].nomemory = true;
        }
    });
    e->adler = slices[0].adler;
    for (unsigned i = 0; i < count; i++) {
        if (!slices[i].ok)
            return slices[i].nomemory ? TOOL_OUT_NOMEMORY : EIO;
        if (i)
            e->adler = adler32_combine(e->adler, slices[i].adler, (z_off_t)slices[i].length);
    }
    return 0;
}

/* Writes the PNG file of an encoded picture to out; 0, or the reason. */
int ToolWriteFile(ToolOut *out, uint32_t width, uint32_t height, const ToolEncoded &e)
{
    static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::string ihdr;
    ToolPut32(&ihdr, width);
    ToolPut32(&ihdr, height);
    ihdr += std::string("\x08\x00\x00\x00\x00", 5);  /* 8 bits, grey, deflate, adaptive filters, no interlace */
    /* zlib header: deflate with a 32 KiB window, level hint "fastest". */
    static const unsigned char zhead[2] = {0x78, 0x01};
    std::string ztail;
    ToolPut32(&ztail, (uint32_t)e.adler);
    ToolPngSink sink{out, {}, 0};
    sink.gathered.reserve(GATHER_BYTES);
    sink.Put(signature, 8);
    ToolChunk(&sink, "IHDR", (const unsigned char *)ihdr.data(), ihdr.size());
    ToolChunk(&sink, "IDAT", zhead, 2);
    /* A chunk holds less than 2 GiB: a huge slice goes out in pieces. */
    const size_t piece = (size_t)1 << 30;
    for (size_t i = 0; i < e.slices.size() && sink.reason == 0; i++)
        for (size_t at = 0; at < e.slices[i].out.size() && sink.reason == 0; at += piece)
            ToolChunk(&sink, "IDAT", e.slices[i].out.data() + at, std::min(piece, e.slices[i].out.size() - at));
    ToolChunk(&sink, "IDAT", (const unsigned char *)ztail.data(), 4);
    ToolChunk(&sink, "IEND", nullptr, 0);
    sink.Flush();
    return sink.reason;
}

} // namespace

int ToolWritePng(const char *path, uint32_t width, uint32_t height, const unsigned char *grey,
                 const ToolFileId *input, bool inPlace)
{
    /* The output is looked at first: a picture of the input never gets
       as far as its encoding. */
    int reason = ToolCheckOut(path, input);
    ToolEncoded e;
    reason = reason ? reason : ToolEncode(width, height, grey, &e);
    ToolOut out;
    if (reason == 0)
        reason = inPlace ? ToolOpenOutInPlace(path, input, &out) : ToolOpenOut(path, input, &out);
    if (reason != 0)
        return reason;
    reason = ToolWriteFile(&out, width, height, e);
    int closed = ToolCloseOut(&out, reason == 0);
    return reason ? reason : closed;
}
