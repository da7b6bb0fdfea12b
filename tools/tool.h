/*
 * skorvane-tool: the viewer's FITS module and drawing, run without a window.
 * Each verb lives in a module of its own; they share the viewer's loading
 * sequence and its error texts.
 */
#ifndef SKORVANE_TOOL_H
#define SKORVANE_TOOL_H

#include "fits/fits.h"
#include "platform/pmtypes.h"

/* Exit codes of every verb. */
enum {
    TOOL_OK = 0,
    TOOL_FAILED = 1,     /* refused header, no memory, export failed */
    TOOL_USAGE = 2,      /* the command line does not parse */
    TOOL_INCOMPLETE = 3  /* the data could not be read in full */
};

/* Result of loading a file the viewer's way. */
enum ToolLoad { TOOL_LOAD_OK, TOOL_LOAD_REFUSED, TOOL_LOAD_NOMEMORY, TOOL_LOAD_INCOMPLETE };

/* Reads header, buffer, samples and range of file into *hdr and *image
   (outputs), printing the viewer's error text to stderr on failure. */
ToolLoad ToolLoadFile(const char *file, FITSHEADER *hdr, double **image);

/* Prints the viewer's message id, then after, as one line on stderr. */
void ToolMessage(ULONG id, const char *after);

/* Writes the usage text to stream; returns code. */
int ToolUsage(bool toStdout, int code);

/* The number of cores to spread work over. */
unsigned ToolCores();

/* Writes a greyscale PNG of width x height, rows top first, compressed by
   up to workers threads; the file at path is replaced whole or not at all. */
bool ToolWritePng(const char *path, uint32_t width, uint32_t height, const unsigned char *grey, unsigned workers);

int ToolInfo(int argc, char **argv);
int ToolMips(int argc, char **argv);
int ToolRender(int argc, char **argv);

#endif
