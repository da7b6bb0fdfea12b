/*
 * The grey palette: the ids its dialog shares with the resources, its user
 * messages, the palette state, and its routines and message handlers.
 */
#ifndef SKORVANE_PALETTE_H
#define SKORVANE_PALETTE_H

#include "platform/pmwin.h"

/* The palette controller dialog and its controls. */
#define IDD_PALCTRL 1027
#define IDC_SLOPE 1028
#define IDC_INTERCEPT 1029
#define IDC_ROTATE 1030
#define IDC_SLOPE_LOW 1031
#define IDC_SLOPE_HIGH 1032
#define IDC_INTERCEPT_LOW 1033
#define IDC_INTERCEPT_HIGH 1034
#define IDC_SLOPE_LABEL 103
#define IDC_INTERCEPT_LABEL 104

/* User messages of the main window. */
#define WM_CHGPALETTE (WM_USER + 1)  /* mp1 slope slider state, mp2 intercept slider state */
#define WM_CREATELUT (WM_USER + 2)   /* rebuild ulColorTable from PalSlope and PalIntercept */

/* Increments on each slider of the controller. */
#define PAL_SLIDER_INCREMENTS 100

/* The most grey levels the ramp has. */
#define PAL_MAXCOLORS 64

/* Palette state, for the whole run. */
extern double PalSlope;                  /* slope of the ramp; negative once inverted */
extern double PalIntercept;              /* intercept, as a fraction of the palette */
extern int16_t bNegative;                /* 0, or all ones while inverted */
extern ULONG ulColorTable[PAL_MAXCOLORS]; /* the ramp, 0x01gggggg entries */
extern LONG lColorsToShow;               /* entries in use, at most 64 */
extern HPAL hpal;                        /* the logical palette of the ramp */
extern HPS hps;                          /* the main window's presentation space */
extern HDC hdc;                          /* the main window's device context */
/* The last state each slider of the controller reported, for the run. */
extern MPARAM mpSlopeState;
extern MPARAM mpInterceptState;

/* Fills table[0 ... count-1] (output) with the ramp of the given intercept
   and slope, each entry flagged with flags; returns 1. */
int16_t PalCreateLUT(double intercept, double slope, ULONG count, ULONG *table, ULONG flags);
/* Turns the two slider state words into the ramp's slope and intercept
   (outputs), mirrored while negative is set. */
void PalMapSliders(MPARAM mpSlope, MPARAM mpIntercept, int16_t negative, double *slope, double *intercept);
/* Where the controller sets its arms when it opens, in pels along a track
   of track pels: the slope arm from the ramp's angle, the intercept arm
   from the intercept, mirrored while negative is set. */
LONG PalSlopeArm(double slope, double track);
LONG PalInterceptArm(double intercept, int16_t negative, double track);
/* Reverses the first count entries of table (in/out). */
void PalReverseLUT(ULONG *table, LONG count);

/* Pushes ulColorTable to the palette and the palette to hwnd's screen
   colours; the window is never invalidated for it. */
void PalAnimate(HWND hwnd);

/* Handlers of the main window's messages and commands. */
MRESULT MainCreate(HWND hwnd);
MRESULT MainCreateLUT(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT MainChgPalette(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT MainRealizePalette(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT CommandNegativePal(HWND hwnd);
/* The palette controller dialog: its procedure, and its modal run. */
MRESULT PalControler(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT CommandPalCtrl(void);

#endif
