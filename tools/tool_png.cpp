/*
 * Writing an 8-bit greyscale PNG fast: the rows are filtered and deflated in
 * independent slices, one per worker, and the slices joined into the one
 * zlib stream the format wants (each slice but the last ends on a full
 * flush, and the Adler-32 of the whole is combined from the slices'). The
 * file appears whole or not at all: it is written under a temporary name
 * beside the final one, then renamed.
 */
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "tools/tool.h"

namespace {

/* zlib's fastest level with run-length matches only: filtered grey rows
   are mostly runs, which this finds at several times the speed of the
   default settings, and on star fields in a smaller file. */
const int PNG_LEVEL = 1;
const int PNG_STRATEGY = Z_RLE;

struct Slice {
    uint32_t first = 0, rows = 0;     /* the rows it holds */
    std::vector<unsigned char> out;   /* its part of the deflate stream */
    uLong adler = 1;                  /* of its filtered bytes */
    uLong length = 0;                 /* how many filtered bytes */
    bool ok = false;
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

/* Filters and deflates the rows of one slice. */
void ToolDeflateSlice(const unsigned char *grey, uint32_t width, Slice *s, bool last)
{
    z_stream z{};
    if (deflateInit2(&z, PNG_LEVEL, Z_DEFLATED, -15, 8, PNG_STRATEGY) != Z_OK)
        return;
    std::vector<unsigned char> line(width + 1), sub(width), up(width);
    s->out.resize(deflateBound(&z, (uLong)(width + 1) * s->rows) + 64);
    z.next_out = s->out.data();
    z.avail_out = (uInt)s->out.size();
    bool ok = true;
    for (uint32_t r = 0; r < s->rows && ok; r++) {
        uint32_t y = s->first + r;
        const unsigned char *row = grey + (size_t)y * width;
        ToolFilterRow(row, y ? row - width : nullptr, width, line.data(), sub.data(), up.data());
        s->adler = adler32(s->adler, line.data(), width + 1);
        s->length += width + 1;
        z.next_in = line.data();
        z.avail_in = width + 1;
        bool end = r + 1 == s->rows;
        int flush = !end ? Z_NO_FLUSH : last ? Z_FINISH : Z_FULL_FLUSH;
        int rc = deflate(&z, flush);
        ok = z.avail_in == 0 && (rc == Z_OK || rc == Z_STREAM_END || rc == Z_BUF_ERROR);
        if (end && last)
            ok = ok && rc == Z_STREAM_END;
    }
    s->out.resize(s->out.size() - z.avail_out);
    deflateEnd(&z);
    s->ok = ok;
}

void ToolPut32(std::string *b, uint32_t v)
{
    unsigned char c[4] = {(unsigned char)(v >> 24), (unsigned char)(v >> 16), (unsigned char)(v >> 8),
                          (unsigned char)v};
    b->append((const char *)c, 4);
}

/* Writes one chunk: length, type, data, and the CRC of type and data. */
bool ToolChunk(FILE *f, const char *type, const unsigned char *data, size_t size)
{
    std::string head;
    ToolPut32(&head, (uint32_t)size);
    head.append(type, 4);
    uLong crc = crc32(0, (const Bytef *)type, 4);
    crc = size ? crc32_z(crc, data, size) : crc;
    std::string tail;
    ToolPut32(&tail, (uint32_t)crc);
    return fwrite(head.data(), 1, 8, f) == 8 && (size == 0 || fwrite(data, 1, size, f) == size) &&
           fwrite(tail.data(), 1, 4, f) == 4;
}

} // namespace

unsigned ToolCores()
{
    unsigned n = std::thread::hardware_concurrency();
    return n ? n : 1;
}

bool ToolWritePng(const char *path, uint32_t width, uint32_t height, const unsigned char *grey, unsigned workers)
{
    if (width == 0 || height == 0)
        return false;
    /* Slices of at least 64 rows, so that each compresses well. */
    unsigned count = std::max(1u, std::min(workers, (height + 63) / 64));
    std::vector<Slice> slices(count);
    for (unsigned i = 0; i < count; i++) {
        slices[i].first = (uint32_t)((uint64_t)height * i / count);
        slices[i].rows = (uint32_t)((uint64_t)height * (i + 1) / count) - slices[i].first;
    }
    std::vector<std::thread> threads;
    for (unsigned i = 1; i < count; i++)
        threads.emplace_back(ToolDeflateSlice, grey, width, &slices[i], i + 1 == count);
    ToolDeflateSlice(grey, width, &slices[0], count == 1);
    for (std::thread &t : threads)
        t.join();
    uLong adler = slices[0].adler;
    for (unsigned i = 0; i < count; i++) {
        if (!slices[i].ok)
            return false;
        if (i)
            adler = adler32_combine(adler, slices[i].adler, (z_off_t)slices[i].length);
    }

    /* A name in the same directory, so that the rename cannot cross file
       systems. */
    std::string temp = std::string(path) + ".tmp-XXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0)
        return false;
    FILE *f = fdopen(fd, "wb");
    if (f == nullptr) {
        close(fd);
        unlink(temp.c_str());
        return false;
    }
    static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::string ihdr;
    ToolPut32(&ihdr, width);
    ToolPut32(&ihdr, height);
    ihdr += std::string("\x08\x00\x00\x00\x00", 5);  /* 8 bits, grey, deflate, adaptive filters, no interlace */
    /* zlib header: deflate with a 32 KiB window, level hint "fastest". */
    static const unsigned char zhead[2] = {0x78, 0x01};
    std::string ztail;
    ToolPut32(&ztail, (uint32_t)adler);
    bool ok = fwrite(signature, 1, 8, f) == 8 &&
              ToolChunk(f, "IHDR", (const unsigned char *)ihdr.data(), ihdr.size()) &&
              ToolChunk(f, "IDAT", zhead, 2);
    /* A chunk holds less than 2 GiB: a huge slice goes out in pieces. */
    const size_t piece = (size_t)1 << 30;
    for (unsigned i = 0; i < count && ok; i++)
        for (size_t at = 0; at < slices[i].out.size() && ok; at += piece)
            ok = ToolChunk(f, "IDAT", slices[i].out.data() + at, std::min(piece, slices[i].out.size() - at));
    ok = ok && ToolChunk(f, "IDAT", (const unsigned char *)ztail.data(), 4) && ToolChunk(f, "IEND", nullptr, 0);
    /* The temporary file gets the permissions a new file would. */
    mode_t mask = umask(0);
    umask(mask);
    ok = ok && fchmod(fd, 0666 & ~mask) == 0;
    ok = (fclose(f) == 0) && ok;
    if (!ok || rename(temp.c_str(), path) != 0) {
        unlink(temp.c_str());
        return false;
    }
    return true;
}
