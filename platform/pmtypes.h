/*
 * The platform's basic types: fixed-width integers under their platform
 * names, handles, points and sizes, message parameters and the helpers
 * that pack and unpack them, and the error codes recorded by every call.
 */
#ifndef SKORVANE_PMTYPES_H
#define SKORVANE_PMTYPES_H

#include <cstdint>

typedef int16_t SHORT;
typedef uint16_t USHORT;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef uint32_t BOOL;
typedef char CHAR;
typedef unsigned char UCHAR;
typedef char *PSZ;
typedef char *PCHAR;
typedef const char *PCSZ;
typedef void *PVOID;
typedef LONG *PLONG;
typedef ULONG *PULONG;

#define TRUE 1
#define FALSE 0

/* Every handle is a 32-bit value: a kind, a generation and a slot, so that
   a stale or foreign handle is recognised and refused. Zero is no handle. */
typedef ULONG LHANDLE;
typedef LHANDLE HAB;
typedef LHANDLE HMQ;
typedef LHANDLE HWND;
typedef LHANDLE HPS;
typedef LHANDLE HDC;
typedef LHANDLE HPAL;
typedef LHANDLE HMODULE;
typedef LHANDLE HRGN;
typedef LHANDLE HPOINTER;
#define NULLHANDLE ((LHANDLE)0)

/* Message parameters and results: two words per message. */
typedef void *MPARAM;
typedef void *MRESULT;
#define MPVOID ((MPARAM)0)

#define MPFROMP(p) ((MPARAM)(p))
#define MPFROMHWND(h) ((MPARAM)(uintptr_t)(ULONG)(h))
#define MPFROMLONG(l) ((MPARAM)(uintptr_t)(ULONG)(l))
#define MPFROMSHORT(s) ((MPARAM)(uintptr_t)(ULONG)(USHORT)(s))
#define MPFROM2SHORT(s1, s2) \
    ((MPARAM)(uintptr_t)((ULONG)(USHORT)(s1) | ((ULONG)(USHORT)(s2) << 16)))
#define PVOIDFROMMP(mp) ((PVOID)(mp))
#define HWNDFROMMP(mp) ((HWND)(ULONG)(uintptr_t)(mp))
#define LONGFROMMP(mp) ((LONG)(ULONG)(uintptr_t)(mp))
#define ULONGFROMMP(mp) ((ULONG)(uintptr_t)(mp))
#define SHORT1FROMMP(mp) ((USHORT)(uintptr_t)(mp))
#define SHORT2FROMMP(mp) ((USHORT)((ULONG)(uintptr_t)(mp) >> 16))

#define MRFROMLONG(l) ((MRESULT)(uintptr_t)(ULONG)(l))
#define MRFROMSHORT(s) ((MRESULT)(uintptr_t)(ULONG)(USHORT)(s))
#define MRFROM2SHORT(s1, s2) ((MRESULT)MPFROM2SHORT(s1, s2))
#define MRFROMP(p) ((MRESULT)(p))
#define LONGFROMMR(mr) ((LONG)(ULONG)(uintptr_t)(mr))
#define SHORT1FROMMR(mr) ((USHORT)(uintptr_t)(mr))
#define SHORT2FROMMR(mr) ((USHORT)((ULONG)(uintptr_t)(mr) >> 16))

/* A point and a size in 32-bit coordinates; a rectangle whose top and
   right edges are exclusive. */
struct POINTL {
    LONG x;
    LONG y;
};
typedef POINTL *PPOINTL;
struct SIZEL {
    LONG cx;
    LONG cy;
};
typedef SIZEL *PSIZEL;
struct RECTL {
    LONG xLeft;
    LONG yBottom;
    LONG xRight;
    LONG yTop;
};
typedef RECTL *PRECTL;

/* Error codes: the low half of an ERRORID. */
typedef ULONG ERRORID;
#define PMERR_INVALID_HWND 0x1001
#define PMERR_INVALID_HPS 0x207F
#define PMERR_INVALID_HDC 0x2079
#define PMERR_INVALID_HPAL 0x20C1
#define PMERR_INVALID_HAB 0x1002
#define PMERR_INVALID_HMQ 0x1003
#define PMERR_RESOURCE_NOT_FOUND 0x100A
#define PMERR_INVALID_PARAMETER 0x1208
#define PMERR_INVALID_CLASS 0x1015
#define PMERR_NOT_IN_A_PM_SESSION 0x1051
#define PMERR_QUEUE_FULL 0x1005
#define PMERR_INSUFFICIENT_MEMORY 0x203E
#define PMERR_CLASS_ALREADY_EXISTS 0x1004
#define PMERR_MSG_QUEUE_ALREADY_EXISTS 0x1036

/* The error information block: fixed fields, then an array of 16-bit
   offsets (at offaoffszMsg) of the texts, each counted from the block's
   start. */
struct ERRINFO {
    ULONG cbFixedErrInfo;
    ERRORID idError;
    ULONG cDetailLevel;
    ULONG offaoffszMsg;
    ULONG offBinaryData;
};
typedef ERRINFO *PERRINFO;

/* The layer keeps, for each thread, the last error of a failing call (its
   code and text) until WinGetErrorInfo or WinGetLastError takes it. */
/* Records the error of the failing call. */
void PlatformSetError(ERRORID id, const char *text);
/* The last error of the thread, or null; the caller releases it with
   WinFreeErrorInfo. Taking it clears it. */
PERRINFO WinGetErrorInfo(HAB hab);
BOOL WinFreeErrorInfo(PERRINFO perriErrorInfo);
/* The last error's code, or 0; taking it clears the error, text and all. */
ERRORID WinGetLastError(HAB hab);

#endif
