/*
 * The FITS image module: reads a primary header into the FITSHEADER record,
 * loads the data array into a flat buffer of doubles, finds its value range,
 * and writes a loaded file out as a MIPS image pair.
 *
 * The module keeps nothing between calls: the caller owns the record and
 * the buffer, and every operation opens the file by name for its own use.
 */
#include "fits/fits.h"
#include "platform/parallel.h"

#include <cerrno>
#include <cstdarg>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const uint32_t FITS_BLOCK = 2880;
const int FITS_CARD = 80;
/* Samples converted per block read: small enough to stay in the cache. */
const size_t FITS_CHUNK_SAMPLES = 32768;

/* Why the last header read on this thread was refused. */
thread_local char fitsRefusal[160];

/* Records the reason of a refusal; always false, for the reader's ok. */
bool FitsRefuse(const char *format, ...) __attribute__((format(printf, 1, 2)));
bool FitsRefuse(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    vsnprintf(fitsRefusal, sizeof fitsRefusal, format, ap);
    va_end(ap);
    return false;
}

/* Scans a whole number the way "%d" reads it (blanks, sign, digits), but
   refuses text with no digits and numbers outside 32 bits. */
bool FitsScanInt(const char *text, long *out)
{
    char *end;
    errno = 0;
    long long v = strtoll(text, &end, 10);
    if (end == text || errno == ERANGE || v < INT32_MIN || v > INT32_MAX)
        return false;
    *out = (long)v;
    return true;
}

/* Scans a real the way "%lf" reads it; refuses text that holds none. */
bool FitsScanReal(const char *text, double *out)
{
    char *end;
    double v = strtod(text, &end);
    if (end == text)
        return false;
    *out = v;
    return true;
}

/* An axis length: more than 1, and small enough for the record's 16 bits;
   a refusal says which axis and why. */
bool FitsScanAxis(const char *key, const char *value, bool hasValue, uint16_t *axis)
{
    long n;
    if (!hasValue || !FitsScanInt(value, &n))
        return FitsRefuse("the value of %.6s is not a whole number", key);
    if (n <= 1)
        return FitsRefuse("%.6s = %ld: an axis must be 2 or more long", key, n);
    if (n > 65535)
        return FitsRefuse("%.6s = %ld: an axis longer than 65535 is not read", key, n);
    *axis = (uint16_t)n;
    return true;
}

bool FitsKey(const char *card, const char *key)
{
    return strncmp(card, key, strlen(key)) == 0;
}

/* Bytes per sample of an accepted BITPIX, 0 for any other code. */
int FitsSampleBytes(int16_t bitpix)
{
    switch (bitpix) {
    case 8: return 1;
    case 16: return 2;
    case 32:
    case -32: return 4;
    default: return 0;
    }
}

/* Widens n big-endian samples of the given format to doubles. Written as
   plain loops over memcpy'd words so that the compiler vectorises them. */
void FitsConvert(int16_t bitpix, const unsigned char *in, double *out, size_t n)
{
    switch (bitpix) {
    case 8:
        for (size_t i = 0; i < n; i++)
            out[i] = in[i];
        break;
    case 16:
        for (size_t i = 0; i < n; i++) {
            uint16_t u;
            memcpy(&u, in + 2 * i, 2);
            out[i] = (int16_t)__builtin_bswap16(u);
        }
        break;
    case 32:
        for (size_t i = 0; i < n; i++) {
            uint32_t u;
            memcpy(&u, in + 4 * i, 4);
            out[i] = (int32_t)__builtin_bswap32(u);
        }
        break;
    case -32:
        for (size_t i = 0; i < n; i++) {
            uint32_t u;
            float f;
            memcpy(&u, in + 4 * i, 4);
            u = __builtin_bswap32(u);
            memcpy(&f, &u, 4);
            out[i] = f;
        }
        break;
    default:
        break;
    }
}

/* Memory the machine can still give, in bytes: what the kernel reports as
   available, bounded by this process's data limit. */
uint64_t FitsAvailableMemory()
{
    uint64_t avail = 0;
    if (FILE *f = fopen("/proc/meminfo", "r")) {
        char line[128];
        while (fgets(line, sizeof line, f)) {
            unsigned long long kb;
            if (sscanf(line, "MemAvailable: %llu kB", &kb) == 1) {
                avail = (uint64_t)kb * 1024;
                break;
            }
        }
        fclose(f);
    }
    if (avail == 0) {
        long pages = sysconf(_SC_AVPHYS_PAGES);
        long size = sysconf(_SC_PAGESIZE);
        if (pages > 0 && size > 0)
            avail = (uint64_t)pages * (uint64_t)size;
    }
    struct rlimit rl;
    if (getrlimit(RLIMIT_DATA, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY && rl.rlim_cur < avail)
        avail = rl.rlim_cur;
    return avail;
}

/* The place of sample k in the order the range scan visits the samples:
   x outermost, then y, z innermost. */
uint64_t FitsScanOrder(const FITSHEADER *hdr, uint64_t k)
{
    uint64_t plane = (uint64_t)hdr->NAXIS1 * hdr->NAXIS2;
    uint64_t z = k / plane, rest = k % plane;
    uint64_t y = rest / hdr->NAXIS1, x = rest % hdr->NAXIS1;
    return (x * hdr->NAXIS2 + y) * hdr->NAXIS3 + z;
}

/* When the extreme found is a zero and the image holds zeros of both signs,
   the sign that wins is that of the first zero in the scan order: later
   zeros compare equal and do not replace it. */
double FitsFirstZero(const FITSHEADER *hdr, const double *buf, uint64_t count)
{
    uint64_t best = UINT64_MAX;
    double zero = 0.0;
    for (uint64_t k = 0; k < count; k++) {
        if (buf[k] == 0.0) {
            uint64_t order = FitsScanOrder(hdr, k);
            if (order < best) {
                best = order;
                zero = buf[k];
            }
        }
    }
    return zero;
}

/* Opens name for reading when it is a regular file, and only then: the
   open does not wait for a writer on a named pipe, and a device or a pipe,
   which could feed cards without end or none at all, is refused before a
   byte is read. A descriptor, or -1 with errno set. */
int FitsOpenRegular(const char *name)
{
    int fd = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st;
    int flags = fcntl(fd, F_GETFL);
    if (fstat(fd, &st) != 0 || flags == -1 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1) {
        close(fd);
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return -1;
    }
    return fd;
}

/* The same, as a stream for reading cards. */
FILE *FitsOpenStream(const char *name)
{
    int fd = FitsOpenRegular(name);
    if (fd < 0)
        return nullptr;
    FILE *f = fdopen(fd, "rb");
    if (f == nullptr)
        close(fd);
    return f;
}

/* Reads n bytes at offset into p, however many calls it takes; the number
   read, short only at the end of the file or on an error. */
size_t FitsPread(int fd, void *p, size_t n, uint64_t offset)
{
    size_t done = 0;
    while (done < n) {
        ssize_t got = pread(fd, (char *)p + done, n - done, (off_t)(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += (size_t)got;
    }
    return done;
}

/* Copies the first n bytes of the file in to out. */
bool FitsCopyBytes(int in, FILE *out, uint32_t n)
{
    unsigned char block[FITS_BLOCK];
    for (uint32_t at = 0; at < n;) {
        size_t want = n - at < sizeof block ? n - at : sizeof block;
        if (FitsPread(in, block, want, at) != want)
            return false;
        if (fwrite(block, 1, want, out) != want)
            return false;
        at += (uint32_t)want;
    }
    return true;
}

} // namespace

char *FitsReadFitsValue(char *card)
{
    char *p = card;
    for (int i = 0; i < 9 && *p != '\0'; i++)
        p++;
    while (*p == ' ')
        p++;
    char *value = p;
    for (; *p != '\0'; p++) {
        if (*p == '/') {
            *p = '\0';
            break;
        }
    }
    return value;
}

int16_t FitsReadHeader(const char *name, FITSHEADER *hdr)
{
    fitsRefusal[0] = '\0';
    /* A path that does not fit would name another file once cut. */
    if (strlen(name) >= sizeof hdr->FileName) {
        FitsRefuse("the path is longer than %zu bytes", sizeof hdr->FileName - 1);
        return 0;
    }
    FILE *f = FitsOpenStream(name);
    if (f == nullptr) {
        FitsRefuse("%s", errno == EINVAL ? "not a regular file" : strerror(errno));
        return 0;
    }

    /* Work on a copy: a refused header leaves the caller's record, and so
       the agreement between its axes and its buffer, untouched. */
    FITSHEADER h = *hdr;
    h.HeaderSize = 0;
    strcpy(h.FileName, name);
    h.BZERO = 0.0;
    h.BSCALE = 1.0;

    bool ok = true;
    bool end = false;
    bool simple = false;
    char card[FITS_CARD + 1];
    while (ok && !end) {
        /* A file that ends before its END card is refused. */
        if (fgets(card, sizeof card, f) == nullptr) {
            ok = simple ? FitsRefuse("the file ends before the header's END card")
                        : FitsRefuse("not a FITS file (no SIMPLE = T)");
            break;
        }
        /* A card too short to reach its value holds no number. */
        bool hasValue = strlen(card) >= 9;
        char *value = FitsReadFitsValue(card);
        long n = 0;
        if (FitsKey(card, "SIMPLE")) {
            simple = true;
            ok = value[0] == 'T' || FitsRefuse("not a FITS file (SIMPLE is not T)");
        } else if (FitsKey(card, "NAXIS1")) {
            ok = FitsScanAxis(card, value, hasValue, &h.NAXIS1);
        } else if (FitsKey(card, "NAXIS2")) {
            ok = FitsScanAxis(card, value, hasValue, &h.NAXIS2);
        } else if (FitsKey(card, "NAXIS3")) {
            ok = FitsScanAxis(card, value, hasValue, &h.NAXIS3);
        } else if (FitsKey(card, "NAXIS")) {
            if (!hasValue || !FitsScanInt(value, &n))
                ok = FitsRefuse("the value of NAXIS is not a whole number");
            else if (n == 0)
                ok = FitsRefuse("the primary header has no image (NAXIS = 0); the image may be in an extension");
            else if (n > 3)
                ok = FitsRefuse("NAXIS = %ld: images of more than three axes are not read", n);
            else if (n < 0)
                ok = FitsRefuse("NAXIS = %ld is not a number of axes", n);
            if (ok) {
                h.NAXIS = (int16_t)n;
                h.NAXIS1 = h.NAXIS2 = h.NAXIS3 = 1;
            }
        } else if (FitsKey(card, "BITPIX")) {
            if (!hasValue || !FitsScanInt(value, &n))
                ok = FitsRefuse("the value of BITPIX is not a whole number");
            else if (n == 64 || n == -64)
                ok = FitsRefuse("BITPIX %ld is not read (only 8, 16, 32 and -32)", n);
            else if (n != 8 && n != 16 && n != 32 && n != -32)
                ok = FitsRefuse("BITPIX %ld is not a FITS sample format", n);
            if (ok)
                h.BITPIX = (int16_t)n;
        } else if (FitsKey(card, "BZERO")) {
            ok = (hasValue && FitsScanReal(value, &h.BZERO)) || FitsRefuse("the value of BZERO is not a number");
        } else if (FitsKey(card, "BSCALE")) {
            ok = (hasValue && FitsScanReal(value, &h.BSCALE)) || FitsRefuse("the value of BSCALE is not a number");
        } else if (FitsKey(card, "END")) {
            end = true;
        }
        /* Keep the rounded size within 32 bits on an endless header. */
        if (ok && h.HeaderSize > UINT32_MAX - 2 * FITS_BLOCK)
            ok = FitsRefuse("the header does not end within 4 GiB");
        h.HeaderSize += FITS_CARD;
    }
    fclose(f);
    if (!ok)
        return 0;

    h.HeaderSize = (uint32_t)(ceil(h.HeaderSize / (double)FITS_BLOCK) * FITS_BLOCK);
    h.pImage = nullptr;
    *hdr = h;
    return 1;
}

const char *FitsRefusal(void)
{
    return fitsRefusal;
}

namespace {

/* Samples in one part of a job spread over the cores: the parts are cut
   by the image's size, so the work is the same whatever the number of
   threads, and one part is enough below this size (starting threads would
   cost more than they save). */
const uint64_t FITS_PART_SAMPLES = 1u << 20;

/* The number of parts FitsParallel cuts count samples into. */
unsigned FitsParts(uint64_t count)
{
    return (unsigned)((count + FITS_PART_SAMPLES - 1) / FITS_PART_SAMPLES);
}

/* Runs work(first, end) over [0, count) cut into parts of
   FITS_PART_SAMPLES, on the threads the process's budget allows. */
template <class F> void FitsParallel(uint64_t count, F work)
{
    PlatformParallelFor(FitsParts(count), [&](unsigned part, unsigned) {
        uint64_t first = (uint64_t)part * FITS_PART_SAMPLES;
        work(first, std::min(count, first + FITS_PART_SAMPLES));
    });
}

/* The large buffer last handed out, and the one last given back. Opening
   one file after another of about the same size then writes into memory
   the system has already supplied, instead of having it supply, and zero,
   the whole image again page by page: on a virtual machine that costs
   several times the reading itself. The spare is kept only from one
   FitsFreeImage to the next FitsAllocImage, which takes it or lets it go
   before asking for more. Small buffers are left to the allocator. */
struct FitsBlock {
    double *p = nullptr;
    uint64_t count = 0;
};
FitsBlock fitsLive, fitsSpare;

void FitsDropSpare()
{
    free(fitsSpare.p);
    fitsSpare = FitsBlock();
}

} // namespace

int16_t FitsAllocImage(FITSHEADER *hdr, double **buf)
{
    *buf = nullptr;
    hdr->pImage = nullptr;
    uint64_t count = FitsSampleCount(hdr);
    if (count == 0 || count > UINT32_MAX) {
        FitsDropSpare();
        return 0;
    }
    double *p = nullptr;
    /* The spare serves an image that fills at least half of it; it is
       zeroed as a fresh buffer would be, on every core. */
    if (fitsSpare.p && count <= fitsSpare.count && count >= fitsSpare.count / 2) {
        p = fitsSpare.p;
        fitsSpare = FitsBlock();
        FitsParallel(count, [p](uint64_t first, uint64_t end) {
            memset(p + first, 0, (size_t)(end - first) * sizeof(double));
        });
    } else {
        FitsDropSpare();
        /* Ask before allocating, so that an absurd header cannot drive the
           machine out of memory. */
        if (count * sizeof(double) > FitsAvailableMemory())
            return 0;
        p = (double *)calloc((size_t)count, sizeof(double));
        if (p == nullptr)
            return 0;
    }
    fitsLive = count >= FITS_PART_SAMPLES ? FitsBlock{p, count} : FitsBlock();
    *buf = p;
    hdr->pImage = p;
    return 1;
}

int16_t FitsFreeImage(FITSHEADER *hdr, double *buf)
{
    if (buf != nullptr && buf == fitsLive.p) {
        FitsDropSpare();
        fitsSpare = fitsLive;
        fitsLive = FitsBlock();
    } else {
        free(buf);
    }
    hdr->pImage = nullptr;
    return 1;
}

namespace {

/* Reads samples [first, end) of the open file fd into out (sample first
   at out[0]), in blocks widened while they are still in the cache. A sample
   the file does not hold in full is not made up: it is left as it was, the
   read fails, and *read (when asked for) says how many were read. */
bool FitsReadPart(int fd, const FITSHEADER *hdr, double *out, int bytes, uint64_t first, uint64_t end,
                  uint64_t *read = nullptr)
{
    /* One block's scratch for each thread that reads. */
    thread_local std::vector<unsigned char> chunk(FITS_CHUNK_SAMPLES * 4);
    for (uint64_t done = first; done < end;) {
        size_t want = (size_t)(end - done < FITS_CHUNK_SAMPLES ? end - done : FITS_CHUNK_SAMPLES);
        size_t got = FitsPread(fd, chunk.data(), want * (size_t)bytes, hdr->HeaderSize + done * (uint64_t)bytes);
        size_t samples = got / (size_t)bytes;
        FitsConvert(hdr->BITPIX, chunk.data(), out + (done - first), samples);
        done += samples;
        if (samples != want) {
            if (read)
                *read = done - first;
            return false;
        }
    }
    if (read)
        *read = end - first;
    return true;
}

/* Reads every sample from the open file fd into buf, spread over the
   cores, all from the one descriptor: a file replaced by name meanwhile
   cannot mix into the samples. False when the data ends early. */
bool FitsReadSamples(int fd, const FITSHEADER *hdr, double *buf)
{
    int bytes = FitsSampleBytes(hdr->BITPIX);
    /* A record whose BITPIX was never set: the samples are skipped. */
    if (bytes == 0)
        return true;
    uint64_t count = FitsSampleCount(hdr);
    std::vector<char> ok(FitsParts(count), 1);
    FitsParallel(count, [&](uint64_t first, uint64_t end) {
        ok[first / FITS_PART_SAMPLES] = FitsReadPart(fd, hdr, buf + first, bytes, first, end);
    });
    return std::all_of(ok.begin(), ok.end(), [](char c) { return c != 0; });
}

struct FitsRange {
    double lo = 1.0e38, hi = -1.0e38;
};

/* The range of samples [first, end), in memory order with eight running
   pairs the compiler keeps in vector registers; a not-a-number sample
   never compares, so it never becomes an extreme. */
FitsRange FitsScanPart(const double *buf, uint64_t first, uint64_t end)
{
    const int LANES = 8;
    double lo[LANES], hi[LANES];
    for (int j = 0; j < LANES; j++) {
        lo[j] = 1.0e38;
        hi[j] = -1.0e38;
    }
    uint64_t k = first;
    for (; k + LANES <= end; k += LANES)
        for (int j = 0; j < LANES; j++) {
            double a = buf[k + (uint64_t)j];
            hi[j] = a > hi[j] ? a : hi[j];
            lo[j] = a < lo[j] ? a : lo[j];
        }
    for (; k < end; k++) {
        double a = buf[k];
        hi[0] = a > hi[0] ? a : hi[0];
        lo[0] = a < lo[0] ? a : lo[0];
    }
    FitsRange r;
    for (int j = 0; j < LANES; j++) {
        r.hi = hi[j] > r.hi ? hi[j] : r.hi;
        r.lo = lo[j] < r.lo ? lo[j] : r.lo;
    }
    return r;
}

/* Whether samples [first, end) hold a negative zero, by its bits. */
bool FitsNegativeZeroIn(const double *buf, uint64_t first, uint64_t end)
{
    const uint64_t NEGATIVE_ZERO = 0x8000000000000000ull;
    uint64_t found = 0;
    for (uint64_t k = first; k < end; k++) {
        uint64_t bits;
        memcpy(&bits, buf + k, sizeof bits);
        found |= bits == NEGATIVE_ZERO;
    }
    return found != 0;
}

} // namespace

int16_t FitsReadImage(FITSHEADER *hdr, double *buf)
{
    if (hdr->pImage == nullptr)
        return 0;
    int fd = FitsOpenRegular(hdr->FileName);
    if (fd < 0)
        return 0;
    bool ok = FitsReadSamples(fd, hdr, buf);
    close(fd);
    return ok ? 1 : 0;
}

int FitsOpenSamples(const FITSHEADER *hdr)
{
    return FitsOpenRegular(hdr->FileName);
}

int16_t FitsReadStretch(int fd, const FITSHEADER *hdr, uint64_t first, uint64_t count, double *buf)
{
    /* What the file does not hold reads as the zero fill of a new buffer. */
    int bytes = FitsSampleBytes(hdr->BITPIX);
    uint64_t read = 0;
    bool ok = false;
    if (fd >= 0 && bytes != 0)
        ok = FitsReadPart(fd, hdr, buf, bytes, first, first + count, &read);
    if (read < count)
        memset(buf + read, 0, (size_t)(count - read) * sizeof(double));
    return ok ? 1 : 0;
}

int16_t FitsGetFitsLimits(FITSHEADER *hdr, double *buf)
{
    double lo = 1.0e38, hi = -1.0e38;
    if (hdr->pImage == nullptr) {
        hdr->Min = lo;
        hdr->Max = hi;
        return 1;
    }
    /* Each part is scanned on its own; the extremes of the parts are the
       extremes of the whole. */
    uint64_t count = FitsSampleCount(hdr);
    std::vector<FitsRange> parts(FitsParts(count));
    FitsParallel(count, [&](uint64_t first, uint64_t end) {
        parts[first / FITS_PART_SAMPLES] = FitsScanPart(buf, first, end);
    });
    for (const FitsRange &r : parts) {
        if (r.hi > hi) hi = r.hi;
        if (r.lo < lo) lo = r.lo;
    }
    /* Only an extreme of zero can have a sign to settle: a second look,
       for negative zeros, then, and the first zero's sign if one is
       there. */
    bool negativeZero = false;
    if (hi == 0.0 || lo == 0.0) {
        std::vector<char> found(parts.size(), 0);
        FitsParallel(count, [&](uint64_t first, uint64_t end) {
            found[first / FITS_PART_SAMPLES] = FitsNegativeZeroIn(buf, first, end);
        });
        negativeZero = std::any_of(found.begin(), found.end(), [](char c) { return c != 0; });
    }
    if (negativeZero) {
        double zero = FitsFirstZero(hdr, buf, count);
        if (hi == 0.0) hi = zero;
        if (lo == 0.0) lo = zero;
    }
    hdr->Min = lo;
    hdr->Max = hi;
    return 1;
}

int16_t FitsFits2Mips(FITSHEADER *hdr, const char *name)
{
    /* The header copy and the samples come from this one opened file. */
    int in = FitsOpenRegular(hdr->FileName);
    if (in < 0)
        return 0;

    char headerName[PATH_MAX];
    char pixName[PATH_MAX];
    const char *dir = getenv("IMDIR");
    /* An empty setting counts as none: it must not aim at the root. */
    if (dir == nullptr || dir[0] == '\0') {
        close(in);
        return 0;
    }
    size_t dirLen = strlen(dir);
    if (dir[dirLen - 1] == '/' || dir[dirLen - 1] == '\\')
        dirLen--;
    /* A name cut to fit would be another file: refuse it instead. */
    int hn = snprintf(headerName, sizeof headerName, "%s.mh", name);
    int pn = snprintf(pixName, sizeof pixName, "%.*s/%s.pix", (int)dirLen, dir, name);
    if (hn < 0 || (size_t)hn >= sizeof headerName || pn < 0 || (size_t)pn >= sizeof pixName) {
        close(in);
        return 0;
    }

    FILE *mh = fopen(headerName, "w");
    if (mh == nullptr) {
        close(in);
        return 0;
    }
    FILE *pix = fopen(pixName, "wb");
    if (pix == nullptr) {
        close(in);
        fclose(mh);
        return 0;
    }

    bool copied = FitsCopyBytes(in, mh, hdr->HeaderSize);
    copied = (fclose(mh) == 0) && copied;
    if (!copied) {
        close(in);
        fclose(pix);
        return 0;
    }

    double *buf;
    if (!FitsAllocImage(hdr, &buf)) {
        close(in);
        fclose(pix);
        return 0;
    }
    bool read = FitsReadSamples(in, hdr, buf);
    close(in);
    if (!read) {
        FitsFreeImage(hdr, buf);
        fclose(pix);
        return 0;
    }
    size_t count = (size_t)FitsSampleCount(hdr);
    bool written = fwrite(buf, sizeof(double), count, pix) == count;
    FitsFreeImage(hdr, buf);
    written = (fclose(pix) == 0) && written;
    return written ? 1 : 0;
}

namespace {

/* The colour indices of n samples of a row, as FitsColourIndex gives
   them. */
void FitsIndexRow(const double *in, size_t n, double zero, double slope, LONG *out)
{
    for (size_t i = 0; i < n; i++)
        out[i] = FitsColourIndex(in[i], zero, slope);
}

LONG FitsClampLong(int64_t v)
{
    return v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : (LONG)v;
}

} // namespace

int16_t FitsDrawPixel(HPS hps, const POINTL *centre, LONG size, LONG colour)
{
    LONG old = GpiQueryColor(hps);
    GpiSetColor(hps, colour);
    int64_t x = (int64_t)centre->x - size / 2, y = (int64_t)centre->y - size / 2;
    POINTL from = {FitsClampLong(x), FitsClampLong(y)};
    POINTL to = {FitsClampLong(x + size), FitsClampLong(y + size)};
    GpiMove(hps, &from);
    GpiBox(hps, DRO_FILL, &to, 0, 0);
    GpiSetColor(hps, old);
    return 1;
}

int16_t FitsDrawImage(HPS hps, FITSHEADER *hdr, double *buf, double zero, double slope, const POINTL *centre)
{
    const int64_t x0 = (int64_t)centre->x - hdr->NAXIS1 / 2;
    const int64_t y0 = (int64_t)centre->y - hdr->NAXIS2 / 2;
    if (hdr->NAXIS1 == 0 || hdr->NAXIS2 == 0)
        return 1;
    /* Every pixel is a box of side 1 in its own pel, so the order of the
       boxes does not change the picture: draw row by row, in the memory
       order of the buffer, and only the rows and columns that fall inside
       the picture. The presentation space ends as a pixel-by-pixel drawing
       leaves it: its colour unchanged, its position past the last pixel. */
    SIZEL ps = {0, 0};
    GpiQueryPS(hps, &ps);
    const int64_t i0 = std::max<int64_t>(0, -x0), i1 = std::min<int64_t>(hdr->NAXIS1, ps.cx - x0);
    const int64_t j0 = std::max<int64_t>(0, -y0), j1 = std::min<int64_t>(hdr->NAXIS2, ps.cy - y0);
    if (i0 < i1 && j0 < j1) {
        std::vector<LONG> row((size_t)(i1 - i0));
        /* Every pixel of the rows and columns drawn lies inside plane 0, so
           a fetch fails only for want of a buffer or of a plane. */
        const bool fetches = hdr->pImage != nullptr && hdr->NAXIS3 > 0;
        for (int64_t j = j0; j < j1; j++) {
            if (fetches)
                FitsIndexRow(buf + (size_t)j * hdr->NAXIS1 + i0, (size_t)(i1 - i0), zero, slope, row.data());
            else
                std::fill(row.begin(), row.end(), 0);
            POINTL at = {(LONG)(x0 + i0), (LONG)(y0 + j)};
            GpiDrawIndices(hps, &at, (LONG)(i1 - i0), 1, row.data());
        }
    }
    POINTL end = {FitsClampLong(x0 + hdr->NAXIS1), FitsClampLong(y0 + hdr->NAXIS2)};
    GpiMove(hps, &end);
    return 1;
}
