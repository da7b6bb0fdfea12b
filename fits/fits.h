/*
 * The FITS image module: the header record, the header reader, the image
 * buffer with its bounds-checked pixel access and value range, the
 * stretch reader for previews, the drawing of a loaded image, and the
 * export of a loaded file as a MIPS image pair. Its rooms: fits_header.cpp,
 * fits_read.cpp, fits_buffer.cpp, fits_range.cpp, fits_stretch.cpp,
 * fits_draw.cpp, fits_mips.cpp, fits_gzip.cpp (what they share:
 * fits_internal.h).
 *
 * Every operation that opens a file reads a gzip-compressed one (known by
 * its first bytes, whatever its name) through its inflated stream: the
 * same facts and samples as the FITS file it holds.
 *
 * What the module keeps between calls: one large buffer given back by
 * FitsFreeImage, until the next FitsAllocImage takes it or frees it (see
 * there); for each thread, the reason of its last refused header and of
 * its last damaged read (FitsReadFailure); and for each thread that has
 * read samples, a 128 KiB block of raw bytes the reading reuses, freed
 * when the thread ends (fits_internal.h). An open FITSFILE holds its
 * descriptor and, for a compressed file, its inflating reader until
 * FitsCloseSamples. Everything
 * else lives in the caller's record and buffer. Reading and the range scan
 * spread their work over the cores (within the process's thread budget);
 * the allocation functions are for one thread.
 */
#ifndef SKORVANE_FITS_H
#define SKORVANE_FITS_H

#include <climits>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "platform/pmgpi.h"

/* What the viewer knows of one FITS file. */
struct FITSHEADER {
    int16_t NAXIS;           /* number of axes, 1 to 3 */
    uint16_t NAXIS1;         /* pixels per row */
    uint16_t NAXIS2;         /* rows per plane */
    uint16_t NAXIS3;         /* planes */
    int16_t BITPIX;          /* sample format: 8, 16, 32 or -32 */
    double BZERO;            /* stored only, never applied */
    double BSCALE;           /* stored only, never applied */
    double Min;              /* smallest sample, from FitsGetFitsLimits */
    double Max;              /* largest sample, from FitsGetFitsLimits */
    char FileName[PATH_MAX]; /* the file every later operation reopens */
    uint32_t HeaderSize;     /* offset of the data: whole 2880-byte blocks */
    double *pImage;          /* the buffer attached to this header, or null */
};
typedef FITSHEADER *PFITSHEADER;

/* The number of samples the record describes, in 64 bits so it cannot wrap. */
inline uint64_t FitsSampleCount(const FITSHEADER *hdr)
{
    return (uint64_t)hdr->NAXIS1 * hdr->NAXIS2 * hdr->NAXIS3;
}

/* Fills *hdr (output) from the header of file name; 1 when accepted, 0 when
   refused, in which case *hdr is left exactly as it was. */
int16_t FitsReadHeader(const char *name, FITSHEADER *hdr);

/* Why the last FitsReadHeader on this thread refused its file, as a short
   text for a user ("BITPIX -64 is not read ..."); empty after an
   acceptance. Kept per thread until its next header read. */
const char *FitsRefusal(void);

/* Returns the value text of card (in/out: cut at its comment). */
char *FitsReadFitsValue(char *card);

/* Attaches a zero-filled buffer for every sample to hdr and to *buf
   (output); 0, with both null, when the sizes or the memory forbid it. */
int16_t FitsAllocImage(FITSHEADER *hdr, double **buf);

/* Releases buf and detaches it from hdr; always 1. The module keeps one
   buffer: a buffer of a million samples or more that the last
   FitsAllocImage handed out is not freed but kept until the next
   FitsAllocImage, which reuses it for an image that fills at least half of
   it (zeroed, as a new one would be) and otherwise frees it before asking
   for more, so that the peak never holds both. For one thread: the
   allocation functions share this one spare buffer. */
int16_t FitsFreeImage(FITSHEADER *hdr, double *buf);

/* Reads every sample of the file into buf (output), opening it once and
   reading every stretch from that one descriptor, on every core (a
   gzip-compressed file inflated in order on the caller's thread); 0 when
   the file cannot be read, no buffer is attached, the data ends early, or
   the file is damaged (FitsReadFailure says why). */
int16_t FitsReadImage(FITSHEADER *hdr, double *buf);

/* Why the last FitsReadImage on this thread found its file damaged (a gzip
   stream that does not inflate, or whose CRC or length does not match, or
   a read that failed: the system's reason),
   as a short text for a user; empty when it was not (a file whose data
   merely ends early included). Kept per thread until its next read. */
const char *FitsReadFailure(void);

/* A file opened for the stretch reader: its descriptor, and for a
   gzip-compressed file the reader that inflates it. */
typedef struct FitsFile FITSFILE;

/* For a reader that wants the samples a stretch at a time, without a
   buffer for the whole image (a preview): opens the file of hdr once, so
   that every stretch comes from that one opened file. The file to give to
   FitsReadStretch and to FitsCloseSamples at the end, or null. */
FITSFILE *FitsOpenSamples(const FITSHEADER *hdr);
void FitsCloseSamples(FITSFILE *file);

/* Reads samples [first, first + count) of file, which hdr describes, into
   buf (output), as FitsReadImage would have put them in the image buffer
   (a sample the file does not hold reads 0.0); 1 when the file held them
   all. Any thread may call it, each with a buffer of its own. A
   gzip-compressed file inflates forward as the stretches ask, keeping the
   last 8 MiB inflated for stretches a little behind; a stretch further
   back inflates it again from the start, so its readers go in order. */
int16_t FitsReadStretch(FITSFILE *file, const FITSHEADER *hdr, uint64_t first, uint64_t count, double *buf);

/* As FitsReadStretch, but the samples stay as the file stores them
   (big-endian, FitsSampleBytes each) in raw (output, count samples): a
   sample the file does not hold reads as zero bytes, which is 0 in every
   whole-number format, and 0.0 in floating point; *got (output): how many
   samples were read. For a reader that maps the stored samples itself (a
   table from a 16-bit sample to its grey) or widens them itself
   (FitsWidenSamples). */
int16_t FitsReadStretchRaw(FITSFILE *file, const FITSHEADER *hdr, uint64_t first, uint64_t count, unsigned char *raw,
                           uint64_t *got);

/* The stored bytes of samples [first, first + count) of file (as
   FitsReadStretchRaw would read them) in place, in a read-only map of the
   file made when it was opened, valid until FitsCloseSamples; null when
   there is no map (a compressed file, a map refused) or the file did not
   hold them all when it was opened. A file cut short since then turns the
   touching of a page past its end into SIGBUS, and reads zeros past the
   new end within its last page: touch them only inside FitsGuarded, then
   ask FitsMappedHeld, and read them again through FitsReadStretchRaw when
   either says no. */
const unsigned char *FitsMappedSamples(const FITSFILE *file, const FITSHEADER *hdr, uint64_t first, uint64_t count);

/* Whether file still holds samples [first, first + count) in its map
   (their bytes read from the map were the file's). */
bool FitsMappedHeld(const FITSFILE *file, const FITSHEADER *hdr, uint64_t first, uint64_t count);

/* Runs work(context) on the calling thread: true when it ran to its end,
   false when it touched a mapped page the file no longer holds (SIGBUS),
   where it was left at once. The work therefore makes, takes and locks
   nothing it would have to give back (no allocation, no lock, no object
   with a destructor) while it touches the map. */
bool FitsGuardedCall(void (*work)(void *), void *context);
template <class F> bool FitsGuarded(F &&work)
{
    using W = std::remove_reference_t<F>;
    return FitsGuardedCall([](void *c) { (*static_cast<W *>(c))(); }, (void *)&work);
}

/* Bytes per sample of an accepted BITPIX, 0 for any other code. */
int FitsSampleBytes(int16_t bitpix);

/* n samples as a file stores them in the format bitpix (raw) widened to
   doubles (out), as FitsReadImage widens them. */
void FitsWidenSamples(int16_t bitpix, const unsigned char *raw, double *out, size_t n);

/* How many of the samples hdr describes file holds: the samples from
   there on read 0.0 without a byte read, so a reader that knows this
   number never works by what the header claims. For a gzip stream, a
   bound: deflate codes at most 1032 bytes in one byte. */
uint64_t FitsSamplesHeld(const FITSFILE *file, const FITSHEADER *hdr);

/* Whether file is gzip-compressed (read it in order, on one thread). */
bool FitsSamplesCompressed(const FITSFILE *file);

/* Why a stretch of file could not be read in full: the damage of its gzip
   stream, or the system's reason of a read that failed, as a short text
   for a user; empty when the data merely ends early, or nothing failed. */
const char *FitsSamplesDamage(const FITSFILE *file);

/* Writes sample (x, y, z) of buf to *value (output); 0, value untouched,
   outside the image or with no buffer attached. Inline: every drawn and
   scanned pixel goes through it. */
inline int16_t FitsGetPixel(const FITSHEADER *hdr, const double *buf, uint16_t x, uint16_t y,
                            uint16_t z, double *value)
{
    if (hdr->pImage == nullptr || x >= hdr->NAXIS1 || y >= hdr->NAXIS2 || z >= hdr->NAXIS3)
        return 0;
    *value = buf[((size_t)z * hdr->NAXIS2 + y) * hdr->NAXIS1 + x];
    return 1;
}

/* Stores the smallest and largest sample of buf in hdr->Min and hdr->Max. */
int16_t FitsGetFitsLimits(FITSHEADER *hdr, double *buf);

/* The palette index of sample v under the linear map (v - zero) x slope:
   truncated to 64 bits, the low 32 used; 0 for a product that is not a
   number, infinite, or 2^63 and beyond. */
inline LONG FitsColourIndex(double v, double zero, double slope)
{
    double p = (v - zero) * slope;
    if (!(p > -9223372036854775808.0 && p < 9223372036854775808.0))
        return 0;
    return (LONG)(uint32_t)(uint64_t)(int64_t)p;
}

/* The colour map a loaded image opens with (zero and slope, outputs):
   zero at its smallest sample, and a slope that spreads its range over the
   64 indices of the grey ramp. */
inline void FitsOpeningMap(const FITSHEADER *hdr, double *zero, double *slope)
{
    *zero = hdr->Min;
    *slope = 64.0 / (hdr->Max - hdr->Min);
}

/* Draws a filled square of side size centred on *centre in palette index
   colour; the current colour is left as it was. Returns 1. */
int16_t FitsDrawPixel(HPS hps, const POINTL *centre, LONG size, LONG colour);

/* Draws plane 0 of buf, one pel per pixel, centred on *centre, each pixel
   in its colour index; a pixel that cannot be fetched is drawn in index 0.
   Returns 1. */
int16_t FitsDrawImage(HPS hps, FITSHEADER *hdr, double *buf, double zero, double slope, const POINTL *centre);

/* Writes name.mh (the header blocks) here and $IMDIR/name.pix (the samples
   as native doubles), both from one opening of the file; 1 when every step
   and every write succeeded. A failure after the files were opened leaves
   on disk what was written before it. */
int16_t FitsFits2Mips(FITSHEADER *hdr, const char *name);

#endif
