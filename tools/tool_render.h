/*
 * skorvane-tool render's shared parts: the grey palette the options leave,
 * one file rendered, and many files rendered at once.
 */
#ifndef SKORVANE_TOOL_RENDER_H
#define SKORVANE_TOOL_RENDER_H

#include "palette/palette.h"
#include "platform/pmtypes.h"
#include "tools/tool.h"

/* The grey of each palette entry after the options' actions. */
struct ToolPalette {
    ULONG colours = PAL_MAXCOLORS;
    unsigned char grey[PAL_MAXCOLORS] = {};
    bool autoLevels = false; /* --levels auto: the greys follow the image's
                                own levels (tool_levels.h), not this palette */
};

/* Fills *pal (output) as a fresh viewer's palette of colours entries is
   left by the actions, each taken as the user's action on the viewer:
   INVERT is Palette > Invert; the first slider action opens the
   controller, whose arms record their states as it opens, and each slider
   action then moves its own slider to the given state. */
void ToolMakePalette(const std::vector<ToolAction> &actions, ULONG colours, ToolPalette *pal);

/* Renders file to the PNG out with pal on the process's threads, reading
   it into a header record of its own; returns the exit code, after
   printing any message on stderr. */
int ToolRenderFile(const char *file, const char *out, const ToolPalette *pal);

/* render --out-dir: every file of args to DIR/NAME.png by a pool of
   worker processes; returns the exit code. */
int ToolRenderMany(const ToolArgs &args, const ToolPalette *pal);

#endif
