/*
 * Automatic levels for skorvane-tool's pictures: black and white points
 * worked out from robust statistics of a regular sample of plane 0, so that
 * a camera frame shows its sky, its noise and its stars where the min-to-max
 * ramp shows a black square. Keeps nothing between calls.
 */
#ifndef SKORVANE_TOOL_LEVELS_H
#define SKORVANE_TOOL_LEVELS_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fits/fits.h"

/* The greys of a picture under automatic levels: black and below grey 0,
   white and above grey 255, linear between. */
struct ToolLevels {
    double black = 0.0;
    double white = 1.0;
    bool flat = false; /* no finite sample, or all of one value: grey 128 */
};

/* The regular sample of plane 0 of a w x h image: the rows first,
   first + step, ... below h, and in each of them the same columns. It
   depends on the image's size alone. */
struct ToolLevelsGrid {
    uint32_t first = 0, step = 1;
};
ToolLevelsGrid ToolLevelsSampleGrid(uint32_t w, uint32_t h);

/* The levels from the values of a sample (in, reordered): NaN and
   infinities are left out. */
ToolLevels ToolLevelsFromSample(std::vector<double> *values);

/* The same levels (output) found by counting, for a sample whose finite
   values are whole numbers of 32 bits at most 2^20 apart, or none; false,
   levels untouched, for any other sample (they are found by partial
   sorting). */
bool ToolLevelsByCounting(const std::vector<double> &values, ToolLevels *levels);

/* The levels from n samples as a file stores them in the format bitpix
   (raw): the same as from the samples widened (FitsWidenSamples); 8- and
   16-bit ones are counted as they are. */
ToolLevels ToolLevelsOfStored(int16_t bitpix, const unsigned char *raw, size_t n);

/* The levels of plane 0 of the loaded image buf, which hdr describes. */
ToolLevels ToolLevelsOfImage(const FITSHEADER *hdr, const double *buf);

/* The levels of plane 0 of the file in (FitsOpenSamples), its
   sampled rows read a stretch at a time on the process's threads; false
   when the file did not hold them all (the missing samples count as 0, as
   in the viewer's buffer). */
bool ToolLevelsOfFile(FITSFILE *in, const FITSHEADER *hdr, ToolLevels *levels);

/* The greys (output) of n samples under the levels; a sample that is not
   a number is grey 0, an infinite one the grey of its side. */
void ToolLevelsGreys(const ToolLevels *levels, const double *in, size_t n, unsigned char *out);

/* render --levels auto: the greys (output, w x h, top row first) of plane
   0 of the loaded image buf under its own levels, on the process's
   threads. */
void ToolLevelsPicture(const FITSHEADER *hdr, const double *buf, unsigned char *grey);

#endif
