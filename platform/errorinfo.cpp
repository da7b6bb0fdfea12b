/*
 * The thread's last error, kept by every failing call of the layer and
 * handed out as an error information block.
 */
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/pmtypes.h"

namespace {

thread_local ERRORID lastError = 0;
thread_local std::string lastText;

} // namespace

void PlatformSetError(ERRORID id, const char *text)
{
    lastError = id;
    lastText = text ? text : "";
}

ERRORID WinGetLastError(HAB)
{
    ERRORID e = lastError;
    lastError = 0;
    lastText.clear();
    return e;
}

PERRINFO WinGetErrorInfo(HAB)
{
    if (lastError == 0)
        return nullptr;
    /* Block: the fixed fields, one 16-bit offset, then the text. */
    size_t offsets = sizeof(ERRINFO);
    size_t text = offsets + sizeof(USHORT);
    size_t size = text + lastText.size() + 1;
    if (size > 0xFFFF)
        size = 0xFFFF;
    auto *block = (char *)calloc(1, size);
    if (block == nullptr)
        return nullptr;
    auto *e = (PERRINFO)block;
    e->cbFixedErrInfo = sizeof(ERRINFO);
    e->idError = lastError;
    e->cDetailLevel = 1;
    e->offaoffszMsg = (ULONG)offsets;
    e->offBinaryData = 0;
    USHORT off = (USHORT)text;
    memcpy(block + offsets, &off, sizeof off);
    memcpy(block + text, lastText.data(), size - text - 1);
    lastError = 0;
    lastText.clear();
    return e;
}

BOOL WinFreeErrorInfo(PERRINFO perriErrorInfo)
{
    free(perriErrorInfo);
    return TRUE;
}
