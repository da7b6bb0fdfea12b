/*
 * Help > Product information: the box with the program's name, what it
 * is, its version and where to write.
 */
#include "shell/skorvane.h"

MRESULT ProdInfo(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_INITDLG:
        SetSysMenu(hwnd);
        return (MRESULT)0;
    case WM_COMMAND:
        if (SHORT1FROMMP(mp1) == IDC_OK)
            WinDismissDlg(hwnd, TRUE);
        return (MRESULT)0;
    default:
        return WinDefDlgProc(hwnd, msg, mp1, mp2);
    }
}

MRESULT CommandProdInfo(void)
{
    WinDlgBox(HWND_DESKTOP, hwndFrame, ProdInfo, NULLHANDLE, IDD_PRODINFO, nullptr);
    return (MRESULT)0;
}
