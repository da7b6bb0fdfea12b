/*
 * Where windows stand: positions and sizes in the platform's coordinates
 * (origin at the lower left) turned into Qt's by the one flip, top-level
 * windows placed by their outer rectangle, decorations included, and the
 * relations of a dialog to its owner on the screen.
 */
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

#include "platform/win_internal.h"

namespace win {

void MakeDialogFrame(QWidget *dialog)
{
    dialog->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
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

void KeepOnScreen(QWidget *top, HWND owner)
{
    QRect avail = OwnerScreenArea(owner);
    if (avail.isEmpty())
        return;
    QRect f = top->frameGeometry();
    int mx = f.width() - top->width(), my = f.height() - top->height();
    /* A window that can be sized and is larger than the area is made to
       fit it; a fixed-size one keeps its size and shows its top left. */
    if ((f.width() > avail.width() || f.height() > avail.height()) && top->minimumSize() != top->maximumSize()) {
        top->resize(std::max(1, std::min(top->width(), avail.width() - mx)),
                    std::max(1, std::min(top->height(), avail.height() - my)));
        f = top->frameGeometry();
    }
    QPoint at = InsideArea(f, avail);
    if (at != f.topLeft())
        top->move(at);
}

QRect OwnerScreenArea(HWND owner)
{
    QWidget *o = OwnerWidget(owner);
    QScreen *screen = o && o->screen() ? o->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

QPoint InsideArea(const QRect &outer, const QRect &area)
{
    int x = std::max(area.left(), std::min(outer.x(), area.left() + area.width() - outer.width()));
    int y = std::max(area.top(), std::min(outer.y(), area.top() + area.height() - outer.height()));
    return QPoint(x, y);
}

} // namespace win

using namespace win;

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
    /* Qt places a top-level window by its outer corner. A dialog lands on
       the screen that shows its owner, wholly inside its available area,
       wherever its template (in units that grow with the font and the
       scale) would put it. */
    QPoint at(w->outerX, w->outerTop);
    if (Dialog::Holds(w->kind)) {
        QRect area = OwnerScreenArea(w->owner);
        QSize outer(q->width() + mx, q->height() + my);
        if (!area.isEmpty())
            at = InsideArea(QRect(at, outer), area);
    }
    q->move(at);
}

namespace {

/* The widget of a window that has a place on the screen, for a query
   whose answer goes to out; null, with the error recorded, otherwise. */
QWidget *Placed(HWND hwnd, const void *out)
{
    Ref<Window> w = Get(hwnd);
    if (w == nullptr)
        return nullptr;
    if (w->widget == nullptr || out == nullptr) {
        PlatformSetError(PMERR_INVALID_PARAMETER, "The window has no place on the screen.");
        return nullptr;
    }
    return w->widget;
}

} // namespace

BOOL WinQueryWindowPos(HWND hwnd, PSWP pswp)
{
    QWidget *q = Placed(hwnd, pswp);
    if (q == nullptr)
        return FALSE;
    Ref<Window> w = Peek(hwnd);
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
    QWidget *q = Placed(hwnd, prclDest);
    if (q == nullptr)
        return FALSE;
    *prclDest = {0, 0, q->width(), q->height()};
    return TRUE;
}
