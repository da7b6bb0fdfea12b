/*
 * Header reading: the cards of a primary header, one keyword step for
 * each card the record holds, into a FITSHEADER; and the reason of the
 * last refusal, kept per thread.
 */
#include "fits/fits_internal.h"

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unistd.h>

namespace {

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

/* The inflated bytes of a gzip-compressed file, read by a stream. */
struct FitsCardSource {
    FitsFile file;
    uint64_t at = 0;
};

ssize_t FitsCardRead(void *cookie, char *buf, size_t n)
{
    FitsCardSource *s = (FitsCardSource *)cookie;
    size_t got = FitsReadAt(&s->file, buf, n, s->at);
    s->at += got;
    return (ssize_t)got;
}

int FitsCardClose(void *cookie)
{
    FitsCardSource *s = (FitsCardSource *)cookie;
    FitsCloseFile(&s->file);
    delete s;
    return 0;
}

/* The same opening as FitsOpenFile, as a stream for reading cards: the
   file's own bytes, or those its gzip stream inflates to. *gz (output) is
   the compressed file, owned by the stream, or null. */
FILE *FitsOpenStream(const char *name, const FitsFile **gz)
{
    *gz = nullptr;
    FitsCardSource *s = new (std::nothrow) FitsCardSource;
    if (s == nullptr) {
        errno = ENOMEM;
        return nullptr;
    }
    if (!FitsOpenFile(name, FITS_GZ_FORWARD, &s->file)) {
        delete s;
        return nullptr;
    }
    FILE *f = nullptr;
    if (s->file.gz == nullptr) {
        f = fdopen(s->file.fd, "rb");
        if (f == nullptr)
            FitsCloseFile(&s->file);
        delete s;
        return f;
    }
    cookie_io_functions_t io = {FitsCardRead, nullptr, nullptr, FitsCardClose};
    f = fopencookie(s, "rb", io);
    if (f == nullptr) {
        FitsCardClose(s);
        errno = ENOMEM;
        return nullptr;
    }
    *gz = &s->file;
    return f;
}

/* The longest header read from a gzip stream: a small file could inflate
   to gigabytes of cards without an END; no FITS writer comes near. */
const uint32_t FITS_GZ_HEADER_MAX = 64u << 20;

/* A header being read: the record it fills and what the cards so far
   have said. */
struct FitsHeaderRead {
    FITSHEADER h;
    bool simple = false; /* a SIMPLE card was seen */
    bool end = false;    /* the END card was seen */
};

/* A keyword step takes the value of its card into r->h (output); false,
   with the reason kept, when it refuses the file. */
typedef bool FitsStep(FitsHeaderRead *r, const char *card, const char *value, bool hasValue);

bool FitsStepSimple(FitsHeaderRead *r, const char *, const char *value, bool)
{
    r->simple = true;
    return value[0] == 'T' || FitsRefuse("not a FITS file (SIMPLE is not T)");
}

bool FitsStepNaxis1(FitsHeaderRead *r, const char *card, const char *value, bool hasValue)
{
    return FitsScanAxis(card, value, hasValue, &r->h.NAXIS1);
}

bool FitsStepNaxis2(FitsHeaderRead *r, const char *card, const char *value, bool hasValue)
{
    return FitsScanAxis(card, value, hasValue, &r->h.NAXIS2);
}

bool FitsStepNaxis3(FitsHeaderRead *r, const char *card, const char *value, bool hasValue)
{
    return FitsScanAxis(card, value, hasValue, &r->h.NAXIS3);
}

/* The number of axes; an accepted one sets every axis length to 1 until
   its own card says more. */
bool FitsStepNaxis(FitsHeaderRead *r, const char *, const char *value, bool hasValue)
{
    long n = 0;
    if (!hasValue || !FitsScanInt(value, &n))
        return FitsRefuse("the value of NAXIS is not a whole number");
    if (n == 0)
        return FitsRefuse("the primary header has no image (NAXIS = 0); the image may be in an extension");
    if (n > 3)
        return FitsRefuse("NAXIS = %ld: images of more than three axes are not read", n);
    if (n < 0)
        return FitsRefuse("NAXIS = %ld is not a number of axes", n);
    r->h.NAXIS = (int16_t)n;
    r->h.NAXIS1 = r->h.NAXIS2 = r->h.NAXIS3 = 1;
    return true;
}

bool FitsStepBitpix(FitsHeaderRead *r, const char *, const char *value, bool hasValue)
{
    long n = 0;
    if (!hasValue || !FitsScanInt(value, &n))
        return FitsRefuse("the value of BITPIX is not a whole number");
    if (n == 64 || n == -64)
        return FitsRefuse("BITPIX %ld is not read (only 8, 16, 32 and -32)", n);
    if (n != 8 && n != 16 && n != 32 && n != -32)
        return FitsRefuse("BITPIX %ld is not a FITS sample format", n);
    r->h.BITPIX = (int16_t)n;
    return true;
}

bool FitsStepBzero(FitsHeaderRead *r, const char *, const char *value, bool hasValue)
{
    return (hasValue && FitsScanReal(value, &r->h.BZERO)) || FitsRefuse("the value of BZERO is not a number");
}

bool FitsStepBscale(FitsHeaderRead *r, const char *, const char *value, bool hasValue)
{
    return (hasValue && FitsScanReal(value, &r->h.BSCALE)) || FitsRefuse("the value of BSCALE is not a number");
}

bool FitsStepEnd(FitsHeaderRead *r, const char *, const char *, bool)
{
    r->end = true;
    return true;
}

/* The keyword steps in the order each card is tried against them: the
   first key that begins the card reads it, and a card no key begins is
   passed over. NAXIS1 to NAXIS3 come before NAXIS, which begins them
   too. */
const struct {
    const char *key;
    FitsStep *step;
} FITS_STEPS[] = {
    {"SIMPLE", FitsStepSimple}, {"NAXIS1", FitsStepNaxis1}, {"NAXIS2", FitsStepNaxis2},
    {"NAXIS3", FitsStepNaxis3}, {"NAXIS", FitsStepNaxis},   {"BITPIX", FitsStepBitpix},
    {"BZERO", FitsStepBzero},   {"BSCALE", FitsStepBscale}, {"END", FitsStepEnd},
};

/* Reads one card (in/out: cut at its comment) into r; false on a
   refusal. */
bool FitsReadCard(FitsHeaderRead *r, char *card)
{
    /* A card too short to reach its value holds no number. */
    bool hasValue = strlen(card) >= 9;
    const char *value = FitsReadFitsValue(card);
    for (const auto &s : FITS_STEPS)
        if (FitsKey(card, s.key))
            return s.step(r, card, value, hasValue);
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
    const FitsFile *gz;
    FILE *f = FitsOpenStream(name, &gz);
    if (f == nullptr) {
        FitsRefuse("%s", errno == EINVAL ? "not a regular file" : strerror(errno));
        return 0;
    }

    /* Work on a copy: a refused header leaves the caller's record, and so
       the agreement between its axes and its buffer, untouched. */
    FitsHeaderRead r;
    r.h = *hdr;
    r.h.HeaderSize = 0;
    strcpy(r.h.FileName, name);
    r.h.BZERO = 0.0;
    r.h.BSCALE = 1.0;

    bool ok = true;
    char card[FITS_CARD + 1];
    while (ok && !r.end) {
        /* A file that ends before its END card is refused. */
        if (fgets(card, sizeof card, f) == nullptr) {
            const char *damage = gz ? FitsFileDamage(gz) : "";
            ok = damage[0] ? FitsRefuse("%s", damage)
                 : r.simple ? FitsRefuse("the file ends before the header's END card")
                            : FitsRefuse("not a FITS file (no SIMPLE = T)");
            break;
        }
        ok = FitsReadCard(&r, card);
        /* Keep the rounded size within 32 bits on an endless header. */
        if (ok && r.h.HeaderSize > UINT32_MAX - 2 * FITS_BLOCK)
            ok = FitsRefuse("the header does not end within 4 GiB");
        if (ok && gz && r.h.HeaderSize >= FITS_GZ_HEADER_MAX)
            ok = r.simple ? FitsRefuse("the header does not end within the first %u MiB of the gzip stream",
                                       FITS_GZ_HEADER_MAX >> 20)
                          : FitsRefuse("not a FITS file (no SIMPLE = T)");
        r.h.HeaderSize += FITS_CARD;
    }
    fclose(f);
    if (!ok)
        return 0;

    r.h.HeaderSize = (uint32_t)(ceil(r.h.HeaderSize / (double)FITS_BLOCK) * FITS_BLOCK);
    r.h.pImage = nullptr;
    *hdr = r.h;
    return 1;
}

const char *FitsRefusal(void)
{
    return fitsRefusal;
}
