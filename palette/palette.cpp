/*
 * The palette's message handlers: rebuilding the ramp, re-mapping it from
 * the sliders, inverting it, realizing it, and the palette controller
 * dialog whose sliders drive the re-mapping while it is open.
 */
#include <cmath>

#include "palette/palette.h"
#include "shell/skorvane.h"

namespace {

MPARAM PalQuerySlider(HWND hwnd, ULONG id)
{
    return (MPARAM)WinSendDlgItemMsg(hwnd, id, SLM_QUERYSLIDERINFO,
                                     MPFROM2SHORT(SMA_SLIDERARMPOSITION, SMA_RANGEVALUE), MPVOID);
}

void PalSetSlider(HWND hwnd, ULONG id, LONG arm)
{
    WinSendDlgItemMsg(hwnd, id, SLM_SETSLIDERINFO, MPFROM2SHORT(SMA_SLIDERARMPOSITION, SMA_RANGEVALUE),
                      MPFROMSHORT(arm));
}

/* An arm position in pels, truncated; clamped before converting, so that
   no value is converted out of range. */
LONG PalArm(double arm)
{
    if (!(arm >= 0.0))
        return 0;
    return arm > 65535.0 ? 65535 : (LONG)arm;
}

} // namespace

void PalAnimate(HWND hwnd)
{
    GpiAnimatePalette(hpal, LCOLF_CONSECRGB, 0, (ULONG)lColorsToShow, ulColorTable);
    ULONG n = (ULONG)lColorsToShow;
    WinRealizePalette(hwnd, hps, &n);
}

MRESULT MainCreateLUT(HWND, ULONG, MPARAM, MPARAM)
{
    PalCreateLUT(PalIntercept, PalSlope, (ULONG)lColorsToShow, ulColorTable, 1);
    return (MRESULT)0;
}

MRESULT MainChgPalette(HWND hwnd, ULONG, MPARAM mp1, MPARAM mp2)
{
    PalMapSliders(mp1, mp2, bNegative, &PalSlope, &PalIntercept);
    WinSendMsg(hwnd, WM_CREATELUT, MPVOID, MPVOID);
    PalAnimate(hwnd);
    return (MRESULT)0;
}

MRESULT CommandNegativePal(HWND hwnd)
{
    PalReverseLUT(ulColorTable, lColorsToShow);
    PalAnimate(hwnd);
    bNegative = (int16_t)~bNegative;
    return (MRESULT)0;
}

MRESULT MainRealizePalette(HWND hwnd, ULONG, MPARAM, MPARAM)
{
    ULONG n = (ULONG)lColorsToShow;
    if (WinRealizePalette(hwnd, hps, &n) != 0)
        WinInvalidateRect(hwnd, nullptr, FALSE);
    return (MRESULT)0;
}

MRESULT PalControler(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_INITDLG: {
        SetSysMenu(hwnd);
        /* 1.570796327 is pi/2 to ten digits; with slope 1 on a 120-pel
           track the arm goes to 59. */
        double l = SHORT2FROMMP(PalQuerySlider(hwnd, IDC_SLOPE));
        PalSetSlider(hwnd, IDC_SLOPE, PalArm(fabs(atan(PalSlope)) / 1.570796327 * l));
        l = SHORT2FROMMP(PalQuerySlider(hwnd, IDC_INTERCEPT));
        if (bNegative)
            PalSetSlider(hwnd, IDC_INTERCEPT, PalArm(l - l * PalIntercept));
        else
            PalSetSlider(hwnd, IDC_INTERCEPT, PalArm(l * PalIntercept));
        return (MRESULT)0;
    }
    case WM_CONTROL:
        if (SHORT2FROMMP(mp1) == SLN_CHANGE) {
            if (SHORT1FROMMP(mp1) == IDC_SLOPE) {
                mpSlopeState = PalQuerySlider(hwnd, IDC_SLOPE);
                WinPostMsg(hwndClient, WM_CHGPALETTE, mpSlopeState, mpInterceptState);
            } else if (SHORT1FROMMP(mp1) == IDC_INTERCEPT) {
                mpInterceptState = PalQuerySlider(hwnd, IDC_INTERCEPT);
                WinPostMsg(hwndClient, WM_CHGPALETTE, mpSlopeState, mpInterceptState);
            }
        }
        return WinDefDlgProc(hwnd, msg, mp1, mp2);
    case WM_COMMAND:
        if (SHORT1FROMMP(mp1) == IDC_OK)
            WinDismissDlg(hwnd, TRUE);
        return (MRESULT)0;
    default:
        return WinDefDlgProc(hwnd, msg, mp1, mp2);
    }
}

MRESULT CommandPalCtrl(void)
{
    WinDlgBox(HWND_DESKTOP, hwndFrame, PalControler, NULLHANDLE, IDD_PALCTRL, nullptr);
    return (MRESULT)0;
}
