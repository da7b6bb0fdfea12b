/*
 * The message queue and loop: posted and sent messages, the loop that
 * hands them out (posted messages first, then the toolkit's input, a paint
 * only when nothing else waits), the modal run of dialogs over that loop
 * and its one wake-up, and what the loop does once nothing waits (frames
 * shown, memory handed back).
 *
 * The program has one message queue, and so one handle: the windows live
 * on the thread that runs the toolkit, and every message goes to this one
 * queue. A second WinCreateMsgQueue while it exists is refused.
 */
#include <QApplication>
#include <QDialog>
#include <QPixmapCache>
#include <QWidget>

#include <cstdlib>
#include <deque>
#include <malloc.h>

#include "platform/win_internal.h"

namespace win {

namespace {

const unsigned MAX_QUEUES = 1;
platform::Table<int, platform::KIND_HMQ, MAX_QUEUES> queues;
std::deque<QMSG> queue;

} // namespace

size_t QueuedMessages()
{
    return queue.size();
}

bool QueuedFor(HWND hwnd)
{
    for (const QMSG &q : queue)
        if (q.hwnd == hwnd)
            return true;
    return false;
}

void ForgetMessage(const QMSG &q)
{
    /* A drop's path is its message's own. */
    if (q.msg == DM_DROPFILE)
        free(q.mp1);
}

void ForgetMessagesFor(HWND hwnd)
{
    for (auto it = queue.begin(); it != queue.end();) {
        if (it->hwnd == hwnd) {
            ForgetMessage(*it);
            it = queue.erase(it);
        } else {
            ++it;
        }
    }
}

void WakeModalLoop()
{
    /* A message of its own to nobody, which the loop, waiting for the
       toolkit's next event, takes as one; dropped when the run ends. */
    WinPostMsg(NULLHANDLE, WM_NULL, MPVOID, MPVOID);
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
    KeepOnScreen(dialog, owner);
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
        *done = true;
        WakeModalLoop();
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
    ForEachWindow([&waiting](const Ref<Window> &w) {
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

HMQ WinCreateMsgQueue(HAB hab, LONG)
{
    if (!IsAnchor(hab))
        return NULLHANDLE;
    return queues.Add(PMERR_MSG_QUEUE_ALREADY_EXISTS, "The program's message queue exists already.");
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
        /* A window whose drawing waited for the messages queued for it
           shows it now that none is left. */
        PresentWaiting();
        /* Posted messages come before input: what a handler posted is seen
           before the user's next move, in the order it was posted. */
        if (TakeQueued(pqmsg))
            return pqmsg->msg != WM_QUIT;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (TakeQueued(pqmsg))
            return pqmsg->msg != WM_QUIT;
        /* A paint comes only once nothing else waits. */
        HWND invalid = FindWindow([](const Ref<Window> &w) {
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
