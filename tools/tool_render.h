/*
 * skorvane-tool render's shared parts: the grey palette the options leave,
 * one file rendered, and many files rendered at once.
 */
#ifndef SKORVANE_TOOL_RENDER_H
#define SKORVANE_TOOL_RENDER_H

#include "palette/palette.h"
#include "platform/pmtypes.h"

/* The grey of each palette entry after the options' actions. */
struct ToolPalette {
    ULONG colours = PAL_MAXCOLORS;
    unsigned char grey[PAL_MAXCOLORS] = {};
};

/* Checks the palette options (argc of them) and fills *pal (output) as the
   user's actions leave the palette; TOOL_OK or TOOL_USAGE. */
int ToolParsePalette(int argc, char **argv, ToolPalette *pal);

/* Renders file to the PNG out with pal on up to workers threads; returns
   the exit code, after printing any message on stderr. */
int ToolRenderFile(const char *file, const char *out, const ToolPalette *pal, unsigned workers);

/* render --out-dir DIR [options] [--jobs N] FILE...: every file to
   DIR/NAME.png by a pool of worker processes; returns the exit code. */
int ToolRenderMany(int argc, char **argv);

#endif
