/*
 * The k-th smallest of a set of numbers, found by their bits rather than by
 * comparing them: the median and the median deviation of the automatic
 * levels' sample. Keeps nothing between calls.
 */
#ifndef SKORVANE_TOOL_SELECT_H
#define SKORVANE_TOOL_SELECT_H

#include <cstddef>

/* The value that would stand at place k (from 0, below n) were the n
   values v sorted: std::nth_element's answer. No value may be a NaN; a
   zero is answered +0.0, whatever its sign. */
double ToolSelect(const double *v, size_t n, size_t k);

#endif
