/*
 * The palette's message handlers: rebuilding the ramp, re-mapping it from
 * the sliders, inverting it, realizing it, and the palette controller
 * dialog whose sliders drive the re-mapping while it is open.
 */
#include "palette/palette.h"
#include "shell/skorvane.h"

namespace {

// The slider's reply for its arm position in range units; WM_INITDLG takes its high short as the l
// it passes on, and WM_CONTROL posts the whole reply in WM_CHGPALETTE.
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

} // namespace

// Loads every entry of ulColorTable into hpal, then realizes it for hps so the window takes the
// new colours.
void PalAnimate(HWND hwnd)
{
    GpiAnimatePalette(hpal, LCOLF_CONSECRGB, 0, (ULONG)lColorsToShow, ulColorTable);
    ULONG n = (ULONG)lColorsToShow;
    WinRealizePalette(hwnd, hps, &n);
}

// MainCreate sends this before GpiCreatePalette, so the table is built when the palette is made
// from it.
MRESULT MainCreateLUT(HWND hwnd, ULONG, MPARAM, MPARAM)
{
    PalCreateLUT(PalIntercept, PalSlope, (ULONG)lColorsToShow, ulColorTable, 1);
    MainDescribePicture(hwnd);
    return (MRESULT)0;
}

// Order matters: the slider replies become slope and intercept, the table is rebuilt from them,
// and only then is it put into the palette.
MRESULT MainChgPalette(HWND hwnd, ULONG, MPARAM mp1, MPARAM mp2)
{
    PalMapSliders(mp1, mp2, bNegative, &PalSlope, &PalIntercept);
    WinSendMsg(hwnd, WM_CREATELUT, MPVOID, MPVOID);
    PalAnimate(hwnd);
    return (MRESULT)0;
}

// The bitwise not toggles bNegative between 0 and -1, which PalMapSliders and PalInterceptArm
// read.
MRESULT CommandNegativePal(HWND hwnd)
{
    PalReverseLUT(ulColorTable, lColorsToShow);
    PalAnimate(hwnd);
    bNegative = (int16_t)~bNegative;
    MainDescribePicture(hwnd);
    return (MRESULT)0;
}

MRESULT MainRealizePalette(HWND hwnd, ULONG, MPARAM, MPARAM)
{
    ULONG n = (ULONG)lColorsToShow;
    // A nonzero result from realizing invalidates the whole window, so it repaints.
    if (WinRealizePalette(hwnd, hps, &n) != 0)
        WinInvalidateRect(hwnd, nullptr, FALSE);
    return (MRESULT)0;
}

MRESULT PalControler(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_INITDLG: {
        SetSysMenu(hwnd);
        // The arms start where the current slope and intercept put them, so opening the dialog
        // does not change the palette.
        double l = SHORT2FROMMP(PalQuerySlider(hwnd, IDC_SLOPE));
        PalSetSlider(hwnd, IDC_SLOPE, PalSlopeArm(PalSlope, l));
        l = SHORT2FROMMP(PalQuerySlider(hwnd, IDC_INTERCEPT));
        PalSetSlider(hwnd, IDC_INTERCEPT, PalInterceptArm(PalIntercept, bNegative, l));
        return (MRESULT)0;
    }
    case WM_CONTROL:
        if (SHORT2FROMMP(mp1) == SLN_CHANGE) {
            if (SHORT1FROMMP(mp1) == IDC_SLOPE) {
                mpSlopeState = PalQuerySlider(hwnd, IDC_SLOPE);
                // Both stored states are posted, the unmoved slider's being its last reply.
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
    // Modal: returns once IDC_OK dismisses the dialog.
    WinDlgBox(HWND_DESKTOP, hwndFrame, PalControler, NULLHANDLE, IDD_PALCTRL, nullptr);
    return (MRESULT)0;
}
