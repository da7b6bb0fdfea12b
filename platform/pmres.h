/*
 * The program's resources as data compiled into the executable: menu and
 * dialog templates, string and message tables, icons, each under a numeric
 * id. The program hands its table to the layer (PlatformSetResources);
 * NULLHANDLE as a resource module means that table.
 */
#ifndef SKORVANE_PMRES_H
#define SKORVANE_PMRES_H

#include "platform/pmtypes.h"

/* One entry of a menu template: level 0 is an entry of the menu bar, level
   1 an item of the submenu of the last level-0 entry before it. An entry
   styled MIS_SUBMENU with no items after it has an empty submenu. */
struct MENUTEMPLATEITEM {
    USHORT level;
    PCSZ text; /* "~" marks the mnemonic */
    USHORT id;
    USHORT afStyle;
    USHORT afAttribute;
};

struct MENUTEMPLATE {
    ULONG id;
    const MENUTEMPLATEITEM *items;
    ULONG count;
};

/* Control classes of dialog templates. */
#define WC_STATIC "Static"
#define WC_BUTTON "Button"
#define WC_SLIDER "Slider"

/* One control of a dialog template; positions in dialog units, origin at
   the lower left of the dialog. pCtlData: SLDCDATA for a slider. */
struct DLGTITEM {
    PCSZ pszClass;
    PCSZ pszText;
    USHORT id;
    SHORT x, y, cx, cy;
    ULONG flStyle;
    const void *pCtlData;
};

struct DLGTEMPLATE {
    ULONG id;
    PCSZ pszTitle;
    ULONG flFrame; /* FCF_ flags of the dialog's frame */
    SHORT x, y, cx, cy;
    const DLGTITEM *items;
    ULONG count;
};

/* A text of the string or the message table. */
struct RESTEXT {
    ULONG id;
    PCSZ text;
};

/* An icon: its id and a picture in a format the toolkit reads (PNG). */
struct RESICON {
    ULONG id;
    const unsigned char *data;
    ULONG size;
};

struct RESOURCETABLE {
    const MENUTEMPLATE *menus;
    ULONG cMenus;
    const DLGTEMPLATE *dialogs;
    ULONG cDialogs;
    const RESTEXT *strings;
    ULONG cStrings;
    const RESTEXT *messages;
    ULONG cMessages;
    const RESICON *icons;
    ULONG cIcons;
};

/* Hands the program's own resources to the layer, before anything loads
   one; until then there are none. The layer keeps the pointer for the
   process's life; the table must last as long. */
void PlatformSetResources(const RESOURCETABLE *table);

/* Lookups by id in the program's table (hmod NULLHANDLE); null when absent,
   with the error recorded. */
const MENUTEMPLATE *ResFindMenu(HMODULE hmod, ULONG id);
const DLGTEMPLATE *ResFindDialog(HMODULE hmod, ULONG id);
const RESICON *ResFindIcon(HMODULE hmod, ULONG id);

#endif
