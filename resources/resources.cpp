/*
 * The viewer's resources: the main window's menu, the palette controller
 * and product information dialogs, and the icon, with the program's texts
 * (resources/texts.cpp). Texts are in code page 437 (plain ASCII here).
 */
#include "palette/palette.h"
#include "platform/pmres.h"
#include "resources/icon.h"
#include "resources/texts.h"
#include "shell/skorvane.h"

namespace {

// Shorthands for the menu rows' style and attribute columns: a text item, a text item that opens a
// pull-down, and the disabled attribute.
const USHORT TEXT = MIS_TEXT;
const USHORT SUB = MIS_TEXT | MIS_SUBMENU;
const USHORT OFF = MIA_DISABLED;

// Each row is level, text, command id, style and attribute. A level-1 row belongs to the nearest
// level-0 row above it, and the tilde marks the mnemonic letter. Every row disabled here has a
// null slot in the command table of shell/command.cpp.
const MENUTEMPLATEITEM mainMenu[] = {
    {0, "~File", IDM_FILE, SUB, 0},
    {1, "~New", IDM_NEW, TEXT, 0},
    {1, "~Open", IDM_OPEN, TEXT, OFF},
    {1, "~Convert", IDM_CONVERT, TEXT, OFF},
    {1, "~Palette", IDM_FILEPALETTE, TEXT, OFF},
    {1, "~Informations", IDM_INFORMATIONS, TEXT, OFF},
    {1, "~Quit", IDM_QUIT, TEXT, 0},
    {0, "~Zoom", IDM_ZOOM, SUB, OFF},
    {1, "Zoom ~in 2x", IDM_ZOOMIN, TEXT, OFF},
    {1, "~Normalsize", IDM_NORMALSIZE, TEXT, OFF},
    {1, "Zoom ~out 2x", IDM_ZOOMOUT, TEXT, OFF},
    {0, "~Palette", IDM_PALETTE, SUB, 0},
    {1, "~Controler", IDM_PALCTRL, TEXT, 0},
    {1, "~Invert", IDM_INVERT, TEXT, 0},
    /* Declared with an empty submenu: choosing it gives the command. */
    {0, "~Refresh", IDM_REFRESH, SUB, 0},
    {0, "~Help", IDM_HELP, SUB, 0},
    {1, "Help ~index", IDM_HELPINDEX, TEXT, OFF},
    {1, "~General help", IDM_GENERALHELP, TEXT, OFF},
    {1, "~Using help", IDM_USINGHELP, TEXT, OFF},
    {1, "~Keys help", IDM_KEYSHELP, TEXT, OFF},
    {1, "", 0, MIS_SEPARATOR, OFF},
    {1, "~Product information", IDM_PRODINFO, TEXT, 0},
};
// The single menu template, loaded under the main window's id. Its row count comes from the array,
// so adding rows needs no other change.
const MENUTEMPLATE menus[] = {{ID_MAINWND, mainMenu, sizeof mainMenu / sizeof *mainMenu}};

// Both slider scales get PAL_SLIDER_INCREMENTS steps. The slope and intercept sliders share this
// data, and SLS_SNAPTOINCREMENT makes them stop only on those steps.
const SLDCDATA sliderData = {sizeof(SLDCDATA), PAL_SLIDER_INCREMENTS, 0, PAL_SLIDER_INCREMENTS, 0};
const ULONG SLIDER = SLS_HORIZONTAL | SLS_SNAPTOINCREMENT | WS_GROUP | WS_TABSTOP | WS_VISIBLE;
// Top-left text for slider labels; CENTRED centres the product box's lines both ways.
const ULONG LABEL = SS_TEXT | DT_LEFT | DT_TOP | WS_VISIBLE;
const ULONG CENTRED = SS_TEXT | DT_CENTER | DT_VCENTER | WS_VISIBLE;

// Each row is class, text, id, x, y, width, height, style and control data. The y value grows
// upward: the slope slider at 82 has its label at 73 below it and its end marks at 96 above it.
const DLGTITEM palCtrlItems[] = {
    {WC_SLIDER, "", IDC_SLOPE, 24, 82, 120, 10, SLIDER, &sliderData},
    {WC_SLIDER, "", IDC_INTERCEPT, 24, 56, 120, 10, SLIDER, &sliderData},
    {WC_STATIC, "Slope", IDC_SLOPE_LABEL, 72, 73, 24, 8, LABEL, nullptr},
    {WC_STATIC, "Intercept", IDC_INTERCEPT_LABEL, 65, 45, 39, 8, LABEL, nullptr},
    {WC_BUTTON, "Rotate palette", IDC_ROTATE, 47, 29, 74, 10, BS_AUTOCHECKBOX | WS_DISABLED | WS_VISIBLE, nullptr},
    {WC_BUTTON, "OK", IDC_OK, 64, 6, 40, 14, BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE, nullptr},
    {WC_STATIC, "0 %", IDC_SLOPE_LOW, 40, 96, 18, 8, LABEL, nullptr},
    {WC_STATIC, "100 %", IDC_SLOPE_HIGH, 105, 96, 31, 8, LABEL, nullptr},
    {WC_STATIC, "0", IDC_INTERCEPT_LOW, 46, 67, 6, 8, LABEL, nullptr},
    {WC_STATIC, "1", IDC_INTERCEPT_HIGH, 117, 67, 9, 8, LABEL, nullptr},
};

// The name and version lines come from SKORVANE_NAME and SKORVANE_VERSION, so the box follows
// those macros.
const DLGTITEM prodInfoItems[] = {
    {WC_STATIC, SKORVANE_NAME, IDC_PRODNAME, 6, 67, 137, 15, CENTRED, nullptr},
    {WC_STATIC, "FITS image viewer", IDC_PRODDESC, 16, 60, 116, 8, CENTRED, nullptr},
    {WC_STATIC, SKORVANE_VERSION, IDC_PRODVERSION, 46, 48, 56, 8, CENTRED, nullptr},
    {WC_STATIC, "InterNet: skorvane@example.org", IDC_PRODCONTACT, 5, 18, 138, 8, CENTRED, nullptr},
    {WC_BUTTON, "OK", IDC_OK, 54, 2, 40, 14, BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE, nullptr},
};

const ULONG DIALOG = FCF_TITLEBAR | FCF_SYSMENU | FCF_DLGBORDER;
// Each row is dialog id, title, frame flags, x, y, width, height, items and item count.
// CommandProdInfo loads IDD_PRODINFO with WinDlgBox.
const DLGTEMPLATE dialogs[] = {
    {IDD_PALCTRL, "Palette controler", DIALOG, 273, 164, 172, 110, palCtrlItems,
     sizeof palCtrlItems / sizeof *palCtrlItems},
    {IDD_PRODINFO, "Product Info", DIALOG, 300, 300, 148, 84, prodInfoItems,
     sizeof prodInfoItems / sizeof *prodInfoItems},
};

// The icon is stored under the main window's id, with its byte count taken from the array.
const RESICON icons[] = {{ID_MAINWND, SkorvaneIcon, sizeof SkorvaneIcon}};

} // namespace

/* Filled when the program starts: the texts' counts are known only then. */
const RESOURCETABLE &ViewerResources()
{
    // The menu, dialog and icon counts are written as literals (1, 2, 1), so they must be changed
    // by hand when those arrays change.
    static const RESOURCETABLE table = {
        menus, 1, dialogs, 2, TextStrings, cTextStrings, TextMessages, cTextMessages, icons, 1,
    };
    return table;
}
