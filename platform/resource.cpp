/*
 * Loading the program's resources by id: texts cut to the caller's buffer,
 * and the templates the frame and the dialogs are built from.
 */
#include <cstring>

#include "platform/pmres.h"
#include "platform/pmwin.h"

namespace {

// The table handed over by PlatformSetResources. It stays null until then, so every lookup fails
// with PMERR_RESOURCE_NOT_FOUND.
const RESOURCETABLE *programResources = nullptr;

// Only NULLHANDLE names a table. Any other handle records an error and yields null. A missing
// program table also records an error.
const RESOURCETABLE *Module(HMODULE hmod)
{
    if (hmod != NULLHANDLE) {
        PlatformSetError(PMERR_RESOURCE_NOT_FOUND, "Only the program's own resources exist.");
        return nullptr;
    }
    if (programResources == nullptr)
        PlatformSetError(PMERR_RESOURCE_NOT_FOUND, "The program has no resources.");
    return programResources;
}

// Searches in order, so the first entry with the id wins and a later duplicate is never reached.
// When count is 0 the table is not read and the error is recorded.
template <class T> const T *Find(const T *table, ULONG count, ULONG id)
{
    for (ULONG i = 0; i < count; i++)
        if (table[i].id == id)
            return &table[i];
    PlatformSetError(PMERR_RESOURCE_NOT_FOUND, "The resource was not found.");
    return nullptr;
}

// Copies at most cchBufferMax - 1 characters and terminates the result whenever the buffer has
// room. For example, "Hello" into a buffer of 4 gives "Hel" and returns 3. A missing text leaves
// an empty string and returns 0.
LONG CopyText(const RESTEXT *t, LONG cchBufferMax, PSZ pchBuffer)
{
    if (t == nullptr || pchBuffer == nullptr || cchBufferMax <= 0) {
        if (pchBuffer && cchBufferMax > 0)
            pchBuffer[0] = '\0';
        return 0;
    }
    size_t n = strlen(t->text);
    if (n > (size_t)cchBufferMax - 1)
        n = (size_t)cchBufferMax - 1;
    memcpy(pchBuffer, t->text, n);
    pchBuffer[n] = '\0';
    return (LONG)n;
}

} // namespace

void PlatformSetResources(const RESOURCETABLE *table)
{
    programResources = table;
}

const MENUTEMPLATE *ResFindMenu(HMODULE hmod, ULONG id)
{
    const RESOURCETABLE *r = Module(hmod);
    // Null when Module failed, whose error is already recorded.
    return r ? Find(r->menus, r->cMenus, id) : nullptr;
}

const DLGTEMPLATE *ResFindDialog(HMODULE hmod, ULONG id)
{
    const RESOURCETABLE *r = Module(hmod);
    return r ? Find(r->dialogs, r->cDialogs, id) : nullptr;
}

const RESICON *ResFindIcon(HMODULE hmod, ULONG id)
{
    const RESOURCETABLE *r = Module(hmod);
    return r ? Find(r->icons, r->cIcons, id) : nullptr;
}

LONG WinLoadString(HAB, HMODULE hmod, ULONG id, LONG cchBufferMax, PSZ pchBuffer)
{
    const RESOURCETABLE *r = Module(hmod);
    return CopyText(r ? Find(r->strings, r->cStrings, id) : nullptr, cchBufferMax, pchBuffer);
}

ULONG WinLoadMessage(HAB, HMODULE hmod, ULONG id, LONG cchBufferMax, PSZ pchBuffer)
{
    const RESOURCETABLE *r = Module(hmod);
    // The copied length is never negative, so the cast to ULONG keeps it unchanged.
    return (ULONG)CopyText(r ? Find(r->messages, r->cMessages, id) : nullptr, cchBufferMax, pchBuffer);
}
