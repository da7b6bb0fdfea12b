/*
 * The viewer shell: the ids the menu, dialogs and texts share with the
 * resources, the viewer state, and the shell's handlers.
 */
#ifndef SKORVANE_SHELL_H
#define SKORVANE_SHELL_H

#include <climits>

#include "fits/fits.h"
#include "platform/pmwin.h"
#include "resources/texts.h"

/* The main window's resources: menu (and icon). */
#define ID_MAINWND 256
#define IDM_FILE 257
#define IDM_NEW 258
#define IDM_OPEN 259
#define IDM_CONVERT 260
#define IDM_FILEPALETTE 261
#define IDM_INFORMATIONS 262
#define IDM_QUIT 263
#define IDM_ZOOM 264
#define IDM_ZOOMIN 265
#define IDM_NORMALSIZE 266
#define IDM_ZOOMOUT 267
#define IDM_PALETTE 268
#define IDM_PALCTRL 269
#define IDM_INVERT 270
#define IDM_REFRESH 271
#define IDM_HELP 272
#define IDM_HELPINDEX 273
#define IDM_GENERALHELP 274
#define IDM_USINGHELP 275
#define IDM_KEYSHELP 276
#define IDM_PRODINFO 277

/* The product information box; its OK is also the palette controller's. */
#define IDD_PRODINFO 100
#define IDC_PRODNAME 101
#define IDC_PRODDESC 102
#define IDC_PRODVERSION 103
#define IDC_PRODCONTACT 104
#define IDC_OK 11003

/* The viewer's resources: menu, dialogs and icon, with the texts. */
const RESOURCETABLE &ViewerResources();

/* Opens szFileName, named on the command line or dropped on the window. */
#define WM_OPENFILE (WM_USER + 3)

/* The program's name and version, as the caption and the box show them. */
#define SKORVANE_NAME "Skorvane"
#define SKORVANE_VERSION "Version 0.2"

/* Texts that hold a path: any path of this system, with the error text
   before it. */
#define CCH_PATH PATH_MAX

/* Viewer state. */
extern HAB hab;
extern HWND hwndFrame;
extern HWND hwndClient;
extern LONG lHasPalMan;
extern char szFileName[CCH_PATH];
extern char szFitsName[CCH_PATH];
extern int16_t bNewFileRead;
extern int16_t bFirstIteration;
extern FITSHEADER FITSHeader;
extern double *Image;
extern double ZeroPoint;
extern double Slope;
extern char szErrMsg[CCH_ERRMSG];
extern char szErrMsgTitle[81];
extern PSZ pszErrMsg;

/* The main window and start-up. */
MRESULT MainProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
void AbortProg(HWND hwndOwner, HWND hwnd);
/* Removes the greyed entries and the separators of a dialog's system menu. */
void SetSysMenu(HWND hwndDlg);
/* Shows szErrMsg in the viewer's error box, owned by hwndOwner. */
void MainErrorBox(HWND hwndOwner);

/* Reads the command line: -1 to go on, with file (output, size bytes) the
   absolute path to open or empty; otherwise the exit status, after the
   help, the version or a complaint is printed. */
int MainCommandLine(int argc, char *argv[], char *file, size_t size);

/* The file named on the command line, read while the toolkit starts
   (shell/readahead.cpp): MainStartReadAhead before the window exists;
   MainTakeReadAhead, in the opening path, joins it and, when name is the
   file read and it has not changed since, puts its header, samples and
   range into FITSHeader and Image and returns true; false leaves the file
   to the ordinary reading. MainJoinReadAhead waits for its end (the open
   does so through MainTakeReadAhead); MainEndReadAhead joins and drops one
   not taken. A file rewritten in place with the same size within the
   file system's clock tick of the read cannot be told from the one read. */
void MainStartReadAhead(const char *name);
void MainJoinReadAhead(void);
bool MainTakeReadAhead(const char *name);
void MainEndReadAhead(void);

/* Handlers. */
MRESULT MainCommand(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT CommandNew(HWND hwnd);
/* The part of File > New after the dialog: loads szFileName. */
MRESULT CommandNewOpen(HWND hwnd);
/* WM_OPENFILE: opens szFileName as File > New with OK on it would. */
MRESULT MainOpenFile(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
/* DM_DROPFILE: opens the file dropped on the window. */
MRESULT MainDropFile(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
/* Tells the client window hwnd's readers what it shows: the file, its
   size, sample type and range, the grey scale and the ramp. */
void MainDescribePicture(HWND hwnd);
MRESULT MainPaint(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT ProdInfo(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT CommandProdInfo(void);

#endif
