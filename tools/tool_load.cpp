/*
 * Loading a file exactly as the viewer does when File > New is answered:
 * header, buffer, samples, range. The error texts are the viewer's own,
 * from its message table, with the reason of a refusal after them.
 */
#include <cstdio>
#include <string>

#include "platform/pmwin.h"
#include "resources/texts.h"
#include "tools/tool.h"

void ToolMessage(ULONG id, const char *after)
{
    char text[CCH_ERRMSG];
    WinLoadMessage(NULLHANDLE, NULLHANDLE, id, sizeof text, text);
    fprintf(stderr, "%s%s\n", text, after);
}

bool ToolReadHeader(const char *file, FITSHEADER *hdr)
{
    /* The viewer's text, then the reason on the same line. */
    if (!FitsReadHeader(file, hdr)) {
        ToolMessage(IDMSG_CANNOTOPEN, (ToolQuote(file) + ": " + FitsRefusal()).c_str());
        return false;
    }
    /* The reader takes a header without the cards that give the image's
       size and sample format, leaving what the record held: in an empty
       record, nothing to read. */
    const char *missing = hdr->NAXIS == 0 ? "NAXIS" : hdr->BITPIX == 0 ? "BITPIX" : nullptr;
    if (missing != nullptr) {
        ToolMessage(IDMSG_CANNOTOPEN,
                    (ToolQuote(file) + ": the header has no " + missing + " card, so no image to read").c_str());
        return false;
    }
    return true;
}

bool ToolHoldsEnough(const char *file, const FITSHEADER *hdr)
{
    /* A count the buffer cannot hold is refused by the allocation, for
       want of memory. */
    uint64_t count = FitsSampleCount(hdr);
    if (count > UINT32_MAX)
        return true;
    FITSFILE *in = FitsOpenSamples(hdr);
    uint64_t held = FitsSamplesHeld(in, hdr);
    FitsCloseSamples(in);
    if (count <= TOOL_FREE_SAMPLES || count / TOOL_HELD_SHARE <= held)
        return true;
    char why[200];
    snprintf(why, sizeof why, ": the file holds %llu of the %llu samples its header claims (a quarter at least is read)",
             (unsigned long long)held, (unsigned long long)count);
    ToolMessage(IDMSG_CANNOTOPEN, (ToolQuote(file) + why).c_str());
    return false;
}

ToolLoad ToolLoadFile(const char *file, FITSHEADER *hdr, double **image)
{
    *image = nullptr;
    if (!ToolReadHeader(file, hdr) || !ToolHoldsEnough(file, hdr))
        return TOOL_LOAD_REFUSED;
    if (!FitsAllocImage(hdr, image)) {
        ToolMessage(IDMSG_NOMEMORY, "");
        return TOOL_LOAD_NOMEMORY;
    }
    bool complete = FitsReadImage(hdr, *image) != 0;
    /* A damaged compressed file, or one whose read failed, is refused with
       its reason: its samples cannot be trusted. */
    if (!complete && FitsReadFailure()[0] != '\0') {
        ToolMessage(IDMSG_CANNOTOPEN, (ToolQuote(file) + ": " + FitsReadFailure()).c_str());
        FitsFreeImage(hdr, *image);
        *image = nullptr;
        return TOOL_LOAD_REFUSED;
    }
    FitsGetFitsLimits(hdr, *image);
    if (!complete) {
        fprintf(stderr, "%s: the data ends before all samples were read\n", ToolQuote(file).c_str());
        return TOOL_LOAD_INCOMPLETE;
    }
    return TOOL_LOAD_OK;
}
