/*
 * The core of the windowing services: the Qt application, anchor blocks,
 * the message queue and loop, window records, classes, window text and
 * position, painting, palette realization and the beep.
 */
#include <QApplication>
#include <QFontMetrics>
#include <QScreen>
#include <QWidget>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <string>

#include "platform/win_internal.h"

namespace win {

namespace {

gpi::Table<Window, gpi::KIND_WINDOW, 4096> windows;
gpi::Table<int, gpi::KIND_HAB, 16> anchors;
gpi::Table<int, gpi::KIND_HMQ, 16> queues;
std::deque<QMSG> queue;

struct ClassInfo {
    PFNWP proc;
    ULONG style;
};
std::map<std::string, ClassInfo> classes;

int argcApp = 1;
char appName[] = "skorvane";
char *argvApp[] = {appName, nullptr};

void SurfaceChangedHook(gpi::Surface *s)
{
    Present(s->window);
}

} // namespace

Window *Peek(HWND hwnd)
{
    return windows.Get(hwnd);
}

Window *Get(HWND hwnd)
{
    Window *w = windows.Get(hwnd);
    if (w == nullptr)
        PlatformSetError(PMERR_INVALID_HWND, "The window handle is not valid.");
    return w;
}

HWND FromWidget(const QWidget *widget)
{
    return widget ? windows.Find([widget](const Window &w) { return w.widget == widget; }) : NULLHANDLE;
}

HWND Create(Kind kind, Window **out)
{
    HWND h = windows.Add(out);
    if (h == NULLHANDLE)
        PlatformSetError(PMERR_INSUFFICIENT_MEMORY, "No window is free.");
    else
        (*out)->kind = kind;
    return h;
}

void Destroy(HWND hwnd)
{
    Window *w = Peek(hwnd);
    if (w == nullptr)
        return;
    if (w->proc)
        w->proc(hwnd, WM_DESTROY, MPVOID, MPVOID);
    w = Peek(hwnd);
    if (w == nullptr)
        return;
    std::vector<HWND> children = w->children;
    for (HWND c : children)
        Destroy(c);
    w = Peek(hwnd);
    if (w == nullptr)
        return;
    for (const MenuEntry &e : w->menu)
        Destroy(e.hwndSubMenu);
    w = Peek(hwnd);
    if (Window *p = Peek(w->parent)) {
        auto &c = p->children;
        for (size_t i = 0; i < c.size(); i++)
            if (c[i] == hwnd) {
                c.erase(c.begin() + (long)i);
                break;
            }
    }
    if (w->cachedPs)
        GpiDestroyPS(w->cachedPs);
    if (w->hdc)
        DevCloseDC(w->hdc);
    if (w->widget && (w->kind == W_FRAME || w->kind == W_DIALOG)) {
        w->widget->hide();
        w->widget->deleteLater();
    }
    windows.Remove(hwnd);
    for (auto it = queue.begin(); it != queue.end();)
        it = it->hwnd == hwnd ? queue.erase(it) : it + 1;
}

bool EnsureApp()
{
    if (QApplication::instance())
        return true;
    if (!getenv("QT_QPA_PLATFORM") && !getenv("DISPLAY") && !getenv("WAYLAND_DISPLAY"))
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    auto *app = new QApplication(argcApp, argvApp);
    app->setQuitOnLastWindowClosed(false);
    if (QScreen *s = QGuiApplication::primaryScreen()) {
        int depth = s->depth() > 24 ? 24 : s->depth();
        gpi::SetDisplayColors(depth > 0 ? (LONG)1 << depth : 2);
    }
    gpi::SurfaceChanged = SurfaceChangedHook;
    return true;
}

int ScreenHeight()
{
    QScreen *s = QGuiApplication::primaryScreen();
    return s ? s->geometry().height() : 0;
}

int DlgUnitsX(int du)
{
    QFontMetrics fm(QApplication::font());
    return (du * fm.averageCharWidth() + 2) / 4;
}

int DlgUnitsY(int du)
{
    QFontMetrics fm(QApplication::font());
    return (du * fm.height() + 4) / 8;
}

QString MnemonicText(const char *text)
{
    QString out;
    for (const char *p = text ? text : ""; *p; p++) {
        if (*p == '~')
            out += '&';
        else if (*p == '&')
            out += "&&";
        else
            out += QChar::fromLatin1(*p);
    }
    return out;
}

void Present(HWND hwnd)
{
    Window *w = Peek(hwnd);
    if (w && w->widget)
        w->widget->update();
}

void ReactivateOwner(HWND owner)
{
    Window *w = Peek(owner);
    if (w && w->widget && w->widget->window()->isVisible()) {
        w->widget->window()->raise();
        w->widget->window()->activateWindow();
    }
}

bool ModalLoop(const bool *done)
{
    QMSG qmsg;
    while (!*done) {
        if (!WinGetMsg(NULLHANDLE, &qmsg, NULLHANDLE, 0, 0)) {
            WinPostMsg(qmsg.hwnd, WM_QUIT, qmsg.mp1, qmsg.mp2);
            return false;
        }
        WinDispatchMsg(NULLHANDLE, &qmsg);
    }
    return true;
}

/* Shows frames created visible that nobody has placed yet; the flag
   spares every message a look at every window. */
bool framesWaiting = false;

void RequestShow(HWND hwnd)
{
    if (Window *w = Peek(hwnd)) {
        w->wantShow = true;
        framesWaiting = true;
    }
}

void ShowPendingFrames()
{
    if (!framesWaiting)
        return;
    framesWaiting = false;
    windows.ForEach([](Window &w) {
        if (w.wantShow && !w.shown && w.widget) {
            w.wantShow = false;
            w.shown = true;
            w.widget->show();
        }
    });
}

} // namespace win

using namespace win;

HAB WinInitialize(ULONG)
{
    if (!EnsureApp()) {
        PlatformSetError(PMERR_NOT_IN_A_PM_SESSION, "No display is available.");
        return NULLHANDLE;
    }
    int *rec;
    HAB h = anchors.Add(&rec);
    if (h == NULLHANDLE)
        PlatformSetError(PMERR_INVALID_HAB, "No anchor block is free.");
    return h;
}

BOOL WinTerminate(HAB hab)
{
    if (anchors.Get(hab) == nullptr) {
        PlatformSetError(PMERR_INVALID_HAB, "The anchor block handle is not valid.");
        return FALSE;
    }
    anchors.Remove(hab);
    return TRUE;
}

HMQ WinCreateMsgQueue(HAB hab, LONG)
{
    if (anchors.Get(hab) == nullptr) {
        PlatformSetError(PMERR_INVALID_HAB, "The anchor block handle is not valid.");
        return NULLHANDLE;
    }
    int *rec;
    HMQ h = queues.Add(&rec);
    if (h == NULLHANDLE)
        PlatformSetError(PMERR_INVALID_HMQ, "No message queue is free.");
    return h;
}

BOOL WinDestroyMsgQueue(HMQ hmq)
{
    if (queues.Get(hmq) == nullptr) {
        PlatformSetError(PMERR_INVALID_HMQ, "The message queue handle is not valid.");
        return FALSE;
    }
    queues.Remove(hmq);
    queue.clear();
    return TRUE;
}

BOOL WinRegisterClass(HAB, PCSZ pszClassName, PFNWP pfnWndProc, ULONG flStyle, ULONG)
{
    if (pszClassName == nullptr || pfnWndProc == nullptr) {
        PlatformSetError(PMERR_INVALID_PARAMETER, "A class needs a name and a procedure.");
        return FALSE;
    }
    classes[pszClassName] = {pfnWndProc, flStyle};
    return TRUE;
}

/* The class of a name, or null. */
bool WinFindClass(PCSZ name, PFNWP *proc, ULONG *style)
{
    auto it = name ? classes.find(name) : classes.end();
    if (it == classes.end())
        return false;
    *proc = it->second.proc;
    *style = it->second.style;
    return true;
}

BOOL WinDestroyWindow(HWND hwnd)
{
    if (Get(hwnd) == nullptr)
        return FALSE;
    Destroy(hwnd);
    return TRUE;
}

BOOL WinIsWindow(HAB, HWND hwnd)
{
    return Peek(hwnd) != nullptr;
}

BOOL WinSetWindowText(HWND hwnd, PCSZ pszText)
{
    Window *w = Get(hwnd);
    if (w == nullptr)
        return FALSE;
    w->text = pszText ? pszText : "";
    QString t = QString::fromLocal8Bit(w->text.c_str());
    if (w->widget == nullptr)
        return TRUE;
    switch (w->kind) {
    case W_FRAME:
    case W_DIALOG:
        w->widget->setWindowTitle(t);
        break;
    default:
        w->widget->setProperty("text", t);
        break;
    }
    return TRUE;
}

LONG WinQueryWindowText(HWND hwnd, LONG cchBufferMax, PCHAR pchBuffer)
{
    Window *w = Get(hwnd);
    if (w == nullptr || pchBuffer == nullptr || cchBufferMax <= 0)
        return 0;
    size_t n = std::min(w->text.size(), (size_t)cchBufferMax - 1);
    memcpy(pchBuffer, w->text.data(), n);
    pchBuffer[n] = '\0';
    return (LONG)n;
}

BOOL WinSetWindowPos(HWND hwnd, HWND, LONG x, LONG y, LONG cx, LONG cy, ULONG fl)
{
    Window *w = Get(hwnd);
    if (w == nullptr || w->widget == nullptr)
        return FALSE;
    QWidget *q = w->widget;
    bool top = w->kind == W_FRAME || w->kind == W_DIALOG;
    if (fl & SWP_SIZE)
        q->resize((int)cx, (int)cy);
    if (fl & SWP_MOVE) {
        int h = top ? ScreenHeight() : (q->parentWidget() ? q->parentWidget()->height() : 0);
        int height = (fl & SWP_SIZE) ? (int)cy : q->height();
        q->move((int)x, h - (int)y - height);
    }
    if (fl & (SWP_SIZE | SWP_MOVE))
        w->positioned = true;
    if (fl & SWP_SHOW) {
        w->wantShow = false;
        w->shown = true;
        q->show();
    }
    if (fl & SWP_HIDE)
        q->hide();
    if (fl & SWP_ACTIVATE) {
        q->raise();
        q->activateWindow();
    }
    return TRUE;
}

BOOL WinQueryWindowPos(HWND hwnd, PSWP pswp)
{
    Window *w = Get(hwnd);
    if (w == nullptr || w->widget == nullptr || pswp == nullptr)
        return FALSE;
    QWidget *q = w->widget;
    bool top = w->kind == W_FRAME || w->kind == W_DIALOG;
    int h = top ? ScreenHeight() : (q->parentWidget() ? q->parentWidget()->height() : 0);
    QPoint p = top ? q->pos() : q->geometry().topLeft();
    pswp->fl = 0;
    pswp->x = p.x();
    pswp->cx = q->width();
    pswp->cy = q->height();
    pswp->y = h - p.y() - q->height();
    pswp->hwnd = hwnd;
    pswp->hwndInsertBehind = NULLHANDLE;
    return TRUE;
}

BOOL WinQueryWindowRect(HWND hwnd, PRECTL prclDest)
{
    Window *w = Get(hwnd);
    if (w == nullptr || w->widget == nullptr || prclDest == nullptr)
        return FALSE;
    *prclDest = {0, 0, w->widget->width(), w->widget->height()};
    return TRUE;
}

HWND WinWindowFromID(HWND hwndParent, ULONG id)
{
    Window *p = Get(hwndParent);
    if (p == nullptr)
        return NULLHANDLE;
    for (HWND c : p->children)
        if (Window *w = Peek(c); w && w->id == id)
            return c;
    PlatformSetError(PMERR_INVALID_PARAMETER, "No child window has that id.");
    return NULLHANDLE;
}

BOOL WinEnableWindow(HWND hwnd, BOOL fEnable)
{
    Window *w = Get(hwnd);
    if (w == nullptr)
        return FALSE;
    if (fEnable)
        w->style &= ~WS_DISABLED;
    else
        w->style |= WS_DISABLED;
    if (w->widget)
        w->widget->setEnabled(fEnable != FALSE);
    return TRUE;
}

BOOL WinPostMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (hwnd != NULLHANDLE && Get(hwnd) == nullptr)
        return FALSE;
    QMSG q{};
    q.hwnd = hwnd;
    q.msg = msg;
    q.mp1 = mp1;
    q.mp2 = mp2;
    queue.push_back(q);
    return TRUE;
}

MRESULT WinSendMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    Window *w = Get(hwnd);
    if (w == nullptr || w->proc == nullptr)
        return (MRESULT)0;
    return w->proc(hwnd, msg, mp1, mp2);
}

BOOL WinGetMsg(HAB, PQMSG pqmsg, HWND, ULONG, ULONG)
{
    EnsureApp();
    for (;;) {
        ShowPendingFrames();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (!queue.empty()) {
            *pqmsg = queue.front();
            queue.pop_front();
            return pqmsg->msg != WM_QUIT;
        }
        /* A paint comes only once nothing else waits. */
        HWND invalid = windows.Find([](const Window &w) { return w.invalid && w.proc != nullptr; });
        if (invalid != NULLHANDLE) {
            *pqmsg = {};
            pqmsg->hwnd = invalid;
            pqmsg->msg = WM_PAINT;
            return TRUE;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

MRESULT WinDispatchMsg(HAB, const QMSG *pqmsg)
{
    Window *w = Peek(pqmsg->hwnd);
    if (w == nullptr || w->proc == nullptr)
        return (MRESULT)0;
    MRESULT r = w->proc(pqmsg->hwnd, pqmsg->msg, pqmsg->mp1, pqmsg->mp2);
    /* A window that answered its paint without painting is valid now, so
       that the loop never spins on it. */
    if (pqmsg->msg == WM_PAINT)
        if (Window *after = Peek(pqmsg->hwnd))
            after->invalid = false;
    return r;
}

MRESULT WinDefWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM)
{
    switch (msg) {
    case WM_CLOSE:
        WinPostMsg(hwnd, WM_QUIT, MPVOID, MPVOID);
        return (MRESULT)0;
    case WM_PAINT: {
        HPS hps = WinBeginPaint(hwnd, NULLHANDLE, nullptr);
        WinEndPaint(hps);
        return (MRESULT)0;
    }
    case WM_SYSCOMMAND:
        if (SHORT1FROMMP(mp1) == SC_CLOSE) {
            Window *w = Peek(hwnd);
            HWND frame = w && w->kind == W_CLIENT ? w->parent : hwnd;
            WinSendMsg(frame, WM_CLOSE, MPVOID, MPVOID);
        }
        return (MRESULT)0;
    default:
        return (MRESULT)0;
    }
}

HDC WinOpenWindowDC(HWND hwnd)
{
    Window *w = Get(hwnd);
    if (w == nullptr)
        return NULLHANDLE;
    if (w->hdc == NULLHANDLE) {
        LONG cx = w->widget ? w->widget->width() : 0, cy = w->widget ? w->widget->height() : 0;
        w->hdc = gpi::OpenWindowDC(hwnd, cx, cy);
    }
    return w->hdc;
}

HPS WinGetPS(HWND hwnd)
{
    EnsureApp();
    if (hwnd == HWND_DESKTOP) {
        SIZEL size = {0, 0};
        return GpiCreatePS(NULLHANDLE, gpi::DesktopDC(), &size, PU_PELS | GPIT_MICRO | GPIA_ASSOC);
    }
    Window *w = Get(hwnd);
    if (w == nullptr)
        return NULLHANDLE;
    if (w->cachedPs == NULLHANDLE) {
        SIZEL size = {0, 0};
        w->cachedPs = GpiCreatePS(NULLHANDLE, WinOpenWindowDC(hwnd), &size, PU_PELS | GPIT_MICRO | GPIA_ASSOC);
    }
    return w->cachedPs;
}

BOOL WinReleasePS(HPS hps)
{
    /* A window's own presentation space lives as long as the window. */
    gpi::Surface *s = gpi::SurfaceOfPS(hps);
    if (s && s->window)
        return TRUE;
    return GpiDestroyPS(hps);
}

HPS WinBeginPaint(HWND hwnd, HPS hps, PRECTL prclPaint)
{
    Window *w = Get(hwnd);
    if (w == nullptr)
        return NULLHANDLE;
    if (hps == NULLHANDLE)
        hps = WinGetPS(hwnd);
    if (prclPaint)
        WinQueryWindowRect(hwnd, prclPaint);
    /* The frame erases the client's background first when the client
       asks for it by answering TRUE. */
    if (w->erase) {
        w->erase = false;
        RECTL r = {0, 0, 0, 0};
        WinQueryWindowRect(hwnd, &r);
        if (w->proc && w->proc(hwnd, WM_ERASEBACKGROUND, MPFROMLONG(hps), MPFROMP(&r)) != (MRESULT)0)
            GpiErase(hps);
    }
    if (Window *again = Peek(hwnd))
        again->invalid = false;
    return hps;
}

BOOL WinEndPaint(HPS hps)
{
    gpi::Surface *s = gpi::SurfaceOfPS(hps);
    if (s == nullptr) {
        PlatformSetError(PMERR_INVALID_HPS, "The presentation space handle is not valid.");
        return FALSE;
    }
    Present(s->window);
    return TRUE;
}

BOOL WinInvalidateRect(HWND hwnd, const RECTL *, BOOL)
{
    Window *w = Get(hwnd);
    if (w == nullptr)
        return FALSE;
    w->invalid = true;
    if (w->kind == W_FRAME)
        if (Window *c = Peek(WinWindowFromID(hwnd, FID_CLIENT)))
            c->invalid = true;
    return TRUE;
}

BOOL WinInvalidateRegion(HWND hwnd, HRGN, BOOL fIncludeChildren)
{
    return WinInvalidateRect(hwnd, nullptr, fIncludeChildren);
}

LONG WinRealizePalette(HWND hwnd, HPS hps, PULONG pcclr)
{
    Window *w = Get(hwnd);
    gpi::Surface *s = gpi::SurfaceOfPS(hps);
    if (w == nullptr || s == nullptr || pcclr == nullptr) {
        if (s == nullptr)
            PlatformSetError(PMERR_INVALID_HPS, "The presentation space handle is not valid.");
        return 0;
    }
    return gpi::Realize(s, gpi::PaletteOfPS(hps), *pcclr);
}

ULONG DosBeep(ULONG, ULONG)
{
    EnsureApp();
    QApplication::beep();
    return 0;
}

