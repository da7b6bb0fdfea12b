/*
 * Inside the windowing services: the record behind a window handle, one
 * type for each kind of window, and what the layer's files share: the
 * application (win_app.cpp), the window table (win_table.cpp), the queue
 * and loop (win_queue.cpp), painting (win_paint.cpp), placement
 * (win_place.cpp), frames, dialogs, menus and boxes. All of it runs on the
 * thread that made the Qt application.
 */
#ifndef SKORVANE_WIN_INTERNAL_H
#define SKORVANE_WIN_INTERNAL_H

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gpi_internal.h"
#include "platform/pmres.h"
#include "platform/pmwin.h"

#include <QMetaObject>
#include <QPointer>
#include <QPoint>
#include <QRect>
#include <QWidget>

class QDialog;
class QString;

namespace win {

enum Kind { W_NONE, W_FRAME, W_CLIENT, W_DIALOG, W_STATIC, W_BUTTON, W_CHECKBOX, W_SLIDER, W_MENU };

/* A window's record is shared: whoever holds one across a call that may
   destroy the window (a window procedure, a modal loop) keeps it readable,
   and its destroyed flag says what became of the window. */
template <class T> using Ref = std::shared_ptr<T>;

/* What every window has, whatever its kind. */
struct Window {
    virtual ~Window() = default;
    static bool Holds(Kind k) { return k != W_NONE; }
    Kind kind = W_NONE;
    HWND hwnd = NULLHANDLE;
    PFNWP proc = nullptr;      /* the window's procedure */
    HWND parent = NULLHANDLE;  /* HWND_DESKTOP for top-level windows */
    HWND owner = NULLHANDLE;   /* who gets the notifications */
    USHORT id = 0;
    ULONG style = 0;           /* WS_, BS_, SS_ and DT_ bits */
    std::string text;
    QPointer<QWidget> widget;  /* null once Qt has deleted it */
    std::vector<HWND> children;
    bool destroyed = false;    /* WinDestroyWindow has begun on it */
};

/* A window of its own on the desktop: a frame or a dialog, placed by its
   outer rectangle. */
struct TopLevel : Window {
    static bool Holds(Kind k) { return k == W_FRAME || k == W_DIALOG; }
    ULONG frameFlags = 0;      /* FCF_ bits */
    bool placedOuter = false;  /* an outer rectangle was asked for */
    int outerX = 0, outerTop = 0, outerCx = 0, outerCy = 0; /* in Qt's screen coordinates */
    int marginsCx = -1, marginsCy = -1; /* decorations the last placement allowed for */
};

/* The standard window's frame. */
struct Frame : TopLevel {
    static bool Holds(Kind k) { return k == W_FRAME; }
    bool shown = false;        /* shown on the screen at least once */
    bool wantShow = false;     /* created visible, not yet shown */
};

/* A dialog from a template, running modally. */
struct Dialog : TopLevel {
    static bool Holds(Kind k) { return k == W_DIALOG; }
    bool ended = false;        /* its modal loop may stop: dismissed or destroyed */
    bool dismissed = false;    /* WinDismissDlg was called */
    ULONG result = 0;
};

/* The client of a frame: the window that paints, on its own surface. */
struct Client : Window {
    static bool Holds(Kind k) { return k == W_CLIENT; }
    ULONG classStyle = 0;      /* CS_ bits of its class */
    bool invalid = false;      /* wants a WM_PAINT */
    bool erase = false;        /* its background is erased before painting */
    HDC hdc = NULLHANDLE;      /* from WinOpenWindowDC */
    HPS cachedPs = NULLHANDLE; /* for painting without a presentation space */
    /* The colours the screen shows, and whether newer ones wait to be shown
       until the queue holds nothing more for the window. */
    std::vector<ULONG> shownColours;
    bool presentWaiting = false;
};

class SliderWidget;

/* A control of a dialog: static text, push button, check box or slider. */
struct Control : Window {
    static bool Holds(Kind k) { return k == W_STATIC || k == W_BUTTON || k == W_CHECKBOX || k == W_SLIDER; }
    QPointer<SliderWidget> slider; /* a slider's own widget */
    /* A slider's scale, from the texts its template prints at its ends. */
    bool scaled = false;
    double scaleLow = 0, scaleHigh = 0;
    std::string scaleUnit;
};

/* One item of a menu window. */
struct MenuEntry {
    USHORT id = 0;
    USHORT afStyle = 0;
    USHORT afAttribute = 0;
    std::string text;
    HWND hwndSubMenu = NULLHANDLE;
};

/* A menu bar, system menu or submenu. */
struct Menu : Window {
    static bool Holds(Kind k) { return k == W_MENU; }
    std::vector<MenuEntry> items;
    HWND ofFrame = NULLHANDLE; /* a menu bar: the frame that shows it */
};

/* The record of a live window of kind T, or null. Get records the
   platform's error when the handle is stale, null or of another kind;
   Peek records nothing. */
Ref<Window> PeekAny(HWND hwnd);
/* Records that a handle names no window of the kind asked for. */
void NotAWindow();
/* The kind's own part of a record already in hand, or null. */
template <class T> T *As(const Ref<Window> &w)
{
    return w && T::Holds(w->kind) ? static_cast<T *>(w.get()) : nullptr;
}
template <class T = Window> Ref<T> Peek(HWND hwnd)
{
    Ref<Window> w = PeekAny(hwnd);
    return As<T>(w) ? std::static_pointer_cast<T>(w) : nullptr;
}
template <class T = Window> Ref<T> Get(HWND hwnd)
{
    Ref<T> w = Peek<T>(hwnd);
    if (w == nullptr)
        NotAWindow();
    return w;
}
/* Gives a new record its handle; NULLHANDLE, with the error recorded, when
   every slot is taken. */
HWND Adopt(const Ref<Window> &w);
/* A new window record of kind T; null when no handle is free. */
template <class T> Ref<T> Create(Kind kind)
{
    auto w = std::make_shared<T>();
    w->kind = kind;
    return Adopt(w) ? w : nullptr;
}
/* The window a widget stands for, or NULLHANDLE. */
HWND FromWidget(const QWidget *widget);
/* The first live window pred accepts, or NULLHANDLE; f for every live
   window. */
HWND FindWindow(const std::function<bool(const Ref<Window> &)> &pred);
void ForEachWindow(const std::function<void(const Ref<Window> &)> &f);
/* The procedure and class style registered under a class name; false for
   an unknown name. */
bool FindClass(PCSZ name, PFNWP *proc, ULONG *style);
/* How many posted messages wait in the queue. */
size_t QueuedMessages();
/* Frees what a message that will never be dispatched owns. */
void ForgetMessage(const QMSG &q);
/* Drops the queued messages of a window that is going. */
void ForgetMessagesFor(HWND hwnd);
/* Wakes the modal loop, which may be waiting for the toolkit, once a
   dialog's end was decided outside it. The one way to do so. */
void WakeModalLoop();
/* Presents a surface that drawing changed (the graphics half's hook): at
   once, unless a message for its window waits in the queue, which may
   change it again (a palette it replaces is never shown). */
void PresentSurface(gpi::Surface *s);
/* Presents the surfaces that waited, once nothing waits for their windows;
   the loop calls it before it takes each message. */
void PresentWaiting();
/* Whether a message for hwnd waits in the queue. */
bool QueuedFor(HWND hwnd);
/* Removes the window and every child, sending WM_DESTROY to each. */
void Destroy(HWND hwnd);
/* Creates the Qt application if it does not exist yet; false, with the
   error recorded, when the display cannot be opened. */
bool EnsureApp();
/* The value of one of Qt's standard options on the program's command
   line, or null. */
const char *QtOption(const char *name);
/* Whether the display Qt will open answers (Qt would end the process when
   it does not); false with the reason in why. Platforms without a display
   of their own (offscreen, ...) always answer. */
bool DisplayReachable(std::string *why);
/* The display as the user named it, for messages. */
std::string DisplayName();
/* From here on Qt's messages, and a crash while the display is gone, end
   the program with one line naming the display and status 1; Qt's other
   messages are shown only when its logging was asked for. Called just
   before Qt opens the display; DisplayOpened once it has. */
void WatchDisplay();
void DisplayOpened();
/* Qt's accessibility told of the layer's own widgets (frames, pictures,
   sliders), and the focus mark drawn over the style; once the application
   is made. */
void InstallAccessibility();
/* Labels a dialog's controls that have no text of their own by the static
   text beside them, and gives its sliders the scale printed at their
   ends; once its controls are made. */
void LabelControls(HWND dlg, const DLGTEMPLATE *tpl);
/* Whether hab is a live anchor block; the error recorded when not. */
bool IsAnchor(HAB hab);
/* Whether the Qt application exists (WinInitialize made it). */
bool HaveApp();
/* Records that there is no display for the call, and returns false. */
bool NoDisplay();
/* The screen's height, to turn lower-left coordinates into Qt's. */
int ScreenHeight();
/* The one conversion between the platform's coordinates (origin at the
   lower left, y upward) and Qt's (origin at the top left, y downward): the
   other system's y of a box of the given height inside an area of the given
   height. The same formula goes both ways. */
inline int FlipY(int y, int height, int areaHeight)
{
    return areaHeight - y - height;
}
/* Places a top-level window so that its outer rectangle, decorations
   included, is the one asked for (platform coordinates); the inner size is
   worked out again once the window manager has said how large its
   decorations are. */
void PlaceOuter(HWND hwnd, int x, int y, int cx, int cy, bool move, bool size);
/* Applies the outer rectangle again if the decorations changed since; a
   dialog's is kept inside the available area of its owner's screen. */
void KeepOuter(HWND hwnd);
/* Moves a shown top-level window (and shrinks one that can be sized) so
   that it lies wholly inside the available area of its owner's screen. */
void KeepOnScreen(QWidget *top, HWND owner);
/* The available area of the screen that shows owner (the primary screen
   without one), in Qt's coordinates; empty without a screen. */
QRect OwnerScreenArea(HWND owner);
/* Where a rectangle's top left goes so that it lies inside area, as near
   as it can be to where it stands. */
QPoint InsideArea(const QRect &outer, const QRect &area);
/* Makes a top-level widget a dialog frame: title bar, system menu (the
   window manager's close button) and a fixed border, above its owner. */
void MakeDialogFrame(QWidget *dialog);
/* A text for Qt, shown as it stands: no markup, no mnemonic. */
QString PlainText(const char *text);
/* A window title for Qt, shown as it stands. */
QString TitleText(const char *text);
/* Runs the system command id (SC_) on a frame or dialog window. */
void SysCommand(HWND hwnd, USHORT id);
/* Repaints a window's widget at once and sends it to the display. */
void PresentNow(HWND hwnd);
/* Sends whatever Qt has queued for the display. */
void FlushDisplay();
/* Dialog units to pels, by the font's metrics. */
int DlgUnitsX(int du);
int DlgUnitsY(int du);

/* Menus: a menu window from a template, the standard system menu of a
   frame or dialog, and the Qt menu bar of a frame made anew from its
   menu window. */
HWND CreateMenuFromTemplate(const MENUTEMPLATE *tpl, HWND owner);
HWND CreateSysMenu(HWND frame, ULONG frameFlags);
void RebuildMenuBar(HWND frame);
void ShowSysMenu(HWND frame, int x, int y);
/* Alt+Space opens the window's system menu at its top left corner. */
void AttachSysMenuKey(HWND hwnd);
/* The top-level widget of an owner window, for Qt's parent, or null. */
QWidget *OwnerWidget(HWND owner);
MRESULT MenuProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

/* Runs a modal loop of the layer's own until *done is set; false when
   WM_QUIT came first (it is posted again for the outer loop). */
bool ModalLoop(const bool *done);
/* The one way a modal window runs over the layer's loop: shows it above
   its owner, runs the loop until *done, hides it, gives the keyboard back
   to the owner; false when WM_QUIT ended it. */
bool RunModal(QWidget *dialog, HWND owner, const bool *done);
/* Sets *done, and wakes the loop, when the Qt dialog finishes. */
QMetaObject::Connection DoneWhenFinished(QDialog *dialog, bool *done);

/* Has the loop return free heap pages to the system at its next message,
   once a window that held much memory is gone. */
void ReleaseMemoryLater();

/* Gives the keyboard back to the owner's window once a modal window has
   closed. */
void ReactivateOwner(HWND owner);

/* Menu and control text with "~" marking the mnemonic, in Qt's form. */
QString MnemonicText(const char *text);
/* Shows a frame created visible at the next message, unless it is placed
   and shown before. */
void RequestShow(HWND hwnd);

/* Presents a window's surface: asks Qt to repaint its widget. */
void Present(HWND hwnd);

} // namespace win

#endif
