/*
 * The viewer's main module: start-up and teardown, the main window's
 * procedure, the failure path of start-up, the pruning of dialog system
 * menus, and every global variable of the viewer.
 */
#include <cstring>

#include "palette/palette.h"
#include "shell/skorvane.h"

/* Viewer state. */
HAB hab;
HWND hwndFrame;
HWND hwndClient;
LONG lHasPalMan;
char szFileName[CCH_PATH];
char szFitsName[CCH_PATH];
int16_t bNewFileRead;
int16_t bFirstIteration = 1;
FITSHEADER FITSHeader;
double *Image;
double ZeroPoint;
double Slope;
char szErrMsg[CCH_ERRMSG];
char szErrMsgTitle[81];
PSZ pszErrMsg;

/* Palette state. */
double PalSlope;
double PalIntercept;
int16_t bNegative;
ULONG ulColorTable[PAL_MAXCOLORS];
LONG lColorsToShow = PAL_MAXCOLORS;
HPAL hpal;
HPS hps;
HDC hdc;
MPARAM mpSlopeState;
MPARAM mpInterceptState;

namespace {

const ULONG MAIN_FRAME_FLAGS = FCF_TITLEBAR | FCF_SYSMENU | FCF_MENU | FCF_SIZEBORDER | FCF_MINBUTTON |
                               FCF_MAXBUTTON | FCF_TASKLIST;
const ULONG ERROR_BOX_ID = 1001;
const ULONG ERROR_BOX_STYLE = MB_MOVEABLE | MB_ERROR | MB_CANCEL;

/* Reads what the display can do: the palette manager, and how many
   colours it shows, which sets the size of the grey ramp. */
void MainProbeDisplay()
{
    HPS hpsDesktop = WinGetPS(HWND_DESKTOP);
    HDC hdcDesktop = GpiQueryDevice(hpsDesktop);
    DevQueryCaps(hdcDesktop, CAPS_ADDITIONAL_GRAPHICS, 1, &lHasPalMan);
    lHasPalMan &= CAPS_PALETTE_MANAGER;
    LONG colors = PAL_MAXCOLORS;
    DevQueryCaps(hdcDesktop, CAPS_COLORS, 1, &colors);
    lColorsToShow = colors > PAL_MAXCOLORS ? PAL_MAXCOLORS : colors;
    WinReleasePS(hpsDesktop);
}

} // namespace

void MainErrorBox(HWND hwndOwner)
{
    WinMessageBox(HWND_DESKTOP, hwndOwner, szErrMsg, szErrMsgTitle, ERROR_BOX_ID, ERROR_BOX_STYLE);
}

void AbortProg(HWND hwndOwner, HWND hwnd)
{
    DosBeep(100, 10);
    PERRINFO pErrInfo = WinGetErrorInfo(hab);
    if (pErrInfo != nullptr) {
        /* The block holds the place of a 16-bit offset, and the offset the
           place of the text, both from the block's start. */
        USHORT offset;
        memcpy(&offset, (char *)pErrInfo + pErrInfo->offaoffszMsg, sizeof offset);
        pszErrMsg = (PSZ)pErrInfo + offset;
        WinMessageBox(HWND_DESKTOP, hwndOwner, pszErrMsg, "Error Message", ERROR_BOX_ID, ERROR_BOX_STYLE);
        WinFreeErrorInfo(pErrInfo);
        pszErrMsg = nullptr;  /* the text went with the block */
    }
    WinPostMsg(hwnd, WM_QUIT, MPVOID, MPVOID);
}

void SetSysMenu(HWND hwndDlg)
{
    /* Zeroed: a dialog without a system menu leaves it unanswered. */
    MENUITEM mi = {};
    HWND hwndSysMenu = WinWindowFromID(hwndDlg, FID_SYSMENU);
    WinSendMsg(hwndSysMenu, MM_QUERYITEM, MPFROM2SHORT(SC_SYSMENU, FALSE), MPFROMP(&mi));
    HWND hwndPullDown = mi.hwndSubMenu;
    SHORT sCount = (SHORT)SHORT1FROMMR(WinSendMsg(hwndPullDown, MM_QUERYITEMCOUNT, MPVOID, MPVOID));
    for (SHORT sPos = (SHORT)(sCount - 1); sPos >= 0; sPos--) {
        USHORT id = SHORT1FROMMR(WinSendMsg(hwndPullDown, MM_ITEMIDFROMPOSITION, MPFROMSHORT(sPos), MPVOID));
        MENUITEM item = {};
        WinSendMsg(hwndPullDown, MM_QUERYITEM, MPFROM2SHORT(id, FALSE), MPFROMP(&item));
        bool disabled = SHORT1FROMMR(WinSendMsg(hwndPullDown, MM_QUERYITEMATTR, MPFROM2SHORT(id, FALSE),
                                                MPFROMSHORT(MIA_DISABLED))) != 0;
        if (disabled || (item.afStyle & MIS_SEPARATOR))
            WinSendMsg(hwndPullDown, MM_DELETEITEM, MPFROM2SHORT(id, FALSE), MPVOID);
    }
}

MRESULT MainProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_CREATE:
        if (lHasPalMan) {
            MainCreate(hwnd);
        } else {
            WinLoadMessage(hab, NULLHANDLE, IDMSG_NOPALMAN, sizeof szErrMsg, szErrMsg);
            MainErrorBox(hwndFrame);
            WinPostMsg(hwnd, WM_CLOSE, MPVOID, MPVOID);
        }
        return (MRESULT)0;
    case WM_DESTROY:
        if (lHasPalMan) {
            GpiSelectPalette(hps, NULLHANDLE);
            GpiDeletePalette(hpal);
        }
        GpiDestroyPS(hps);
        return (MRESULT)0;
    case WM_COMMAND:
        MainCommand(hwnd, msg, mp1, mp2);
        return (MRESULT)0;
    case WM_PAINT:
        MainPaint(hwnd, msg, mp1, mp2);
        return (MRESULT)0;
    case WM_CLOSE:
        WinPostMsg(hwnd, WM_QUIT, MPVOID, MPVOID);
        return (MRESULT)0;
    case WM_ERASEBACKGROUND:
        return (MRESULT)TRUE;
    case WM_REALIZEPALETTE:
        MainRealizePalette(hwnd, msg, mp1, mp2);
        return (MRESULT)0;
    case WM_CHGPALETTE:
        MainChgPalette(hwnd, msg, mp1, mp2);
        return (MRESULT)0;
    case WM_CREATELUT:
        MainCreateLUT(hwnd, msg, mp1, mp2);
        return (MRESULT)0;
    case WM_OPENFILE:
        MainOpenFile(hwnd, msg, mp1, mp2);
        return (MRESULT)0;
    case DM_DROPFILE:
        MainDropFile(hwnd, msg, mp1, mp2);
        return (MRESULT)0;
    default:
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

int main(int argc, char *argv[])
{
    char szOpen[CCH_PATH];
    int status = MainCommandLine(argc, argv, szOpen, sizeof szOpen);
    if (status >= 0)
        return status;
    /* A file named on the command line is read while the toolkit starts. */
    if (szOpen[0] != '\0')
        MainStartReadAhead(szOpen);
    PlatformSetCommandLine(&argc, argv);
    PlatformSetResources(&ViewerResources());
    strcpy(szErrMsgTitle, "Error Message");

    /* Each step needs the one before it: after the first failure the rest
       would only fail again and hide its text behind their own. */
    bool failed = false;
    hab = WinInitialize(0);
    if (hab == NULLHANDLE) {
        AbortProg(hwndFrame, hwndClient);
        failed = true;
    }
    /* The display is open from WinInitialize on: what it can do is read
       from it there. */
    if (!failed)
        MainProbeDisplay();
    HMQ hmq = failed ? NULLHANDLE : WinCreateMsgQueue(hab, 0);
    if (!failed && hmq == NULLHANDLE) {
        AbortProg(hwndFrame, hwndClient);
        failed = true;
    }
    if (!failed && !WinRegisterClass(hab, "Window", MainProc, CS_SIZEREDRAW, 0)) {
        AbortProg(hwndFrame, hwndClient);
        failed = true;
    }
    ULONG flFrameFlags = MAIN_FRAME_FLAGS;
    if (!failed) {
        hwndFrame = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &flFrameFlags, "Window", "", 0, NULLHANDLE,
                                       ID_MAINWND, &hwndClient);
        if (hwndFrame == NULLHANDLE) {
            AbortProg(hwndFrame, hwndClient);
            failed = true;
        }
    }
    if (!failed) {
        WinSetWindowText(hwndFrame, SKORVANE_NAME ", , " SKORVANE_VERSION);
        if (!WinSetWindowPos(hwndFrame, HWND_TOP, 100, 100, 400, 400,
                             SWP_SIZE | SWP_MOVE | SWP_SHOW | SWP_ACTIVATE)) {
            AbortProg(hwndFrame, hwndClient);
            failed = true;
        }
    }

    /* A file named on the command line opens once the window is there. */
    if (!failed && szOpen[0] != '\0') {
        strcpy(szFileName, szOpen);
        WinPostMsg(hwndClient, WM_OPENFILE, MPVOID, MPVOID);
    }

    QMSG qmsg;
    while (WinGetMsg(hab, &qmsg, NULLHANDLE, 0, 0))
        WinDispatchMsg(hab, &qmsg);

    if (hwndFrame != NULLHANDLE)
        WinDestroyWindow(hwndFrame);
    if (hmq != NULLHANDLE)
        WinDestroyMsgQueue(hmq);
    if (hab != NULLHANDLE)
        WinTerminate(hab);
    MainEndReadAhead();
    /* A display without the palette manager ends the program too. */
    return failed || !lHasPalMan ? 1 : 0;
}
