/*
 * A small client of the windowing layer for the real-window test: it draws
 * two bands of palette indices, and its Animate command rewrites the
 * palette so that the bands change colour without being drawn again.
 */
#include "platform/pmres.h"
#include "platform/pmwin.h"

namespace {

// The menu's two items, Animate with id 2 and Quit with id 3, are the ids WM_COMMAND compares;
// menu 1 holds both, and 1 is the id passed to WinCreateStdWindow.
const MENUTEMPLATEITEM items[] = {
    {0, "~Animate", 2, MIS_TEXT, 0},
    {0, "~Quit", 3, MIS_TEXT, 0},
};
const MENUTEMPLATE menus[] = {{1, items, 2}};

HAB hab;
HPS hps;
HPAL hpal;
ULONG table[2] = {0x01FF0000, 0x0100FF00};  // red, green

MRESULT DemoProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    // The palette is created and selected once, here; each WM_PAINT realizes it again before
    // drawing with its indices.
    case WM_CREATE: {
        SIZEL size = {0, 0};
        hps = GpiCreatePS(hab, WinOpenWindowDC(hwnd), &size, PU_PELS | GPIT_MICRO | GPIA_ASSOC);
        hpal = GpiCreatePalette(hab, 0, LCOLF_CONSECRGB, 2, table);
        GpiSelectPalette(hps, hpal);
        return (MRESULT)0;
    }
    case WM_PAINT: {
        WinBeginPaint(hwnd, hps, nullptr);
        ULONG n = 2;
        // The palette is realized before drawing, so that indices 0 and 1 reach its two entries; n
        // passes the count of entries.
        WinRealizePalette(hwnd, hps, &n);
        RECTL r;
        WinQueryWindowRect(hwnd, &r);
        // The left band runs from the origin to b in index 0, and the right band from the middle
        // to c in index 1; at 300 pels wide, they split at x = 150.
        POINTL a = {0, 0}, b = {r.xRight / 2, r.yTop}, c = {r.xRight, r.yTop};
        GpiSetColor(hps, 0);
        GpiMove(hps, &a);
        GpiBox(hps, DRO_FILL, &b, 0, 0);
        POINTL m = {r.xRight / 2, 0};
        GpiSetColor(hps, 1);
        GpiMove(hps, &m);
        GpiBox(hps, DRO_FILL, &c, 0, 0);
        WinEndPaint(hps);
        return (MRESULT)0;
    }
    case WM_COMMAND:
        if (SHORT1FROMMP(mp1) == 2) {
            ULONG now[2] = {0x010000FF, 0x01FFFF00};  // blue, yellow
            // Both entries are rewritten from index 0 in place; pels already drawn in indices 0
            // and 1 take the new colours, with no WM_PAINT.
            GpiAnimatePalette(hpal, LCOLF_CONSECRGB, 0, 2, now);
        } else if (SHORT1FROMMP(mp1) == 3) {
            WinPostMsg(hwnd, WM_CLOSE, MPVOID, MPVOID);
        }
        return (MRESULT)0;
    case WM_DESTROY:
        // The palette is deselected before it is deleted, and only then is the presentation space
        // destroyed.
        GpiSelectPalette(hps, NULLHANDLE);
        GpiDeletePalette(hpal);
        GpiDestroyPS(hps);
        return (MRESULT)0;
    default:
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

} // namespace

// The table holds only the one menu table; it is set before the frame is made, since FCF_MENU asks
// for menu 1.
const RESOURCETABLE DemoResources = {menus, 1, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0};

int main()
{
    PlatformSetResources(&DemoResources);
    hab = WinInitialize(0);
    HMQ hmq = WinCreateMsgQueue(hab, 0);
    WinRegisterClass(hab, "Demo", DemoProc, CS_SIZEREDRAW, 0);
    ULONG fcf = FCF_TITLEBAR | FCF_SYSMENU | FCF_MENU | FCF_SIZEBORDER;
    HWND client;
    HWND frame = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &fcf, "Demo", "Palette demo", 0, NULLHANDLE, 1, &client);
    WinSetWindowPos(frame, HWND_TOP, 100, 100, 300, 200, SWP_SIZE | SWP_MOVE | SWP_SHOW | SWP_ACTIVATE);
    QMSG q;
    // The loop runs until WinGetMsg returns 0.
    while (WinGetMsg(hab, &q, NULLHANDLE, 0, 0))
        WinDispatchMsg(hab, &q);
    WinDestroyWindow(frame);
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
    return 0;
}
