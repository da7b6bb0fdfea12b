/*
 * Loading a file exactly as the viewer does when File > New is answered:
 * header, buffer, samples, range. The error texts are the viewer's own.
 */
#include <cstdio>

#include "tools/tool.h"

ToolLoad ToolLoadFile(const char *file, FITSHEADER *hdr, double **image)
{
    *image = nullptr;
    if (!FitsReadHeader(file, hdr)) {
        fprintf(stderr, "Cannot open file %s\n", file);
        return TOOL_LOAD_REFUSED;
    }
    if (!FitsAllocImage(hdr, image)) {
        fprintf(stderr, " Not enough memory to open image\n");
        return TOOL_LOAD_NOMEMORY;
    }
    bool complete = FitsReadImage(hdr, *image) != 0;
    FitsGetFitsLimits(hdr, *image);
    if (!complete) {
        fprintf(stderr, "%s: the data ends before all samples were read\n", file);
        return TOOL_LOAD_INCOMPLETE;
    }
    return TOOL_LOAD_OK;
}
