/*
 * What a screen reader says of the picture: the file's name, and its size,
 * sample type, value range, whether the grey scale is inverted and where
 * the controller's sliders stand, all read from the viewer's globals and
 * handed to the client window each time one of them changes.
 */
#include <cmath>
#include <cstdio>
#include <cstring>

#include "palette/palette.h"
#include "shell/skorvane.h"

namespace {

const char *MainSampleType(int16_t bitpix)
{
    switch (bitpix) {
    case 8: return "8-bit integers";
    case 16: return "16-bit integers";
    case 32: return "32-bit integers";
    case -32: return "32-bit floats";
    default: return "samples of an unknown type";
    }
}

} // namespace

void MainDescribePicture(HWND hwnd)
{
    char szName[CCH_PATH];
    char szDescription[CCH_PATH + 256];
    /* The ramp as the controller's sliders show it: the slope as a part of
       the right angle, the intercept mirrored while inverted. */
    double slopePercent = std::atan(std::fabs(PalSlope)) / (M_PI / 2) * 100;
    double intercept = bNegative ? 1 - PalIntercept : PalIntercept;
    char szIntercept[32];
    if (std::isfinite(intercept))
        snprintf(szIntercept, sizeof szIntercept, "%.2f", intercept);
    else
        strcpy(szIntercept, "not set");
    const char *pszInverted = bNegative ? "inverted" : "not inverted";
    if (!bNewFileRead) {
        strcpy(szName, "No file open");
        snprintf(szDescription, sizeof szDescription, "No picture; grey scale %s, slope %.0f %%, intercept %s",
                 pszInverted, slopePercent, szIntercept);
    } else {
        const char *slash = strrchr(FITSHeader.FileName, '/');
        snprintf(szName, sizeof szName, "%s", slash ? slash + 1 : FITSHeader.FileName);
        char szPlanes[48] = "";
        if (FITSHeader.NAXIS3 > 1)
            snprintf(szPlanes, sizeof szPlanes, " (the first of %u planes)", (unsigned)FITSHeader.NAXIS3);
        snprintf(szDescription, sizeof szDescription,
                 "%u x %u pixels%s, %s, values from %g to %g; grey scale %s, slope %.0f %%, intercept %s",
                 (unsigned)FITSHeader.NAXIS1, (unsigned)FITSHeader.NAXIS2, szPlanes,
                 MainSampleType(FITSHeader.BITPIX), FITSHeader.Min, FITSHeader.Max, pszInverted, slopePercent,
                 szIntercept);
    }
    WinSetWindowDescription(hwnd, szName, szDescription);
}
