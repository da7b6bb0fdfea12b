/*
 * The menu's commands: a table over the command ids, each enabled entry
 * to its handler, every other id to the default window procedure.
 */
#include "palette/palette.h"
#include "shell/skorvane.h"

namespace {

MRESULT CommandQuit(HWND hwnd)
{
    FitsFreeImage(&FITSHeader, Image);
    Image = nullptr;
    WinPostMsg(hwnd, WM_CLOSE, MPVOID, MPVOID);
    return (MRESULT)0;
}

MRESULT CommandRefresh(HWND hwnd)
{
    return (MRESULT)(uintptr_t)WinInvalidateRegion(hwnd, NULLHANDLE, FALSE);
}

MRESULT CommandPalCtrlOf(HWND)
{
    return CommandPalCtrl();
}

MRESULT CommandProdInfoOf(HWND)
{
    return CommandProdInfo();
}

typedef MRESULT (*PFNCOMMAND)(HWND hwnd);

/* One slot per id from IDM_NEW to IDM_PRODINFO; null slots have no
   handler (their entries are disabled). */
const PFNCOMMAND MainCommands[IDM_PRODINFO - IDM_NEW + 1] = {
    CommandNew,         /* IDM_NEW */
    nullptr,            /* IDM_OPEN */
    nullptr,            /* IDM_CONVERT */
    nullptr,            /* IDM_FILEPALETTE */
    nullptr,            /* IDM_INFORMATIONS */
    CommandQuit,        /* IDM_QUIT */
    nullptr,            /* IDM_ZOOM */
    nullptr,            /* IDM_ZOOMIN */
    nullptr,            /* IDM_NORMALSIZE */
    nullptr,            /* IDM_ZOOMOUT */
    nullptr,            /* IDM_PALETTE */
    CommandPalCtrlOf,   /* IDM_PALCTRL */
    CommandNegativePal, /* IDM_INVERT */
    CommandRefresh,     /* IDM_REFRESH */
    nullptr,            /* IDM_HELP */
    nullptr,            /* IDM_HELPINDEX */
    nullptr,            /* IDM_GENERALHELP */
    nullptr,            /* IDM_USINGHELP */
    nullptr,            /* IDM_KEYSHELP */
    CommandProdInfoOf,  /* IDM_PRODINFO */
};
static_assert(IDM_QUIT - IDM_NEW == 5 && IDM_PALCTRL - IDM_NEW == 11 && IDM_INVERT - IDM_NEW == 12 &&
                  IDM_REFRESH - IDM_NEW == 13,
              "the command table follows the menu ids");

} // namespace

MRESULT MainCommand(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    USHORT id = SHORT1FROMMP(mp1);
    if (id >= IDM_NEW && id <= IDM_PRODINFO && MainCommands[id - IDM_NEW] != nullptr)
        return MainCommands[id - IDM_NEW](hwnd);
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}
