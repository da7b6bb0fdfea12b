/*
 * The greys of stored samples under automatic levels, added to a
 * preview's sums down each source column without a row of doubles in
 * between. Keeps nothing between calls.
 */
#ifndef SKORVANE_TOOL_LEVELS_ADD_H
#define SKORVANE_TOOL_LEVELS_ADD_H

#include <cstdint>

#include "fits/fits.h"
#include "tools/tool_levels.h"

/* Adds to column[x], for x below n, the grey under lv of stored sample x
   of raw (the format bitpix, as the file stores it): the grey
   ToolLevelsGreys gives the sample FitsWidenSamples makes of it. Any
   thread may call it. */
void ToolLevelsAddDown(const ToolLevels *lv, int16_t bitpix, const unsigned char *raw, uint32_t n, uint32_t *column);

#endif
