/*
 * skorvane-tool mips: exports a file as a MIPS image pair, NAME.mh here and
 * NAME.pix in the directory $IMDIR.
 */
#include <cstdio>

#include "resources/texts.h"
#include "tools/tool.h"

int ToolMips(int argc, char **argv)
{
    if (argc != 2)
        return ToolUsage(false, TOOL_USAGE);
    static FITSHEADER hdr;
    if (!FitsReadHeader(argv[0], &hdr)) {
        ToolMessage(IDMSG_CANNOTOPEN, argv[0]);
        return TOOL_FAILED;
    }
    if (!FitsFits2Mips(&hdr, argv[1])) {
        fprintf(stderr, "%s: export as %s failed (is IMDIR set to a writable directory?)\n",
                argv[0], argv[1]);
        return TOOL_FAILED;
    }
    return TOOL_OK;
}
