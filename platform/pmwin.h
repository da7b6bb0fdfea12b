/*
 * Windowing services: anchor block and message queue, window classes and
 * the standard window, messages, painting, palettes on the screen, dialogs
 * and their controls, menus, resources, message boxes, the file dialog and
 * the beep. Coordinates have their origin at the lower left, y upward, for
 * the desktop as for windows.
 *
 * What it keeps: every window in one table, the registered classes, the
 * anchor blocks, the one message queue, the command line Qt was started
 * with, and three flags that spare the loop a look at every window (a
 * surface waiting to be shown, a frame waiting to be placed, memory to hand
 * back), for the process's life; all of it belongs to the thread that
 * called WinInitialize, the only one that may call these functions. From WinInitialize on, the layer also holds
 * Qt's message handler and the handlers of the crash signals (SIGSEGV,
 * SIGBUS, SIGABRT, SIGPIPE): a display lost at any moment ends the process
 * with one line naming it and status 1.
 */
#ifndef SKORVANE_PMWIN_H
#define SKORVANE_PMWIN_H

#include <climits>

#include "platform/pmgpi.h"
#include "platform/pmtypes.h"

typedef MRESULT (*PFNWP)(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
typedef HWND *PHWND;

/* Special windows. */
#define HWND_DESKTOP ((HWND)1)
#define HWND_OBJECT ((HWND)2)
#define HWND_TOP ((HWND)3)
#define HWND_BOTTOM ((HWND)4)

/* Messages. */
#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_SIZE 0x0007
#define WM_COMMAND 0x0020
#define WM_SYSCOMMAND 0x0021
#define WM_PAINT 0x0023
#define WM_CLOSE 0x0029
#define WM_QUIT 0x002A
#define WM_CONTROL 0x0030
#define WM_INITDLG 0x003B
#define WM_ERASEBACKGROUND 0x004F
#define WM_REALIZEPALETTE 0x0077
#define WM_USER 0x1000
/* A local file was dropped on the window: mp1 its path, zero-terminated,
   a copy of its own that whoever handles the message frees with free()
   (WinDefWindowProc does, and so does the layer for a message it drops
   unseen). */
#define DM_DROPFILE 0x0330

/* Where a WM_COMMAND comes from (low half of mp2). */
#define CMDSRC_OTHER 0
#define CMDSRC_PUSHBUTTON 1
#define CMDSRC_MENU 2

/* Dialog results and standard ids. */
#define DID_OK 1
#define DID_CANCEL 2
#define DID_ERROR 0xFFFF

/* Window and class styles. */
#define WS_VISIBLE 0x80000000UL
#define WS_DISABLED 0x40000000UL
#define WS_GROUP 0x00010000UL
#define WS_TABSTOP 0x00020000UL
#define CS_SIZEREDRAW 0x00000004UL

/* Frame creation flags. */
#define FCF_TITLEBAR 0x00000001UL
#define FCF_SYSMENU 0x00000002UL
#define FCF_MENU 0x00000004UL
#define FCF_SIZEBORDER 0x00000008UL
#define FCF_MINBUTTON 0x00000010UL
#define FCF_MAXBUTTON 0x00000020UL
#define FCF_DLGBORDER 0x00000100UL
#define FCF_ICON 0x00004000UL
#define FCF_TASKLIST 0x00000800UL

/* Frame control ids. */
#define FID_SYSMENU 0x8002
#define FID_TITLEBAR 0x8003
#define FID_MENU 0x8005
#define FID_CLIENT 0x8008

/* System commands, the system menu's item ids. */
#define SC_SIZE 0x8000
#define SC_MOVE 0x8001
#define SC_MINIMIZE 0x8002
#define SC_MAXIMIZE 0x8003
#define SC_CLOSE 0x8004
#define SC_SYSMENU 0x8007
#define SC_RESTORE 0x8008

/* Window placement. */
#define SWP_SIZE 0x0001
#define SWP_MOVE 0x0002
#define SWP_ZORDER 0x0004
#define SWP_SHOW 0x0008
#define SWP_HIDE 0x0010
#define SWP_ACTIVATE 0x0080
struct SWP {
    ULONG fl;
    LONG cy;
    LONG cx;
    LONG y;
    LONG x;
    HWND hwndInsertBehind;
    HWND hwnd;
};
typedef SWP *PSWP;

/* A queued message. */
struct QMSG {
    HWND hwnd;
    ULONG msg;
    MPARAM mp1;
    MPARAM mp2;
    ULONG time;
    POINTL ptl;
};
typedef QMSG *PQMSG;

/* Menus: item styles, attributes, messages and the item record. */
#define MIS_TEXT 0x0001
#define MIS_SEPARATOR 0x0004
#define MIS_SUBMENU 0x0010
#define MIS_SYSCOMMAND 0x0040
#define MIA_CHECKED 0x2000
#define MIA_DISABLED 0x4000
#define MIT_END ((SHORT)-1)
#define MIT_NONE ((SHORT)-1)
#define MIT_ERROR ((SHORT)-1)
#define MM_INSERTITEM 0x0180
#define MM_DELETEITEM 0x0181
#define MM_QUERYITEM 0x0182
#define MM_QUERYITEMCOUNT 0x0184
#define MM_ITEMIDFROMPOSITION 0x0189
#define MM_QUERYITEMATTR 0x0190
#define MM_SETITEMATTR 0x0192
#define MM_QUERYITEMTEXT 0x018B
struct MENUITEM {
    SHORT iPosition;
    USHORT afStyle;
    USHORT afAttribute;
    USHORT id;
    HWND hwndSubMenu;
    ULONG hItem;
};
typedef MENUITEM *PMENUITEM;

/* Static text, buttons and sliders. */
#define SS_TEXT 0x0001
#define DT_LEFT 0x0000
#define DT_TOP 0x0000
#define DT_CENTER 0x0100
#define DT_RIGHT 0x0200
#define DT_VCENTER 0x0400
#define DT_BOTTOM 0x0800
#define BS_PUSHBUTTON 0
#define BS_CHECKBOX 1
#define BS_AUTOCHECKBOX 2
#define BS_DEFAULT 0x0400
#define SLS_HORIZONTAL 0x0000
#define SLS_SNAPTOINCREMENT 0x0008
#define SLM_QUERYSLIDERINFO 0x036C
#define SLM_SETSLIDERINFO 0x0371
#define SMA_SLIDERARMPOSITION 0x0003
#define SMA_RANGEVALUE 0x0000
#define SLN_CHANGE 1
/* Slider control data: the number of arm positions on each scale. */
struct SLDCDATA {
    ULONG cbSize;
    USHORT usScale1Increments;
    USHORT usScale1Spacing;
    USHORT usScale2Increments;
    USHORT usScale2Spacing;
};

/* Message boxes: buttons, icons, flags and answers. */
#define MB_OK 0x0000
#define MB_OKCANCEL 0x0001
#define MB_RETRYCANCEL 0x0002
#define MB_ABORTRETRYIGNORE 0x0003
#define MB_YESNO 0x0004
#define MB_YESNOCANCEL 0x0005
#define MB_CANCEL 0x0006
#define MB_ENTER 0x0007
#define MB_ENTERCANCEL 0x0008
#define MB_NOICON 0x0000
#define MB_ICONQUESTION 0x0010
#define MB_WARNING 0x0020
#define MB_INFORMATION 0x0030
#define MB_ERROR 0x0040
#define MB_MOVEABLE 0x4000
#define MBID_OK 1
#define MBID_CANCEL 2
#define MBID_ABORT 3
#define MBID_RETRY 4
#define MBID_IGNORE 5
#define MBID_YES 6
#define MBID_NO 7
#define MBID_ENTER 9
#define MBID_ERROR 0xFFFF

/* The standard file dialog's record. szFullFile holds any path of this
   system. */
#define FDS_CENTER 0x00000001UL
#define FDS_OPEN_DIALOG 0x00000100UL
#define FDS_SAVEAS_DIALOG 0x00000200UL
struct FILEDLG {
    ULONG cbSize;
    ULONG fl;
    ULONG ulUser;
    LONG lReturn;
    LONG lSRC;
    PSZ pszTitle;
    PSZ pszOKButton;
    PFNWP pfnDlgProc;
    PSZ pszIType;
    HMODULE hMod;
    CHAR szFullFile[PATH_MAX];
    USHORT usDlgId;
    SHORT x;
    SHORT y;
};
typedef FILEDLG *PFILEDLG;

/* Anchor block and message queue. WinInitialize opens the display; it and
   every windowing call run on that one thread. The program has one message
   queue, which every posted message goes to: a second WinCreateMsgQueue
   while it exists is refused (PMERR_MSG_QUEUE_ALREADY_EXISTS), and
   WinDestroyMsgQueue drops what it still holds. */
HAB WinInitialize(ULONG flOptions);
BOOL WinTerminate(HAB hab);
HMQ WinCreateMsgQueue(HAB hab, LONG cmsg);
BOOL WinDestroyMsgQueue(HMQ hmq);

/* Windows. */
BOOL WinRegisterClass(HAB hab, PCSZ pszClassName, PFNWP pfnWndProc, ULONG flStyle, ULONG cbWindowData);
/* Creates a frame with the asked controls and a client of class
   pszClientClass; the client's WM_CREATE runs before this returns. */
HWND WinCreateStdWindow(HWND hwndParent, ULONG flStyle, PULONG pflCreateFlags, PCSZ pszClientClass,
                        PCSZ pszTitle, ULONG flClientStyle, HMODULE hmod, ULONG idResources, PHWND phwndClient);
BOOL WinDestroyWindow(HWND hwnd);
BOOL WinIsWindow(HAB hab, HWND hwnd);
BOOL WinSetWindowText(HWND hwnd, PCSZ pszText);
/* What assistive technologies say of a window that draws itself: a name
   and a description, both plain text. */
BOOL WinSetWindowDescription(HWND hwnd, PCSZ pszName, PCSZ pszDescription);
/* Copies at most cchBufferMax - 1 characters of the text into pchBuffer
   (output); returns the length copied. */
LONG WinQueryWindowText(HWND hwnd, LONG cchBufferMax, PCHAR pchBuffer);
BOOL WinSetWindowPos(HWND hwnd, HWND hwndInsertBehind, LONG x, LONG y, LONG cx, LONG cy, ULONG fl);
/* Position and size of hwnd in its parent (the desktop for a frame). */
BOOL WinQueryWindowPos(HWND hwnd, PSWP pswp);
/* The window's own rectangle, origin (0, 0). */
BOOL WinQueryWindowRect(HWND hwnd, PRECTL prclDest);
HWND WinWindowFromID(HWND hwndParent, ULONG id);
BOOL WinEnableWindow(HWND hwnd, BOOL fEnable);

/* Messages. WinGetMsg returns FALSE for WM_QUIT; it makes a WM_PAINT for
   an invalid window only when nothing else is queued. */
BOOL WinGetMsg(HAB hab, PQMSG pqmsg, HWND hwndFilter, ULONG msgFilterFirst, ULONG msgFilterLast);
MRESULT WinDispatchMsg(HAB hab, const QMSG *pqmsg);
BOOL WinPostMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT WinSendMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT WinDefWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

/* Painting. */
HPS WinBeginPaint(HWND hwnd, HPS hps, PRECTL prclPaint);
BOOL WinEndPaint(HPS hps);
BOOL WinInvalidateRect(HWND hwnd, const RECTL *prcl, BOOL fIncludeChildren);
BOOL WinInvalidateRegion(HWND hwnd, HRGN hrgn, BOOL fIncludeChildren);
HDC WinOpenWindowDC(HWND hwnd);
/* A presentation space of the window; HWND_DESKTOP gives the screen's. */
HPS WinGetPS(HWND hwnd);
BOOL WinReleasePS(HPS hps);

/* Maps the palette selected in hps onto the window's screen colours (*pcclr
   entries); returns how many colours changed, 0 when none did. */
LONG WinRealizePalette(HWND hwnd, HPS hps, PULONG pcclr);

/* Dialogs. WinDlgBox runs the template idDlg modally, keeping every other
   window's messages flowing, and returns the WinDismissDlg result. */
ULONG WinDlgBox(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod, ULONG idDlg,
                PVOID pCreateParams);
BOOL WinDismissDlg(HWND hwndDlg, ULONG usResult);
MRESULT WinDefDlgProc(HWND hwndDlg, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT WinSendDlgItemMsg(HWND hwndDlg, ULONG idItem, ULONG msg, MPARAM mp1, MPARAM mp2);

/* Resources of module hmod (NULLHANDLE: the program's own). Texts are cut
   to cchBufferMax - 1 characters; the length copied is returned, 0 for an
   unknown id. */
LONG WinLoadString(HAB hab, HMODULE hmod, ULONG id, LONG cchBufferMax, PSZ pchBuffer);
ULONG WinLoadMessage(HAB hab, HMODULE hmod, ULONG id, LONG cchBufferMax, PSZ pchBuffer);

/* A modal message box; returns the MBID_ of the button pressed. */
ULONG WinMessageBox(HWND hwndParent, HWND hwndOwner, PCSZ pszText, PCSZ pszCaption, ULONG idWindow,
                    ULONG flStyle);

/* The standard file dialog, modal; fills pfild's lReturn and szFullFile. */
HWND WinFileDlg(HWND hwndParent, HWND hwndOwner, PFILEDLG pfild);

/* Pointers: the system's shapes, and the one shown over the program's
   windows. */
#define SPTR_ARROW 1
#define SPTR_WAIT 3
HPOINTER WinQuerySysPointer(HWND hwndDesktop, LONG lId, BOOL fCopy);
BOOL WinSetPointer(HWND hwndDesktop, HPOINTER hptrNew);

/* A short sound. */
ULONG DosBeep(ULONG ulFrequency, ULONG ulDuration);

/* Hands the program's command line to the windowing system before
   WinInitialize, which opens the display: its standard options (-display,
   -platform, -style) are read, and taken out of argv, there. */
void PlatformSetCommandLine(int *argc, char **argv);

#endif
