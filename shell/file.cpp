/*
 * File > New: asks for a file, loads it with the FITS module, sets the
 * colour map from its value range, and has the window repaint.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "palette/palette.h"
#include "shell/skorvane.h"

MRESULT CommandNew(HWND hwnd)
{
    static FILEDLG fdg;
    char szTitle[32];
    memset(&fdg, 0, sizeof fdg);
    fdg.cbSize = sizeof(FILEDLG);
    fdg.fl = FDS_CENTER | FDS_OPEN_DIALOG;
    WinLoadString(hab, NULLHANDLE, IDS_OPENNEW, sizeof szTitle, szTitle);
    fdg.pszTitle = szTitle;
    WinLoadString(hab, NULLHANDLE, IDS_FILEMASK, 260, fdg.szFullFile);

    if (WinFileDlg(HWND_DESKTOP, hwnd, &fdg) && fdg.lReturn == DID_OK)
        strcpy(szFileName, fdg.szFullFile);
    return CommandNewOpen(hwnd);
}

MRESULT CommandNewOpen(HWND hwnd)
{
    /* Cancel reloads the name last chosen with OK (or tries none). */
    strcpy(szFitsName, szFileName);

    /* The busy pointer from the header read until the picture is drawn
       (the paint gives the arrow back) or an error is shown. */
    WinSetPointer(HWND_DESKTOP, WinQuerySysPointer(HWND_DESKTOP, SPTR_WAIT, FALSE));
    /* The file named on the command line may have been read while the
       window was made: its header, samples and range are then taken as
       they are, unless the file changed since. */
    bool bReadAhead = MainTakeReadAhead(szFitsName);
    if (!bReadAhead && !FitsReadHeader(szFitsName, &FITSHeader)) {
        WinSetPointer(HWND_DESKTOP, WinQuerySysPointer(HWND_DESKTOP, SPTR_ARROW, FALSE));
        WinLoadMessage(hab, NULLHANDLE, IDMSG_CANNOTOPEN, sizeof szErrMsg, szErrMsg);
        strcat(szErrMsg, szFitsName);
        MainErrorBox(hwndFrame);
    } else {
        /* The record now describes the new file and no buffer is attached
           to it: the old buffer goes before the new one comes. */
        if (!bReadAhead) {
            FitsFreeImage(&FITSHeader, Image);
            Image = nullptr;
        }
        if (!bReadAhead && !FitsAllocImage(&FITSHeader, &Image)) {
            WinSetPointer(HWND_DESKTOP, WinQuerySysPointer(HWND_DESKTOP, SPTR_ARROW, FALSE));
            WinLoadMessage(hab, NULLHANDLE, IDMSG_NOMEMORY, sizeof szErrMsg, szErrMsg);
            MainErrorBox(hwndFrame);
        } else {
            bNewFileRead = 1;
            GpiSetColor(hps, CLR_BACKGROUND);
            GpiErase(hps);
            WinSetWindowText(hwndFrame, szFileName);
            /* A read-ahead was taken only when its samples were all read. */
            bool damaged = false;
            if (!bReadAhead) {
                damaged = !FitsReadImage(&FITSHeader, Image) && FitsReadFailure()[0] != '\0';
                FitsGetFitsLimits(&FITSHeader, Image);
            }
            FitsOpeningMap(&FITSHeader, &ZeroPoint, &Slope);
            MainDescribePicture(hwnd);
            /* A compressed file whose stream is damaged is said to be, with
               why; what could be read stays shown, as of a file that ends
               early. */
            if (damaged) {
                WinSetPointer(HWND_DESKTOP, WinQuerySysPointer(HWND_DESKTOP, SPTR_ARROW, FALSE));
                WinLoadMessage(hab, NULLHANDLE, IDMSG_CANNOTOPEN, sizeof szErrMsg, szErrMsg);
                snprintf(szErrMsg + strlen(szErrMsg), sizeof szErrMsg - strlen(szErrMsg), "%s: %s", szFitsName,
                         FitsReadFailure());
                MainErrorBox(hwndFrame);
            }
        }
    }
    return (MRESULT)(uintptr_t)WinInvalidateRegion(hwnd, NULLHANDLE, FALSE);
}

MRESULT MainOpenFile(HWND hwnd, ULONG, MPARAM, MPARAM)
{
    /* The window's first paint has nothing to wait for: the file's picture
       is what it shows. */
    bFirstIteration = 0;
    return CommandNewOpen(hwnd);
}

MRESULT MainDropFile(HWND hwnd, ULONG, MPARAM mp1, MPARAM)
{
    /* The path is this message's own copy: taken, then freed. */
    char *path = (char *)mp1;
    bool fits = path != nullptr && strlen(path) < sizeof szFileName;
    if (fits)
        strcpy(szFileName, path);
    free(path);
    return fits ? MainOpenFile(hwnd, WM_OPENFILE, MPVOID, MPVOID) : (MRESULT)0;
}
