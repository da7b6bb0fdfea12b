/*
 * Loading a file exactly as the viewer does when File > New is answered:
 * header, buffer, samples, range. The error texts are the viewer's own,
 * from its message table.
 */
#include <cstdio>

#include "platform/pmwin.h"
#include "resources/texts.h"
#include "tools/tool.h"

void ToolMessage(ULONG id, const char *after)
{
    char text[CCH_ERRMSG];
    WinLoadMessage(NULLHANDLE, NULLHANDLE, id, sizeof text, text);
    fprintf(stderr, "%s%s\n", text, after);
}

ToolLoad ToolLoadFile(const char *file, FITSHEADER *hdr, double **image)
{
    *image = nullptr;
    if (!FitsReadHeader(file, hdr)) {
        ToolMessage(IDMSG_CANNOTOPEN, file);
        return TOOL_LOAD_REFUSED;
    }
    if (!FitsAllocImage(hdr, image)) {
        ToolMessage(IDMSG_NOMEMORY, "");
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
