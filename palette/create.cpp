/*
 * Creation of the main window's graphics: its device context, its
 * presentation space in pels, the default grey ramp and its palette.
 */
#include "palette/palette.h"
#include "shell/skorvane.h"

MRESULT MainCreate(HWND hwnd)
{
    hdc = WinOpenWindowDC(hwnd);
    SIZEL size = {0, 0};
    hps = GpiCreatePS(hab, hdc, &size, PU_PELS | GPIT_MICRO | GPIA_ASSOC);
    PalSlope = 1.0;
    PalIntercept = 0.0;
    WinSendMsg(hwnd, WM_CREATELUT, MPVOID, MPVOID);
    hpal = GpiCreatePalette(hab, 0, LCOLF_CONSECRGB, (ULONG)lColorsToShow, ulColorTable);
    GpiSelectPalette(hps, hpal);
    return (MRESULT)0;
}
