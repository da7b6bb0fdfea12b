/*
 * gzip-compressed FITS files: the FITS bytes of a file that starts with
 * gzip's magic come out of zlib's inflate, read at whatever offset a reader
 * of the module asks for (fits_internal.h, FitsInflate...).
 *
 * The stream is inflated forward only, and only as far as a reader asks:
 * a small file that would inflate to far more than its header's data needs
 * is never inflated past what is read. The last bytes inflated stay in a
 * window, so that readers slightly behind one another (threads of one
 * job, a row read again) are served from it; a read further back starts
 * the stream again. Members follow one another as gzip -dc joins them;
 * bytes after the last member that do not start another are ignored, as
 * gzip does. A stream that ends early makes a short file; one that does
 * not inflate, or whose CRC or length does not match, is damaged and says
 * why.
 *
 * A whole image is read faster at once: when the file is one member that
 * inflates to exactly the header and the data the header describes (its
 * trailer says how long), libdeflate inflates it in one call, some 1.7
 * times as fast as zlib; every other stream goes through zlib, which alone
 * says where a stream ends early or why it is damaged.
 */
#include "fits/fits_internal.h"

#include <libdeflate.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

/* Compressed bytes read from the file at once, and the most bytes
   inflated in one step. */
const size_t FITS_GZ_INPUT = 1u << 17;
const size_t FITS_GZ_STEP = 1u << 18;

struct FitsInflate {
    std::mutex lock; /* readers on several threads take turns */
    int fd = -1;
    z_stream z{};
    std::vector<unsigned char> in; /* compressed bytes read, not yet inflated */
    uint64_t inAt = 0;             /* offset in the file of the next compressed byte to read */
    std::vector<unsigned char> window; /* the last bytes inflated, as a ring */
    uint64_t outAt = 0;            /* offset in the stream of the next byte inflate gives */
    size_t held = 0;               /* bytes of the ring that hold [outAt - held, outAt) */
    /* ENDED: no more bytes, whether the last member ended or the file
       stopped inside one (a short file). */
    enum { GOING, ENDED, DAMAGED } state = GOING;
    /* Why it is damaged: kept when the stream starts again, since the
       damage is the file's, wherever a reader is. */
    char damage[96] = "";
};

namespace {

void FitsInflateDamaged(FitsInflate *gz, const char *why)
{
    gz->state = FitsInflate::DAMAGED;
    snprintf(gz->damage, sizeof gz->damage, "the gzip stream is damaged (%s)", why ? why : "bad data");
}

/* Moves what inflate left of the input to the front and reads more after
   it; false when the file has no more. */
bool FitsInflateFill(FitsInflate *gz)
{
    size_t left = gz->z.avail_in;
    if (left > 0 && gz->z.next_in != gz->in.data())
        memmove(gz->in.data(), gz->z.next_in, left);
    size_t got = FitsPread(gz->fd, gz->in.data() + left, gz->in.size() - left, gz->inAt);
    gz->inAt += got;
    gz->z.next_in = gz->in.data();
    gz->z.avail_in = (uInt)(left + got);
    return got > 0;
}

/* At the end of a member: another one follows (its magic bytes next), or
   the stream has ended. */
void FitsInflateNextMember(FitsInflate *gz)
{
    if (gz->z.avail_in < 2)
        FitsInflateFill(gz);
    const unsigned char *p = gz->z.next_in;
    if (gz->z.avail_in >= 2 && p[0] == 0x1f && p[1] == 0x8b)
        inflateReset(&gz->z);
    else
        gz->state = FitsInflate::ENDED;
}

/* Inflates the next few bytes into the ring (at most one step, and no
   further than the ring's end); they extend [.., outAt). */
void FitsInflateStep(FitsInflate *gz)
{
    const size_t cap = gz->window.size();
    const size_t at = (size_t)(gz->outAt % cap);
    const size_t space = std::min(cap - at, FITS_GZ_STEP);
    gz->z.next_out = gz->window.data() + at;
    gz->z.avail_out = (uInt)space;
    while (gz->state == FitsInflate::GOING && gz->z.avail_out == space) {
        if (gz->z.avail_in == 0 && !FitsInflateFill(gz)) {
            gz->state = FitsInflate::ENDED;
            break;
        }
        int r = inflate(&gz->z, Z_NO_FLUSH);
        if (r == Z_STREAM_END)
            FitsInflateNextMember(gz);
        else if (r == Z_DATA_ERROR || r == Z_NEED_DICT || r == Z_STREAM_ERROR)
            FitsInflateDamaged(gz, gz->z.msg);
        else if (r == Z_MEM_ERROR)
            FitsInflateDamaged(gz, "not enough memory to inflate it");
        else if (r == Z_BUF_ERROR && gz->z.avail_in > 0)
            FitsInflateDamaged(gz, gz->z.msg);
        /* Z_BUF_ERROR with no input left: read more on the next turn. */
    }
    size_t made = space - gz->z.avail_out;
    gz->outAt += made;
    gz->held = std::min(cap, gz->held + made);
}

/* Back to the start of the file and of the stream. */
void FitsInflateRestart(FitsInflate *gz)
{
    inflateReset(&gz->z);
    gz->z.avail_in = 0;
    gz->inAt = 0;
    gz->outAt = 0;
    gz->held = 0;
    gz->state = FitsInflate::GOING;
}

} // namespace

bool FitsIsGzip(int fd)
{
    /* gzip's two magic bytes and its one compression method, deflate. */
    unsigned char magic[3];
    return FitsPread(fd, magic, sizeof magic, 0) == sizeof magic && magic[0] == 0x1f && magic[1] == 0x8b &&
           magic[2] == 8;
}

FitsInflate *FitsInflateOpen(int fd, size_t window)
{
    FitsInflate *gz = new (std::nothrow) FitsInflate;
    if (gz == nullptr)
        return nullptr;
    /* 16 + 15: a gzip wrapper around a full 32 KiB deflate window. */
    if (inflateInit2(&gz->z, 16 + MAX_WBITS) != Z_OK) {
        delete gz;
        return nullptr;
    }
    try {
        gz->in.resize(FITS_GZ_INPUT);
        gz->window.resize(std::max(window, FITS_GZ_STEP));
    } catch (const std::bad_alloc &) {
        inflateEnd(&gz->z);
        delete gz;
        return nullptr;
    }
    gz->fd = fd;
    return gz;
}

void FitsInflateClose(FitsInflate *gz)
{
    if (gz == nullptr)
        return;
    inflateEnd(&gz->z);
    delete gz;
}

size_t FitsInflateAt(FitsInflate *gz, void *p, size_t n, uint64_t offset)
{
    std::lock_guard<std::mutex> hold(gz->lock);
    const size_t cap = gz->window.size();
    size_t done = 0;
    while (done < n) {
        const uint64_t at = offset + done;
        if (at < gz->outAt - gz->held) {
            FitsInflateRestart(gz);
            continue;
        }
        if (at < gz->outAt) {
            /* From the ring, up to its end or the newest byte. */
            size_t from = (size_t)(at % cap);
            size_t k = (size_t)std::min<uint64_t>({n - done, gz->outAt - at, cap - from});
            memcpy((char *)p + done, gz->window.data() + from, k);
            done += k;
            continue;
        }
        if (gz->state != FitsInflate::GOING)
            break;
        FitsInflateStep(gz);
    }
    return done;
}

bool FitsInflateEndsClean(FitsInflate *gz, uint64_t end, uint64_t slack)
{
    std::lock_guard<std::mutex> hold(gz->lock);
    /* Inflating on to the end of the stream checks the last member's CRC
       and length; data that goes on past the slack (an extension after the
       image) is left alone, unchecked. */
    while (gz->state == FitsInflate::GOING && gz->outAt < end + slack)
        FitsInflateStep(gz);
    return gz->state != FitsInflate::DAMAGED;
}

const char *FitsInflateDamage(FitsInflate *gz)
{
    std::lock_guard<std::mutex> hold(gz->lock);
    return gz->damage;
}

bool FitsInflateWhole(int fd, uint64_t need, uint64_t least, unsigned char *out)
{
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_size < 18)
        return false;
    const size_t size = (size_t)st.st_size;
    /* The trailer's last four bytes: the length inflated, modulo 2^32. */
    unsigned char isize[4];
    if (FitsPread(fd, isize, 4, size - 4) != 4)
        return false;
    const uint32_t length = isize[0] | isize[1] << 8 | isize[2] << 16 | (uint32_t)isize[3] << 24;
    if (length != (uint32_t)need && length != (uint32_t)least)
        return false;
    const uint64_t expect = length == (uint32_t)need ? need : least;
    void *in = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    if (in == MAP_FAILED)
        return false;
    bool ok = false;
    if (libdeflate_decompressor *d = libdeflate_alloc_decompressor()) {
        size_t used = 0, made = 0;
        ok = libdeflate_gzip_decompress_ex(d, in, size, out, (size_t)expect, &used, &made) == LIBDEFLATE_SUCCESS &&
             used == size && made == expect;
        libdeflate_free_decompressor(d);
    }
    munmap(in, size);
    return ok;
}
