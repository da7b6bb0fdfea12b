/*
 * The core of the windowing services: the Qt application, anchor blocks,
 * the message queue and loop, window records, classes, window text and
 * position, painting, palette realization and the beep.
 */
#include <QApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QPixmapCache>
#include <QScreen>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <malloc.h>
#include <unistd.h>
#include <cstring>
#include <deque>
#include <map>
#include <string>

#include "platform/win_internal.h"

namespace win {

namespace {

/* Every menu, submenu, control and dialog is a window too: the viewer
   holds a few dozen at once. 4096 is far beyond any dialog the templates
   can describe, and a handle keeps its slot in 16 bits. */
const unsigned MAX_WINDOWS = 4096;
/* One anchor block and one queue a thread; the program has one thread
   that uses windows, tests make a few. */
const unsigned MAX_ANCHORS = 16, MAX_QUEUES = 16;
gpi::Table<Ref<Window>, gpi::KIND_WINDOW, MAX_WINDOWS> windows;
gpi::Table<int, gpi::KIND_HAB, MAX_ANCHORS> anchors;
gpi::Table<int, gpi::KIND_HMQ, MAX_QUEUES> queues;
std::deque<QMSG> queue;

struct ClassInfo {
    PFNWP proc;
    ULONG style;
};
std::map<std::string, ClassInfo> classes;

/* The program's command line, which Qt reads its standard options from
   and keeps for the application's life. */
int defaultArgc = 1;
char appName[] = "skorvane";
char *defaultArgv[] = {appName, nullptr};
int *argcApp = &defaultArgc;
char **argvApp = defaultArgv;

/* Drawing on a window shows on the screen at once, as a display driver
   would show it: an erase before a long load, a palette animated while a
   slider moves. */
void SurfaceChangedHook(gpi::Surface *s)
{
    PresentNow(s->window);
}

} // namespace

Ref<Window> PeekAny(HWND hwnd)
{
    Ref<Window> *w = windows.Get(hwnd);
    return w ? *w : nullptr;
}

void NotAWindow()
{
    PlatformSetError(PMERR_INVALID_HWND, "The window handle is not valid.");
}

HWND FromWidget(const QWidget *widget)
{
    return widget ? windows.Find([widget](const Ref<Window> &w) { return w->widget == widget; }) : NULLHANDLE;
}

HWND Adopt(const Ref<Window> &w)
{
    Ref<Window> *slot;
    HWND h = windows.Add(&slot);
    if (h == NULLHANDLE) {
        PlatformSetError(PMERR_INSUFFICIENT_MEMORY, "No window is free.");
        return NULLHANDLE;
    }
    *slot = w;
    w->hwnd = h;
    return h;
}

void Destroy(HWND hwnd)
{
    /* The record stays readable here whatever the procedures called below
       do; a second destruction from inside them finds it begun. */
    Ref<Window> w = Peek(hwnd);
    if (w == nullptr || w->destroyed)
        return;
    w->destroyed = true;
    /* A dialog being destroyed ends its modal loop, dismissed or not. */
    if (Dialog *d = As<Dialog>(w))
        d->ended = true;
    if (w->proc)
        w->proc(hwnd, WM_DESTROY, MPVOID, MPVOID);
    for (HWND c : std::vector<HWND>(w->children))
        Destroy(c);
    if (Menu *m = As<Menu>(w))
        for (const MenuEntry &e : std::vector<MenuEntry>(m->items))
            Destroy(e.hwndSubMenu);
    if (Ref<Window> p = Peek(w->parent)) {
        auto &c = p->children;
        for (size_t i = 0; i < c.size(); i++)
            if (c[i] == hwnd) {
                c.erase(c.begin() + (long)i);
                break;
            }
    }
    if (Client *c = As<Client>(w)) {
        if (c->cachedPs)
            GpiDestroyPS(c->cachedPs);
        if (c->hdc)
            DevCloseDC(c->hdc);
        c->cachedPs = c->hdc = NULLHANDLE;
    }
    if (w->widget && TopLevel::Holds(w->kind)) {
        w->widget->hide();
        w->widget->deleteLater();
        ReleaseMemoryLater();
    }
    windows.Remove(hwnd);
    for (auto it = queue.begin(); it != queue.end();) {
        if (it->hwnd == hwnd) {
            ForgetMessage(*it);
            it = queue.erase(it);
        } else {
            ++it;
        }
    }
}

size_t QueuedMessages()
{
    return queue.size();
}

void ForgetMessage(const QMSG &q)
{
    /* A drop's path is its message's own. */
    if (q.msg == DM_DROPFILE)
        free(q.mp1);
}

namespace {

/* The value of a standard Qt option ("-display NAME", "-platform NAME",
   also with "--" or "="), or null. */
const char *QtOption(const char *name)
{
    for (int i = 1; i < *argcApp && argvApp[i]; i++) {
        const char *a = argvApp[i];
        if (strcmp(a, "--") == 0)
            break;
        if (a[0] != '-')
            continue;
        a += a[1] == '-' ? 2 : 1;
        size_t n = strlen(name);
        if (strncmp(a, name, n) != 0)
            continue;
        if (a[n] == '=')
            return a + n + 1;
        if (a[n] == '\0' && i + 1 < *argcApp)
            return argvApp[i + 1];
    }
    return nullptr;
}

/* Qt ends the process when its X11 platform cannot reach the display, so
   the display is tried first. Other platforms (offscreen, Wayland) are
   left to Qt. */
bool DisplayReachable(std::string *why)
{
    const char *platform = QtOption("platform");
    if (platform == nullptr)
        platform = getenv("QT_QPA_PLATFORM");
    if (platform && *platform && strncmp(platform, "xcb", 3) != 0)
        return true;
    const char *display = QtOption("display");
    if (display == nullptr)
        display = getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
        *why = "cannot open the display: DISPLAY is not set";
        return false;
    }
    xcb_connection_t *c = xcb_connect(display, nullptr);
    bool ok = c && xcb_connection_has_error(c) == 0;
    if (c)
        xcb_disconnect(c);
    if (!ok)
        *why = std::string("cannot open the display \"") + display + "\"";
    return ok;
}

} // namespace

bool HaveApp()
{
    return QApplication::instance() != nullptr;
}

bool NoDisplay()
{
    PlatformSetError(PMERR_NOT_IN_A_PM_SESSION, "No display is open.");
    return false;
}

bool EnsureApp()
{
    if (HaveApp())
        return true;
    std::string why;
    if (!DisplayReachable(&why)) {
        PlatformSetError(PMERR_NOT_IN_A_PM_SESSION, why.c_str());
        return false;
    }
    auto *app = new QApplication(*argcApp, argvApp);
    app->setQuitOnLastWindowClosed(false);
    if (QScreen *s = QGuiApplication::primaryScreen()) {
        int depth = s->depth() > 24 ? 24 : s->depth();
        gpi::SetDisplayColors(depth > 0 ? (LONG)1 << depth : 2);
    }
    gpi::SurfaceChanged = SurfaceChangedHook;
    return true;
}

void FlushDisplay()
{
    if (auto *x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr)
        if (xcb_connection_t *c = x11->connection())
            xcb_flush(c);
}

void PresentNow(HWND hwnd)
{
    Ref<Window> w = Peek(hwnd);
    if (w && w->widget && w->widget->isVisible()) {
        w->widget->repaint();
        FlushDisplay();
    }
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

QString PlainText(const char *text)
{
    return QString::fromLocal8Bit(text ? text : "");
}

QString TitleText(const char *text)
{
    /* Qt takes "[*]" in a title for its modified marker and shows a doubled
       one as a single literal. */
    return PlainText(text).replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
}

void MakeDialogFrame(QWidget *dialog)
{
    dialog->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
}

void Present(HWND hwnd)
{
    Ref<Window> w = Peek(hwnd);
    if (w && w->widget)
        w->widget->update();
}

QWidget *OwnerWidget(HWND owner)
{
    Ref<Window> w = Peek(owner);
    return w && w->widget ? w->widget->window() : nullptr;
}

void ReactivateOwner(HWND owner)
{
    Ref<Window> w = Peek(owner);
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
    /* A wake-up posted when the loop had already seen the end is of no use
       to anybody now. */
    for (auto it = queue.begin(); it != queue.end();)
        it = it->hwnd == NULLHANDLE && it->msg == WM_NULL ? queue.erase(it) : it + 1;
    return true;
}

bool RunModal(QWidget *dialog, HWND owner, const bool *done)
{
    /* The loop may delete the widget (its window destroyed from a
       procedure): it is not touched after that. */
    QPointer<QWidget> guard(dialog);
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    bool ended = *done || ModalLoop(done);
    if (guard)
        guard->hide();
    ReactivateOwner(owner);
    ReleaseMemoryLater();
    return ended;
}

QMetaObject::Connection DoneWhenFinished(QDialog *dialog, bool *done)
{
    return QObject::connect(dialog, &QDialog::finished, [done] {
        /* Wake the loop, which may be waiting for a message of its own. */
        *done = true;
        WinPostMsg(NULLHANDLE, WM_NULL, MPVOID, MPVOID);
    });
}

bool trimPending = false;

void ReleaseMemoryLater()
{
    trimPending = true;
}

/* Shows frames created visible that nobody has placed yet; the flag
   spares every message a look at every window. */
bool framesWaiting = false;

void RequestShow(HWND hwnd)
{
    if (auto w = Peek<Frame>(hwnd)) {
        w->wantShow = true;
        framesWaiting = true;
    }
}

void ShowPendingFrames()
{
    if (!framesWaiting)
        return;
    framesWaiting = false;
    /* Showing runs Qt's events, which may destroy windows: the frames are
       gathered first. */
    std::vector<Ref<Frame>> waiting;
    windows.ForEach([&waiting](const Ref<Window> &w) {
        if (Frame::Holds(w->kind))
            waiting.push_back(std::static_pointer_cast<Frame>(w));
    });
    for (const Ref<Frame> &f : waiting)
        if (f->wantShow && !f->shown && !f->destroyed && f->widget) {
            f->wantShow = false;
            f->shown = true;
            f->widget->show();
        }
}

} // namespace win

using namespace win;

void PlatformSetCommandLine(int *argc, char **argv)
{
    if (argc && argv && *argc > 0 && argv[0]) {
        argcApp = argc;
        argvApp = argv;
    }
}

HAB WinInitialize(ULONG)
{
    /* The display is opened here, where the program starts, so that a
       missing one is reported like any other start-up failure. */
    if (!EnsureApp())
        return NULLHANDLE;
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
    for (const QMSG &q : queue)
        ForgetMessage(q);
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
    Ref<Window> w = Get(hwnd);
    if (w == nullptr)
        return FALSE;
    w->text = pszText ? pszText : "";
    if (w->widget == nullptr)
        return TRUE;
    switch (w->kind) {
    case W_FRAME:
    case W_DIALOG:
        w->widget->setWindowTitle(TitleText(w->text.c_str()));
        break;
    case W_BUTTON:
    case W_CHECKBOX:
        w->widget->setProperty("text", MnemonicText(w->text.c_str()));
        break;
    default:
        w->widget->setProperty("text", PlainText(w->text.c_str()));
        break;
    }
    return TRUE;
}

LONG WinQueryWindowText(HWND hwnd, LONG cchBufferMax, PCHAR pchBuffer)
{
    Ref<Window> w = Get(hwnd);
    if (w == nullptr || pchBuffer == nullptr || cchBufferMax <= 0)
        return 0;
    size_t n = std::min(w->text.size(), (size_t)cchBufferMax - 1);
    memcpy(pchBuffer, w->text.data(), n);
    pchBuffer[n] = '\0';
    return (LONG)n;
}

BOOL WinSetWindowPos(HWND hwnd, HWND, LONG x, LONG y, LONG cx, LONG cy, ULONG fl)
{
    Ref<Window> w = Get(hwnd);
    if (w == nullptr)
        return FALSE;
    if (w->widget == nullptr) {
        PlatformSetError(PMERR_INVALID_HWND, "The window has no place on the screen.");
        return FALSE;
    }
    QWidget *q = w->widget;
    bool top = TopLevel::Holds(w->kind);
    if (top && (fl & (SWP_SIZE | SWP_MOVE))) {
        PlaceOuter(hwnd, (int)x, (int)y, (int)cx, (int)cy, fl & SWP_MOVE, fl & SWP_SIZE);
    } else if (fl & (SWP_SIZE | SWP_MOVE)) {
        if (fl & SWP_SIZE)
            q->resize((int)cx, (int)cy);
        if (fl & SWP_MOVE) {
            int area = q->parentWidget() ? q->parentWidget()->height() : 0;
            q->move((int)x, FlipY((int)y, q->height(), area));
        }
    }
    if (fl & SWP_SHOW) {
        if (Frame *f = As<Frame>(w)) {
            f->wantShow = false;
            f->shown = true;
        }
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

void win::PlaceOuter(HWND hwnd, int x, int y, int cx, int cy, bool move, bool size)
{
    auto w = Peek<TopLevel>(hwnd);
    if (w == nullptr || w->widget == nullptr)
        return;
    QWidget *q = w->widget;
    QRect outer = q->frameGeometry();
    if (!size) {
        cx = outer.width();
        cy = outer.height();
    }
    if (!move) {
        x = outer.x();
        y = FlipY(outer.y(), outer.height(), ScreenHeight());
    }
    w->placedOuter = true;
    w->outerX = x;
    w->outerTop = FlipY(y, cy, ScreenHeight());
    w->outerCx = cx;
    w->outerCy = cy;
    w->marginsCx = -1;
    KeepOuter(hwnd);
}

void win::KeepOuter(HWND hwnd)
{
    auto w = Peek<TopLevel>(hwnd);
    if (w == nullptr || w->widget == nullptr || !w->placedOuter)
        return;
    QWidget *q = w->widget;
    /* What the decorations add; nothing until a window manager has framed
       the window. */
    int mx = q->frameGeometry().width() - q->width();
    int my = q->frameGeometry().height() - q->height();
    if (mx == w->marginsCx && my == w->marginsCy)
        return;
    w->marginsCx = mx;
    w->marginsCy = my;
    /* A fixed-size window (a dialog) keeps its size; only its place is
       asked for. */
    if (q->minimumSize() != q->maximumSize()) {
        int cx = std::max(1, w->outerCx - mx), cy = std::max(1, w->outerCy - my);
        q->resize(cx, cy);
    }
    /* Qt places a top-level window by its outer corner. */
    q->move(w->outerX, w->outerTop);
}

BOOL WinQueryWindowPos(HWND hwnd, PSWP pswp)
{
    Ref<Window> w = Get(hwnd);
    if (w == nullptr)
        return FALSE;
    if (w->widget == nullptr || pswp == nullptr) {
        PlatformSetError(PMERR_INVALID_PARAMETER, "The window has no place on the screen.");
        return FALSE;
    }
    QWidget *q = w->widget;
    bool top = TopLevel::Holds(w->kind);
    /* A top-level window is reported as the screen shows it, decorations
       included. */
    QRect r = top ? q->frameGeometry() : q->geometry();
    int area = top ? ScreenHeight() : (q->parentWidget() ? q->parentWidget()->height() : 0);
    pswp->fl = 0;
    pswp->x = r.x();
    pswp->cx = r.width();
    pswp->cy = r.height();
    pswp->y = FlipY(r.y(), r.height(), area);
    pswp->hwnd = hwnd;
    pswp->hwndInsertBehind = NULLHANDLE;
    return TRUE;
}

BOOL WinQueryWindowRect(HWND hwnd, PRECTL prclDest)
{
    Ref<Window> w = Get(hwnd);
    if (w == nullptr)
        return FALSE;
    if (w->widget == nullptr || prclDest == nullptr) {
        PlatformSetError(PMERR_INVALID_PARAMETER, "The window has no place on the screen.");
        return FALSE;
    }
    *prclDest = {0, 0, w->widget->width(), w->widget->height()};
    return TRUE;
}

HWND WinWindowFromID(HWND hwndParent, ULONG id)
{
    Ref<Window> p = Get(hwndParent);
    if (p == nullptr)
        return NULLHANDLE;
    /* Finding no such child is an answer, not a failure. */
    for (HWND c : p->children)
        if (Ref<Window> w = Peek(c); w && w->id == id)
            return c;
    return NULLHANDLE;
}

BOOL WinEnableWindow(HWND hwnd, BOOL fEnable)
{
    Ref<Window> w = Get(hwnd);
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
    Ref<Window> w = Get(hwnd);
    if (w == nullptr || w->proc == nullptr)
        return (MRESULT)0;
    PFNWP proc = w->proc;
    return proc(hwnd, msg, mp1, mp2);
}

namespace {

/* Hands out the first queued message, if there is one. */
bool TakeQueued(PQMSG pqmsg)
{
    if (queue.empty())
        return false;
    *pqmsg = queue.front();
    queue.pop_front();
    return true;
}

} // namespace

BOOL WinGetMsg(HAB, PQMSG pqmsg, HWND, ULONG, ULONG)
{
    /* Without a display no message can come: the loop ends at once. */
    if (!HaveApp()) {
        *pqmsg = {};
        pqmsg->msg = WM_QUIT;
        return FALSE;
    }
    for (;;) {
        ShowPendingFrames();
        QCoreApplication::sendPostedEvents();
        /* The layer runs its own loop, which Qt's deferred deletions would
           otherwise wait for in vain. */
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        /* Posted messages come before input: what a handler posted is seen
           before the user's next move, in the order it was posted. */
        if (TakeQueued(pqmsg))
            return pqmsg->msg != WM_QUIT;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (TakeQueued(pqmsg))
            return pqmsg->msg != WM_QUIT;
        /* A paint comes only once nothing else waits. */
        HWND invalid = windows.Find([](const Ref<Window> &w) {
            const Client *c = As<Client>(w);
            return c && c->proc != nullptr && c->invalid;
        });
        if (invalid != NULLHANDLE) {
            *pqmsg = {};
            pqmsg->hwnd = invalid;
            pqmsg->msg = WM_PAINT;
            return TRUE;
        }
        /* A closed dialog leaves behind the scaled pixmaps of its icons,
           cached under keys nobody asks for again (the file dialog's file
           icons, some twenty kilobytes each time), and its memory free but
           scattered over the heap: drop the one and hand the free pages of
           the other back, so that the program does not grow with every
           dialog opened. Done once nothing waits, so that the picture of a
           file chosen in the dialog is not held up by it. */
        if (trimPending) {
            trimPending = false;
            QPixmapCache::clear();
            malloc_trim(0);
            continue;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

MRESULT WinDispatchMsg(HAB, const QMSG *pqmsg)
{
    Ref<Window> w = Peek(pqmsg->hwnd);
    if (w == nullptr || w->proc == nullptr)
        return (MRESULT)0;
    MRESULT r = w->proc(pqmsg->hwnd, pqmsg->msg, pqmsg->mp1, pqmsg->mp2);
    /* A client that answered its paint without painting is valid now, so
       that the loop never spins on it. */
    if (Client *c = As<Client>(w); c && pqmsg->msg == WM_PAINT)
        c->invalid = false;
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
    case DM_DROPFILE:
        free(mp1);
        return (MRESULT)0;
    case WM_SYSCOMMAND:
        if (SHORT1FROMMP(mp1) == SC_CLOSE) {
            auto c = Peek<Client>(hwnd);
            HWND frame = c ? c->parent : hwnd;
            WinSendMsg(frame, WM_CLOSE, MPVOID, MPVOID);
        }
        return (MRESULT)0;
    default:
        return (MRESULT)0;
    }
}

HDC WinOpenWindowDC(HWND hwnd)
{
    /* Of the windows here, only a client paints on a surface of its own. */
    auto w = Get<Client>(hwnd);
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
    if (hwnd == HWND_DESKTOP) {
        SIZEL size = {0, 0};
        return GpiCreatePS(NULLHANDLE, gpi::DesktopDC(), &size, PU_PELS | GPIT_MICRO | GPIA_ASSOC);
    }
    auto w = Get<Client>(hwnd);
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
    auto w = Get<Client>(hwnd);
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
    w->invalid = false;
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
    Ref<Window> w = Get(hwnd);
    if (w == nullptr)
        return FALSE;
    /* A client paints itself; a frame's picture is its client's; Qt draws
       every other window. */
    if (Client *c = As<Client>(w))
        c->invalid = true;
    else if (auto fc = As<Frame>(w) ? Peek<Client>(WinWindowFromID(hwnd, FID_CLIENT)) : nullptr)
        fc->invalid = true;
    else if (w->widget)
        w->widget->update();
    return TRUE;
}

BOOL WinInvalidateRegion(HWND hwnd, HRGN, BOOL fIncludeChildren)
{
    return WinInvalidateRect(hwnd, nullptr, fIncludeChildren);
}

LONG WinRealizePalette(HWND hwnd, HPS hps, PULONG pcclr)
{
    Ref<Window> w = Get(hwnd);
    gpi::Surface *s = gpi::SurfaceOfPS(hps);
    if (w == nullptr || s == nullptr || pcclr == nullptr) {
        if (s == nullptr)
            PlatformSetError(PMERR_INVALID_HPS, "The presentation space handle is not valid.");
        return 0;
    }
    return gpi::Realize(s, gpi::PaletteOfPS(hps), *pcclr);
}

namespace {

/* The system pointers' handles: the shape's id in a range of their own. */
const HPOINTER POINTER_BASE = 0x7000;

} // namespace

HPOINTER WinQuerySysPointer(HWND, LONG lId, BOOL)
{
    if (lId != SPTR_ARROW && lId != SPTR_WAIT) {
        PlatformSetError(PMERR_INVALID_PARAMETER, "There is no such system pointer.");
        return NULLHANDLE;
    }
    return POINTER_BASE + (HPOINTER)lId;
}

BOOL WinSetPointer(HWND, HPOINTER hptrNew)
{
    if (hptrNew != POINTER_BASE + SPTR_ARROW && hptrNew != POINTER_BASE + SPTR_WAIT) {
        PlatformSetError(PMERR_INVALID_PARAMETER, "The pointer handle is not valid.");
        return FALSE;
    }
    if (!HaveApp())
        return NoDisplay();
    /* The busy shape shows over every window of the program until the
       arrow comes back. */
    bool wait = hptrNew == POINTER_BASE + SPTR_WAIT;
    /* Every paint asks for the arrow: nothing to do when it shows. */
    if ((QGuiApplication::overrideCursor() != nullptr) == wait)
        return TRUE;
    while (QGuiApplication::overrideCursor())
        QGuiApplication::restoreOverrideCursor();
    if (wait)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    FlushDisplay();
    return TRUE;
}

ULONG DosBeep(ULONG, ULONG)
{
    /* Without a display, the terminal's bell, if there is a terminal. */
    if (HaveApp())
        QApplication::beep();
    else if (isatty(STDERR_FILENO))
        (void)!write(STDERR_FILENO, "\a", 1);
    return 0;
}

