/*
 * The standard window: a top-level frame with its menu bar and system
 * menu, and a client window that shows its surface of palette indices
 * through the realized palette.
 */
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QImage>
#include <QMenuBar>
#include <QPainter>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdlib>
#include <cstring>

#include "platform/win_internal.h"

namespace win {

namespace {

const uint32_t BACKGROUND = 0xFFFFFFFFu;

class FrameWidget : public QWidget {
public:
    explicit FrameWidget(HWND hwnd) : hwnd_(hwnd) {}

protected:
    /* The window manager's close goes the platform's way: WM_CLOSE to the
       frame, which passes it to the client. */
    void closeEvent(QCloseEvent *e) override
    {
        e->ignore();
        WinSendMsg(hwnd_, WM_CLOSE, MPVOID, MPVOID);
    }
    /* The window manager frames the window after it is shown: its outer
       rectangle is kept as asked for once the decorations are known. */
    void moveEvent(QMoveEvent *) override { KeepOuter(hwnd_); }
    void resizeEvent(QResizeEvent *) override { KeepOuter(hwnd_); }

private:
    HWND hwnd_;
};

QString FirstLocalFile(const QMimeData *data)
{
    if (data == nullptr || !data->hasUrls())
        return QString();
    for (const QUrl &u : data->urls())
        if (u.isLocalFile())
            return u.toLocalFile();
    return QString();
}

class ClientWidget : public QWidget {
public:
    explicit ClientWidget(HWND hwnd) : hwnd_(hwnd)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setFocusPolicy(Qt::StrongFocus);
        setAcceptDrops(true);
    }

protected:
    /* A drop of local files tells the window of the first; the message is
       posted, so that the dropping program is answered at once, and
       carries a copy of the path of its own, which the receiver frees: any
       number of drops may wait in the queue. */
    void dragEnterEvent(QDragEnterEvent *e) override
    {
        if (!FirstLocalFile(e->mimeData()).isEmpty())
            e->acceptProposedAction();
    }
    void dropEvent(QDropEvent *e) override
    {
        QString file = FirstLocalFile(e->mimeData());
        if (file.isEmpty())
            return;
        char *path = strdup(file.toLocal8Bit().constData());
        if (path == nullptr)
            return;
        e->acceptProposedAction();
        if (!WinPostMsg(hwnd_, DM_DROPFILE, MPFROMP(path), MPVOID))
            free(path);
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        auto w = Peek<Client>(hwnd_);
        gpi::Surface *s = w ? gpi::SurfaceOfDC(w->hdc) : nullptr;
        if (s == nullptr || s->cx == 0 || s->cy == 0) {
            p.fillRect(rect(), QColor::fromRgba(BACKGROUND));
            return;
        }
        if (image_.width() != s->cx || image_.height() != s->cy)
            image_ = QImage(s->cx, s->cy, QImage::Format_RGB32);
        /* Colours that wait to be presented are not shown before their
           time by a paint that comes meanwhile. */
        if (!w->presentWaiting)
            w->shownColours = s->physical;
        gpi::Present(s, w->shownColours, (uint32_t *)image_.bits(), (int)(image_.bytesPerLine() / 4), BACKGROUND);
        /* The surface's origin is the lower left corner of the client. */
        int top = FlipY(0, s->cy, height());
        p.drawImage(0, top, image_);
        if (top > 0)
            p.fillRect(0, 0, width(), top, QColor::fromRgba(BACKGROUND));
        if (s->cx < width())
            p.fillRect(s->cx, 0, width() - s->cx, height(), QColor::fromRgba(BACKGROUND));
    }
    void resizeEvent(QResizeEvent *) override
    {
        auto w = Peek<Client>(hwnd_);
        if (w == nullptr)
            return;
        if (gpi::Surface *s = gpi::SurfaceOfDC(w->hdc))
            gpi::ResizeSurface(s, width(), height());
        /* A new size repaints the whole client, after the frame erased it. */
        w->invalid = true;
        w->erase = true;
    }
    void showEvent(QShowEvent *) override
    {
        if (auto w = Peek<Client>(hwnd_)) {
            w->invalid = true;
            w->erase = true;
        }
    }

private:
    HWND hwnd_;
    QImage image_;
};

MRESULT FrameProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    HWND client = WinWindowFromID(hwnd, FID_CLIENT);
    switch (msg) {
    case WM_CLOSE:
        if (client)
            return WinSendMsg(client, WM_CLOSE, mp1, mp2);
        WinPostMsg(hwnd, WM_QUIT, MPVOID, MPVOID);
        return (MRESULT)0;
    case WM_SYSCOMMAND:
        if (SHORT1FROMMP(mp1) == SC_CLOSE)
            WinSendMsg(hwnd, WM_CLOSE, MPVOID, MPVOID);
        else
            SysCommand(hwnd, SHORT1FROMMP(mp1));
        return (MRESULT)0;
    case WM_COMMAND:
        return client ? WinSendMsg(client, msg, mp1, mp2) : (MRESULT)0;
    default:
        return (MRESULT)0;
    }
}

} // namespace

} // namespace win

using namespace win;

HWND WinCreateStdWindow(HWND, ULONG flStyle, PULONG pflCreateFlags, PCSZ pszClientClass, PCSZ pszTitle,
                        ULONG flClientStyle, HMODULE hmod, ULONG idResources, PHWND phwndClient)
{
    if (!HaveApp()) {
        NoDisplay();
        return NULLHANDLE;
    }
    ULONG fcf = pflCreateFlags ? *pflCreateFlags : 0;
    PFNWP clientProc = nullptr;
    ULONG classStyle = 0;
    if (pszClientClass && !FindClass(pszClientClass, &clientProc, &classStyle)) {
        PlatformSetError(PMERR_INVALID_CLASS, "The window class is not registered.");
        return NULLHANDLE;
    }
    const MENUTEMPLATE *menu = nullptr;
    if ((fcf & FCF_MENU) && (menu = ResFindMenu(hmod, idResources)) == nullptr)
        return NULLHANDLE;

    Ref<Frame> f = Create<Frame>(W_FRAME);
    if (f == nullptr)
        return NULLHANDLE;
    HWND frame = f->hwnd;
    f->proc = FrameProc;
    f->parent = HWND_DESKTOP;
    f->frameFlags = fcf;
    f->style = flStyle;
    auto *fw = new FrameWidget(frame);
    f->widget = fw;
    Qt::WindowFlags wf = Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
    if (fcf & FCF_SYSMENU)
        wf |= Qt::WindowSystemMenuHint;
    if (fcf & FCF_MINBUTTON)
        wf |= Qt::WindowMinimizeButtonHint;
    if (fcf & FCF_MAXBUTTON)
        wf |= Qt::WindowMaximizeButtonHint;
    fw->setWindowFlags(wf);
    auto *layout = new QVBoxLayout(fw);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (fcf & FCF_SYSMENU)
        CreateSysMenu(frame, fcf);
    AttachSysMenuKey(frame);
    if (menu) {
        auto *bar = new QMenuBar(fw);
        bar->setNativeMenuBar(false);
        layout->setMenuBar(bar);
        CreateMenuFromTemplate(menu, frame);
        RebuildMenuBar(frame);
    }
    WinSetWindowText(frame, pszTitle ? pszTitle : "");
    fw->resize(400, 300);

    if (clientProc) {
        Ref<Client> c = Create<Client>(W_CLIENT);
        if (c == nullptr) {
            Destroy(frame);
            return NULLHANDLE;
        }
        HWND client = c->hwnd;
        c->proc = clientProc;
        c->parent = frame;
        c->owner = frame;
        c->id = FID_CLIENT;
        c->style = flClientStyle;
        c->classStyle = classStyle;
        auto *cw = new ClientWidget(client);
        c->widget = cw;
        layout->addWidget(cw, 1);
        f->children.push_back(client);
        fw->setFocusProxy(cw);
        if (phwndClient)
            *phwndClient = client;
        /* The client hears of its creation before the caller gets it. */
        if (WinSendMsg(client, WM_CREATE, MPVOID, MPVOID) != (MRESULT)0 || f->destroyed) {
            PlatformSetError(PMERR_INVALID_PARAMETER, "The client window refused its creation.");
            Destroy(frame);
            if (phwndClient)
                *phwndClient = NULLHANDLE;
            return NULLHANDLE;
        }
    }
    if (flStyle & WS_VISIBLE)
        RequestShow(frame);
    return frame;
}
