/*
 * skorvane-tool mips: exports a file as a MIPS image pair, NAME.mh here and
 * NAME.pix in the directory $IMDIR.
 */
#include <cstdio>
#include <string>

#include "resources/texts.h"
#include "tools/tool.h"

int ToolMips(int argc, char **argv)
{
    ToolArgs args;
    if (ToolParseArgs(argc, argv, 0, &args) != TOOL_OK)
        return TOOL_USAGE;
    if (args.operands.size() != 2)
        return ToolUsage(false, TOOL_USAGE);
    const char *file = args.operands[0].c_str(), *name = args.operands[1].c_str();
    static FITSHEADER hdr;
    if (!FitsReadHeader(file, &hdr)) {
        ToolMessage(IDMSG_CANNOTOPEN, (std::string(file) + ": " + FitsRefusal()).c_str());
        return TOOL_FAILED;
    }
    if (!FitsFits2Mips(&hdr, name)) {
        fprintf(stderr, "%s: export as %s failed (is IMDIR set to a writable directory?)\n", file, name);
        return TOOL_FAILED;
    }
    return TOOL_OK;
}
