/*
 * The resources of the windowing tests: a menu, dialogs (one naming a
 * control class that does not exist), strings and messages.
 */
#include "platform/pmres.h"
#include "platform/pmwin.h"

namespace {

// Entries of 1 belong to the submenu of the 0 entry before them. The tests find id 12 only when
// submenus are searched, and find id 13 at position 3 with the separator counted. "~Go" has
// nothing under it and arrives as command 20.
const MENUTEMPLATEITEM menuItems[] = {
    {0, "~File", 10, MIS_TEXT | MIS_SUBMENU, 0},
    {1, "~New", 11, MIS_TEXT, 0},
    {1, "~Old", 12, MIS_TEXT, MIA_DISABLED},
    {1, "", 0, MIS_SEPARATOR, 0},
    {1, "~Quit", 13, MIS_TEXT, 0},
    {0, "~Go", 20, MIS_TEXT | MIS_SUBMENU, 0},
};
// Menu 1 is the one each test frame loads with FCF_MENU.
const MENUTEMPLATE menus[] = {{1, menuItems, sizeof menuItems / sizeof *menuItems}};

// The modal dialog test expects the arm to snap to 100 stops.
const SLDCDATA slider = {sizeof(SLDCDATA), 100, 0, 100, 0};
const DLGTITEM dialogItems[] = {
    {WC_SLIDER, "", 30, 24, 82, 120, 10, SLS_HORIZONTAL | SLS_SNAPTOINCREMENT | WS_GROUP | WS_TABSTOP | WS_VISIBLE, &slider},
    {WC_STATIC, "Label", 31, 10, 60, 40, 8, SS_TEXT | DT_LEFT | DT_TOP | WS_VISIBLE, nullptr},
    {WC_BUTTON, "~OK", 1, 54, 6, 40, 14, BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE, nullptr},
};
/* Texts that Qt would read as markup, mnemonics or a title placeholder. */
const DLGTITEM textItems[] = {
    {WC_STATIC, "R&D <b>x</b> ~1", 50, 10, 40, 150, 8, SS_TEXT | DT_LEFT | DT_TOP | WS_VISIBLE, nullptr},
    {WC_BUTTON, "~OK", 1, 54, 6, 40, 14, BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE, nullptr},
};
// Dialog 11 uses this, and the test expects it to fail with PMERR_INVALID_CLASS.
const DLGTITEM brokenItems[] = {
    {"NoSuchClass", "", 40, 0, 0, 10, 10, WS_VISIBLE, nullptr},
};
// The item counts are written by hand and must match the arrays.
const DLGTEMPLATE dialogs[] = {
    {10, "Test dialog", FCF_TITLEBAR | FCF_SYSMENU | FCF_DLGBORDER, 100, 100, 172, 110, dialogItems, 3},
    {11, "Broken", FCF_TITLEBAR, 0, 0, 50, 50, brokenItems, 1},
    {12, "Texts [*] & <i>", FCF_TITLEBAR | FCF_SYSMENU | FCF_DLGBORDER, 100, 100, 172, 60, textItems, 2},
};

const RESTEXT strings[] = {{100, "Open new FITS file"}, {101, "*.*"}};
const RESTEXT messages[] = {{1, "Cannot open file "}, {2, " Not enough memory"}};

} // namespace

// A const object at namespace scope has internal linkage without extern, and the test file could
// not reach it.
extern const RESOURCETABLE TestResources;
const RESOURCETABLE TestResources = {menus, 1, dialogs, 3, strings, 2, messages, 2, nullptr, 0};
