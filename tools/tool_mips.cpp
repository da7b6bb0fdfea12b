/*
 * skorvane-tool mips: exports a file as a MIPS image pair, NAME.mh here and
 * NAME.pix in the directory $IMDIR.
 */
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <string>

#include "resources/texts.h"
#include "tools/tool.h"
#include "tools/tool_out.h"

int ToolMips(int argc, char **argv)
{
    ToolArgs args;
    if (ToolParseArgs(argc, argv, 0, &args) != TOOL_OK)
        return TOOL_USAGE;
    if (args.operands.size() != 2)
        return ToolUsage(false, TOOL_USAGE);
    const char *file = args.operands[0].c_str(), *name = args.operands[1].c_str();
    /* An output that is the input (the same file by any name) is refused
       before the export opens anything for writing: it would truncate the
       input before reading it. */
    ToolFileId input = ToolIdentify(file);
    std::string outs[2] = {std::string(name) + ".mh", ""};
    if (const char *dir = getenv("IMDIR"); dir != nullptr && dir[0] != '\0') {
        std::string d = dir;
        if (d.back() == '/' || d.back() == '\\')
            d.pop_back();
        outs[1] = d + "/" + name + ".pix";
    }
    for (const std::string &out : outs)
        if (!out.empty() && ToolCheckOut(out.c_str(), &input) == TOOL_OUT_IS_INPUT) {
            fprintf(stderr, "%s: cannot export to %s: %s\n", ToolQuote(file).c_str(), ToolQuote(out).c_str(),
                    ToolOutReason(TOOL_OUT_IS_INPUT));
            return TOOL_FAILED;
        }
    /* A record of its own, starting empty: nothing of a file read before
       in this process can stand in for a card this one lacks. */
    FITSHEADER hdr{};
    if (!FitsReadHeader(file, &hdr)) {
        ToolMessage(IDMSG_CANNOTOPEN, (std::string(file) + ": " + FitsRefusal()).c_str());
        return TOOL_FAILED;
    }
    if (!ToolHoldsEnough(file, &hdr))
        return TOOL_FAILED;
    errno = 0;
    if (!FitsFits2Mips(&hdr, name)) {
        /* The reason of the step that failed, when it was the system's. */
        int saved = errno;
        fprintf(stderr, "%s: export as %s failed%s%s (is IMDIR set to a writable directory?)\n",
                ToolQuote(file).c_str(), ToolQuote(name).c_str(), saved ? ": " : "", saved ? strerror(saved) : "");
        return TOOL_FAILED;
    }
    return TOOL_OK;
}
