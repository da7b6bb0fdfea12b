/*
 * What the FITS module's own files share and no caller sees: the block and
 * card sizes, the opening of a file for reading, the reading of samples
 * from one descriptor, and the one way a job over the samples is spread
 * over the cores.
 *
 * Kept between calls: FitsReadPart's scratch, one block of raw bytes
 * (FITS_CHUNK_SAMPLES x 4 bytes, 128 KiB) for each thread that has read
 * samples, made on the thread's first read and freed when the thread ends;
 * only its own thread touches it.
 */
#ifndef SKORVANE_FITS_INTERNAL_H
#define SKORVANE_FITS_INTERNAL_H

#include "fits/fits.h"
#include "platform/parallel.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

/* A header is read, and copied, in whole blocks of this many bytes. */
const uint32_t FITS_BLOCK = 2880;
/* The bytes of one header card. */
const int FITS_CARD = 80;
/* Samples converted per block read: small enough to stay in the cache. */
const size_t FITS_CHUNK_SAMPLES = 32768;

/* Opens name for reading when it is a regular file, and only then: the
   open does not wait for a writer on a named pipe, and a device or a pipe,
   which could feed cards without end or none at all, is refused before a
   byte is read. A descriptor, or -1 with errno set. */
int FitsOpenRegular(const char *name);

/* Reads n bytes at offset into p (output), however many calls it takes;
   the number read, short only at the end of the file or on an error. */
size_t FitsPread(int fd, void *p, size_t n, uint64_t offset);

/* gzip-compressed files (fits_gzip.cpp): the reader that inflates one. */
struct FitsInflate;

/* Whether the file open on fd starts as a gzip stream of deflate data. */
bool FitsIsGzip(int fd);

/* A reader of the gzip stream in the file open on fd (which stays the
   caller's), keeping the last window bytes inflated for readers a little
   behind; null when the memory is lacking. */
FitsInflate *FitsInflateOpen(int fd, size_t window);
void FitsInflateClose(FitsInflate *gz);

/* Reads n inflated bytes from offset into p (output), inflating only as
   far as they go; short where the stream ends (early or not) or is
   damaged. Any thread may call it: the callers take turns. */
size_t FitsInflateAt(FitsInflate *gz, void *p, size_t n, uint64_t offset);

/* After a read that reached end: false when the stream is damaged, which
   inflating on for at most slack bytes, to the end of the stream, may
   show (its last CRC and length checked); a stream that goes on past
   that is left unchecked. */
bool FitsInflateEndsClean(FitsInflate *gz, uint64_t end, uint64_t slack);

/* Why the stream is damaged, as a short text; empty when it is not. */
const char *FitsInflateDamage(FitsInflate *gz);

/* Inflates the gzip file open on fd into out (output, room for need
   bytes) in one call, when it is one sound member of exactly need bytes,
   or of least (a writer that leaves the last block unpadded); false, with
   out's bytes undefined, for any other file (read it through zlib). */
bool FitsInflateWhole(int fd, uint64_t need, uint64_t least, unsigned char *out);

/* The largest stream inflated at once, beside the image buffer. */
const uint64_t FITS_GZ_WHOLE_MAX = 1ull << 30;

/* Inflated bytes a stretch reader keeps behind the newest: threads of one
   job a few parts apart, or a row read again, are served from them. */
const size_t FITS_GZ_WINDOW = 8u << 20;
/* ... and a reader that goes forward only, a block at a time. */
const size_t FITS_GZ_FORWARD = 1u << 18;

/* One opened FITS file: its descriptor and, for a gzip-compressed one, the
   reader its FITS bytes come through. */
struct FitsFile {
    int fd = -1;
    FitsInflate *gz = nullptr;
    mutable int readError = 0; /* errno of a read that failed, set by any thread */
    const unsigned char *map = nullptr; /* the file's first mapLength bytes, or null */
    uint64_t mapLength = 0;
};

/* Maps the first bytes of the uncompressed file, up to end and what it
   holds now, read-only (fits_map.cpp); no map when it cannot be made
   (the reader reads instead). FitsUnmapFile undoes it. */
void FitsMapFile(FitsFile *file, uint64_t end);
void FitsUnmapFile(FitsFile *file);

/* Opens name as FitsOpenRegular does; a file that starts as a gzip stream
   is read through a reader keeping window bytes (FITS_GZ_WINDOW or
   FITS_GZ_FORWARD). False, with errno set, when it cannot be opened. */
bool FitsOpenFile(const char *name, size_t window, FitsFile *file);
void FitsCloseFile(FitsFile *file);

/* Reads n of the file's FITS bytes at offset into p (output): as
   FitsPread, or inflated. */
size_t FitsReadAt(const FitsFile *file, void *p, size_t n, uint64_t offset);

/* Why the file's bytes stopped short: empty when they merely ended, the
   damage of a gzip stream or the error of a failed read otherwise. */
const char *FitsFileDamage(const FitsFile *file);

/* Reads samples [first, end) of the open file fd into out (output; sample
   first at out[0]), in blocks widened while they are still in the cache. A
   sample the file does not hold in full is not made up: it is left as it
   was, the read fails, and *read (when asked for) says how many were read.
   Any thread may call it; each uses its own scratch (see above). */
bool FitsReadPart(const FitsFile *file, const FITSHEADER *hdr, double *out, int bytes, uint64_t first,
                  uint64_t end, uint64_t *read = nullptr);

/* Reads every sample from the open file into buf (output), spread over
   the cores (a compressed one in order, on the caller's thread), all from
   the one descriptor: a file replaced by name meanwhile cannot mix into
   the samples. False when the data ends early or the file is damaged
   (FitsFileDamage says so). */
bool FitsReadSamples(const FitsFile *file, const FITSHEADER *hdr, double *buf);

/* Samples in one part of a job spread over the cores: the parts are cut
   by the image's size, so the work is the same whatever the number of
   threads, and one part is enough below this size (starting threads would
   cost more than they save). */
const uint64_t FITS_PART_SAMPLES = 1u << 20;

/* The number of parts FitsParallel cuts count samples into. */
inline unsigned FitsParts(uint64_t count)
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

#endif
