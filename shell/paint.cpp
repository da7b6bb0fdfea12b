/*
 * Painting the main window: the grey palette to the screen, then the
 * current image, centred on client point (200, 200) whatever the size.
 */
#include "palette/palette.h"
#include "shell/skorvane.h"

MRESULT MainPaint(HWND hwnd, ULONG, MPARAM, MPARAM)
{
    WinBeginPaint(hwnd, hps, nullptr);
    if ((bNewFileRead || bFirstIteration) && lHasPalMan)
        PalAnimate(hwnd);
    if (bFirstIteration) {
        bFirstIteration = 0;
    } else if (bNewFileRead) {
        PalAnimate(hwnd);
        /* After a failed allocation no buffer is attached: nothing is
           drawn until a file opens again. */
        if (FITSHeader.pImage != nullptr) {
            POINTL centre = {200, 200};
            FitsDrawImage(hps, &FITSHeader, Image, ZeroPoint, Slope, &centre);
        }
    }
    WinEndPaint(hps);
    /* The picture is there: the busy pointer of an opening goes. */
    WinSetPointer(HWND_DESKTOP, WinQuerySysPointer(HWND_DESKTOP, SPTR_ARROW, FALSE));
    return (MRESULT)1;
}
