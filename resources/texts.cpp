/*
 * The program's string and message tables. Texts are in code page 437
 * (plain ASCII here).
 */
#include "resources/texts.h"

const RESTEXT TextStrings[] = {
    {IDS_OPENNEW, "Open new FITS file"},
    {IDS_OPEN, "Open FITS file"},
    {IDS_FILEMASK, "*.*"},
};
const ULONG cTextStrings = sizeof TextStrings / sizeof *TextStrings;

const RESTEXT TextMessages[] = {
    {IDMSG_CANNOTOPEN, "Cannot open file "},
    {IDMSG_NOMEMORY, " Not enough memory to open image"},
    {IDMSG_NOPALMAN, "Palette Manager unavailable"},
};
const ULONG cTextMessages = sizeof TextMessages / sizeof *TextMessages;

const RESOURCETABLE TextResources = {
    nullptr, 0, nullptr, 0, TextStrings, cTextStrings, TextMessages, cTextMessages, nullptr, 0,
};
