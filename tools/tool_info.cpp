/*
 * skorvane-tool info: the header facts and the value range of a file, one
 * KEY=value line each, after loading it the viewer's way.
 */
#include <cstdio>
#include <cstring>

#include "tools/tool.h"

int ToolInfo(int argc, char **argv)
{
    ToolArgs args;
    if (ToolParseArgs(argc, argv, 0, &args) != TOOL_OK)
        return TOOL_USAGE;
    if (args.operands.size() != 1)
        return ToolUsage(false, TOOL_USAGE);
    /* A record of its own, starting empty: nothing of a file read before
       in this process can stand in for a card this one lacks. */
    FITSHEADER hdr{};
    double *image;
    ToolLoad load = ToolLoadFile(args.operands[0].c_str(), &hdr, &image);
    if (load == TOOL_LOAD_REFUSED || load == TOOL_LOAD_NOMEMORY)
        return TOOL_FAILED;
    printf("NAXIS=%d\nNAXIS1=%u\nNAXIS2=%u\nNAXIS3=%u\nBITPIX=%d\n", hdr.NAXIS, hdr.NAXIS1,
           hdr.NAXIS2, hdr.NAXIS3, hdr.BITPIX);
    printf("BZERO=%.17g\nBSCALE=%.17g\nHeaderSize=%u\nMin=%.17g\nMax=%.17g\n", hdr.BZERO,
           hdr.BSCALE, hdr.HeaderSize, hdr.Min, hdr.Max);
    FitsFreeImage(&hdr, image);
    return load == TOOL_LOAD_OK ? TOOL_OK : TOOL_INCOMPLETE;
}
