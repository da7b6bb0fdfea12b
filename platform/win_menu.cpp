/*
 * Menus: menu windows built from templates, the standard system menu, the
 * MM_ messages that query and change them, and the Qt menu bar and popup
 * that show them. Disabled items are shown greyed and give no command.
 */
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>
#include <QWindow>

#include "platform/win_internal.h"

namespace win {

namespace {

HWND NewMenu(HWND parent, USHORT id)
{
    Window *m;
    HWND h = Create(W_MENU, &m);
    if (h == NULLHANDLE)
        return NULLHANDLE;
    m->proc = MenuProc;
    m->parent = parent;
    m->owner = parent;
    m->id = id;
    if (Window *p = Peek(parent))
        p->children.push_back(h);
    return h;
}

/* Finds item id in menu hwnd, or in its submenus when deep is set. */
bool FindItem(HWND hwnd, USHORT id, bool deep, HWND *menu, size_t *pos)
{
    Window *m = Peek(hwnd);
    if (m == nullptr)
        return false;
    for (size_t i = 0; i < m->menu.size(); i++) {
        if (m->menu[i].id == id) {
            *menu = hwnd;
            *pos = i;
            return true;
        }
    }
    if (deep)
        for (const MenuEntry &e : m->menu)
            if (e.hwndSubMenu && FindItem(e.hwndSubMenu, id, true, menu, pos))
                return true;
    return false;
}

/* The frame whose menu bar shows this menu, directly or as a submenu. */
HWND BarFrame(HWND hwnd)
{
    for (int depth = 0; depth < 8; depth++) {
        Window *m = Peek(hwnd);
        if (m == nullptr || m->kind != W_MENU)
            return NULLHANDLE;
        if (m->menuOfFrame)
            return m->menuOfFrame;
        hwnd = m->parent;
    }
    return NULLHANDLE;
}

void PostCommand(HWND frame, USHORT id, USHORT source)
{
    HWND target = WinWindowFromID(frame, FID_CLIENT);
    if (target == NULLHANDLE)
        target = frame;
    ULONG msg = source == CMDSRC_MENU && (id & 0x8000) ? WM_SYSCOMMAND : WM_COMMAND;
    WinPostMsg(msg == WM_SYSCOMMAND ? frame : target, msg, MPFROMSHORT(id), MPFROM2SHORT(source, FALSE));
}

void AddItems(QMenu *qm, HWND frame, const Window *m)
{
    for (const MenuEntry &e : m->menu) {
        if (e.afStyle & MIS_SEPARATOR) {
            qm->addSeparator();
            continue;
        }
        QAction *a = qm->addAction(MnemonicText(e.text.c_str()));
        a->setEnabled(!(e.afAttribute & MIA_DISABLED));
        USHORT id = e.id;
        QObject::connect(a, &QAction::triggered, [frame, id] { PostCommand(frame, id, CMDSRC_MENU); });
    }
}

} // namespace

HWND CreateMenuFromTemplate(const MENUTEMPLATE *tpl, HWND owner)
{
    HWND bar = NewMenu(owner, FID_MENU);
    HWND sub = NULLHANDLE;
    for (ULONG i = 0; i < tpl->count && bar; i++) {
        const MENUTEMPLATEITEM &t = tpl->items[i];
        MenuEntry e;
        e.id = t.id;
        e.afStyle = t.afStyle;
        e.afAttribute = t.afAttribute;
        e.text = t.text ? t.text : "";
        if (t.level == 0) {
            sub = (t.afStyle & MIS_SUBMENU) ? NewMenu(bar, t.id) : NULLHANDLE;
            e.hwndSubMenu = sub;
            Peek(bar)->menu.push_back(e);
        } else if (sub != NULLHANDLE) {
            Peek(sub)->menu.push_back(e);
        }
    }
    if (Window *o = Peek(owner))
        if (o->kind == W_FRAME)
            Peek(bar)->menuOfFrame = owner;
    return bar;
}

HWND CreateSysMenu(HWND frame, ULONG frameFlags)
{
    HWND bar = NewMenu(frame, FID_SYSMENU);
    HWND pull = NewMenu(bar, SC_SYSMENU);
    if (bar == NULLHANDLE || pull == NULLHANDLE)
        return NULLHANDLE;
    bool sizes = frameFlags & FCF_SIZEBORDER;
    struct {
        const char *text;
        USHORT id, style, attr;
    } items[] = {
        {"~Restore", SC_RESTORE, MIS_TEXT | MIS_SYSCOMMAND, MIA_DISABLED},
        {"~Move", SC_MOVE, MIS_TEXT | MIS_SYSCOMMAND, 0},
        {"~Size", SC_SIZE, MIS_TEXT | MIS_SYSCOMMAND, (USHORT)(sizes ? 0 : MIA_DISABLED)},
        {"Mi~nimize", SC_MINIMIZE, MIS_TEXT | MIS_SYSCOMMAND,
         (USHORT)(frameFlags & FCF_MINBUTTON ? 0 : MIA_DISABLED)},
        {"Ma~ximize", SC_MAXIMIZE, MIS_TEXT | MIS_SYSCOMMAND,
         (USHORT)(frameFlags & FCF_MAXBUTTON ? 0 : MIA_DISABLED)},
        {"", 0, MIS_SEPARATOR, 0},
        {"~Close", SC_CLOSE, MIS_TEXT | MIS_SYSCOMMAND, 0},
    };
    for (auto &it : items) {
        MenuEntry e;
        e.id = it.id;
        e.afStyle = it.style;
        e.afAttribute = it.attr;
        e.text = it.text;
        Peek(pull)->menu.push_back(e);
    }
    MenuEntry top;
    top.id = SC_SYSMENU;
    top.afStyle = MIS_SUBMENU | MIS_SYSCOMMAND;
    top.hwndSubMenu = pull;
    Peek(bar)->menu.push_back(top);
    return bar;
}

void RebuildMenuBar(HWND frame)
{
    Window *f = Peek(frame);
    Window *m = Peek(WinWindowFromID(frame, FID_MENU));
    if (f == nullptr || m == nullptr || f->widget == nullptr)
        return;
    QMenuBar *bar = f->widget->findChild<QMenuBar *>();
    if (bar == nullptr)
        return;
    bar->clear();
    for (const MenuEntry &e : m->menu) {
        Window *sub = Peek(e.hwndSubMenu);
        bool enabled = !(e.afAttribute & MIA_DISABLED);
        if (sub && !sub->menu.empty()) {
            QMenu *qm = bar->addMenu(MnemonicText(e.text.c_str()));
            qm->setEnabled(enabled);
            AddItems(qm, frame, sub);
        } else {
            /* An entry with no items is a command of the bar itself. */
            QAction *a = bar->addAction(MnemonicText(e.text.c_str()));
            a->setEnabled(enabled);
            USHORT id = e.id;
            QObject::connect(a, &QAction::triggered, [frame, id] { PostCommand(frame, id, CMDSRC_MENU); });
        }
    }
}

namespace {

/* Enables the entries that change the window's state as that state allows:
   Restore only for a maximised or minimised window, and so on. */
void UpdateSysMenu(HWND hwnd, Window *pull)
{
    Window *f = Peek(hwnd);
    QWidget *q = f ? f->widget : nullptr;
    if (q == nullptr)
        return;
    bool max = q->isMaximized(), min = q->isMinimized();
    for (MenuEntry &e : pull->menu) {
        bool enabled;
        switch (e.id) {
        case SC_RESTORE: enabled = max || min; break;
        case SC_MAXIMIZE: enabled = (f->frameFlags & FCF_MAXBUTTON) && !max; break;
        case SC_MINIMIZE: enabled = (f->frameFlags & FCF_MINBUTTON) && !min; break;
        case SC_SIZE: enabled = (f->frameFlags & FCF_SIZEBORDER) && !max && !min; break;
        case SC_MOVE: enabled = !max && !min; break;
        default: continue;
        }
        e.afAttribute = (USHORT)(enabled ? e.afAttribute & ~MIA_DISABLED : e.afAttribute | MIA_DISABLED);
    }
}

} // namespace

void ShowSysMenu(HWND frame, int x, int y)
{
    Window *f = Peek(frame);
    Window *bar = Peek(WinWindowFromID(frame, FID_SYSMENU));
    if (f == nullptr || bar == nullptr || bar->menu.empty())
        return;
    Window *pull = Peek(bar->menu[0].hwndSubMenu);
    if (pull == nullptr)
        return;
    UpdateSysMenu(frame, pull);
    auto *qm = new QMenu(f->widget);
    qm->setAttribute(Qt::WA_DeleteOnClose);
    AddItems(qm, frame, pull);
    qm->popup(QPoint(x, y));
}

void AttachSysMenuKey(HWND hwnd)
{
    Window *w = Peek(hwnd);
    if (w == nullptr || w->widget == nullptr)
        return;
    QWidget *q = w->widget;
    auto *a = new QAction(q);
    a->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Space));
    a->setShortcutContext(Qt::WindowShortcut);
    QObject::connect(a, &QAction::triggered, [hwnd] {
        if (Window *win = Peek(hwnd); win && win->widget)
            ShowSysMenu(hwnd, win->widget->mapToGlobal(QPoint(0, 0)).x(), win->widget->mapToGlobal(QPoint(0, 0)).y());
    });
    q->addAction(a);
}

void SysCommand(HWND hwnd, USHORT id)
{
    Window *w = Peek(hwnd);
    QWidget *q = w ? w->widget : nullptr;
    if (q == nullptr)
        return;
    switch (id) {
    case SC_MINIMIZE: q->showMinimized(); break;
    case SC_MAXIMIZE: q->showMaximized(); break;
    case SC_RESTORE: q->showNormal(); break;
    /* The window manager moves or sizes the window with the pointer. */
    case SC_MOVE:
        if (QWindow *h = q->windowHandle())
            h->startSystemMove();
        break;
    case SC_SIZE:
        if (QWindow *h = q->windowHandle())
            h->startSystemResize(Qt::RightEdge | Qt::BottomEdge);
        break;
    default: break;
    }
}

MRESULT MenuProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    Window *m = Peek(hwnd);
    if (m == nullptr)
        return (MRESULT)0;
    USHORT id = SHORT1FROMMP(mp1);
    bool deep = SHORT2FROMMP(mp1) != 0;
    HWND where;
    size_t pos;
    switch (msg) {
    case MM_QUERYITEMCOUNT:
        return MRFROMSHORT((USHORT)m->menu.size());
    case MM_ITEMIDFROMPOSITION: {
        SHORT p = (SHORT)SHORT1FROMMP(mp1);
        if (p < 0 || (size_t)p >= m->menu.size())
            return MRFROMSHORT(MIT_ERROR);
        return MRFROMSHORT(m->menu[(size_t)p].id);
    }
    case MM_QUERYITEM: {
        auto *mi = (PMENUITEM)mp2;
        if (mi == nullptr || !FindItem(hwnd, id, deep, &where, &pos))
            return (MRESULT)FALSE;
        const MenuEntry &e = Peek(where)->menu[pos];
        mi->iPosition = (SHORT)pos;
        mi->afStyle = e.afStyle;
        mi->afAttribute = e.afAttribute;
        mi->id = e.id;
        mi->hwndSubMenu = e.hwndSubMenu;
        mi->hItem = 0;
        return (MRESULT)TRUE;
    }
    case MM_QUERYITEMATTR:
        if (!FindItem(hwnd, id, deep, &where, &pos))
            return (MRESULT)0;
        return MRFROMSHORT(Peek(where)->menu[pos].afAttribute & SHORT1FROMMP(mp2));
    case MM_SETITEMATTR: {
        if (!FindItem(hwnd, id, deep, &where, &pos))
            return (MRESULT)FALSE;
        MenuEntry &e = Peek(where)->menu[pos];
        USHORT mask = SHORT1FROMMP(mp2), data = SHORT2FROMMP(mp2);
        e.afAttribute = (USHORT)((e.afAttribute & ~mask) | (data & mask));
        if (HWND f = BarFrame(where))
            RebuildMenuBar(f);
        return (MRESULT)TRUE;
    }
    case MM_QUERYITEMTEXT: {
        USHORT max = SHORT2FROMMP(mp1);
        auto *buf = (char *)mp2;
        if (buf == nullptr || max == 0 || !FindItem(hwnd, id, true, &where, &pos))
            return (MRESULT)0;
        const std::string &t = Peek(where)->menu[pos].text;
        size_t n = std::min(t.size(), (size_t)max - 1);
        t.copy(buf, n);
        buf[n] = '\0';
        return MRFROMSHORT((USHORT)n);
    }
    case MM_DELETEITEM: {
        if (!FindItem(hwnd, id, deep, &where, &pos))
            return MRFROMSHORT((USHORT)m->menu.size());
        Window *owner = Peek(where);
        HWND sub = owner->menu[pos].hwndSubMenu;
        owner->menu.erase(owner->menu.begin() + (long)pos);
        if (sub)
            Destroy(sub);
        if (HWND f = BarFrame(where))
            RebuildMenuBar(f);
        return MRFROMSHORT((USHORT)Peek(hwnd)->menu.size());
    }
    case MM_INSERTITEM: {
        auto *mi = (PMENUITEM)mp1;
        if (mi == nullptr)
            return MRFROMSHORT(MIT_ERROR);
        MenuEntry e;
        e.id = mi->id;
        e.afStyle = mi->afStyle;
        e.afAttribute = mi->afAttribute;
        e.hwndSubMenu = mi->hwndSubMenu;
        e.text = mp2 ? (const char *)mp2 : "";
        size_t at = mi->iPosition < 0 || (size_t)mi->iPosition > m->menu.size() ? m->menu.size()
                                                                                   : (size_t)mi->iPosition;
        m->menu.insert(m->menu.begin() + (long)at, e);
        if (HWND f = BarFrame(hwnd))
            RebuildMenuBar(f);
        return MRFROMSHORT((USHORT)at);
    }
    default:
        return (MRESULT)0;
    }
}

} // namespace win
