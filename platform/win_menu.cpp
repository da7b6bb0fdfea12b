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

// Makes a menu window whose parent and owner are both parent, and lists it among the parent's
// children when the parent is a live window; NULLHANDLE when no handle is free.
HWND NewMenu(HWND parent, USHORT id)
{
    Ref<Menu> m = Create<Menu>(W_MENU);
    if (m == nullptr)
        return NULLHANDLE;
    m->proc = MenuProc;
    m->parent = parent;
    m->owner = parent;
    m->id = id;
    if (Ref<Window> p = Peek(parent))
        p->children.push_back(m->hwnd);
    return m->hwnd;
}

/* Finds item id in menu hwnd, or in its submenus when deep is set: the
   menu that holds it and its position there. */
bool FindItem(HWND hwnd, USHORT id, bool deep, Ref<Menu> *menu, size_t *pos)
{
    // Searches the menu's own items before any submenu, and submenus depth first in item order, so
    // an id at this level wins over the same id further down; false for a stale handle or a
    // missing id.
    auto m = Peek<Menu>(hwnd);
    if (m == nullptr)
        return false;
    for (size_t i = 0; i < m->items.size(); i++) {
        if (m->items[i].id == id) {
            *menu = m;
            *pos = i;
            return true;
        }
    }
    if (deep)
        for (const MenuEntry &e : m->items)
            if (e.hwndSubMenu && FindItem(e.hwndSubMenu, id, true, menu, pos))
                return true;
    return false;
}

/* The frame whose menu bar shows this menu, directly or as a submenu. */
HWND BarFrame(HWND hwnd)
{
    // Climbs parent links at most eight levels, so a long chain or a loop of parents ends with
    // NULLHANDLE. A system menu never gets ofFrame and its parent is no menu, so changes to it
    // rebuild no bar.
    for (int depth = 0; depth < 8; depth++) {
        auto m = Peek<Menu>(hwnd);
        if (m == nullptr)
            return NULLHANDLE;
        if (m->ofFrame)
            return m->ofFrame;
        hwnd = m->parent;
    }
    return NULLHANDLE;
}

void PostCommand(HWND frame, USHORT id, USHORT source)
{
    // A command goes to the frame's client when it has one, otherwise to the frame itself.
    HWND target = WinWindowFromID(frame, FID_CLIENT);
    if (target == NULLHANDLE)
        target = frame;
    // A menu id with its 0x8000 bit set becomes WM_SYSCOMMAND and always goes to the frame, whose
    // procedure runs it as a system command; every other id is WM_COMMAND. Posting lets the Qt
    // trigger return before the command is handled.
    ULONG msg = source == CMDSRC_MENU && (id & 0x8000) ? WM_SYSCOMMAND : WM_COMMAND;
    WinPostMsg(msg == WM_SYSCOMMAND ? frame : target, msg, MPFROMSHORT(id), MPFROM2SHORT(source, FALSE));
}

void AddItems(QMenu *qm, HWND frame, const Menu &m)
{
    // Only this menu's own items are added. A disabled item's action is disabled, so Qt greys it
    // and never triggers it.
    for (const MenuEntry &e : m.items) {
        if (e.afStyle & MIS_SEPARATOR) {
            qm->addSeparator();
            continue;
        }
        QAction *a = qm->addAction(MnemonicText(e.text.c_str()));
        a->setEnabled(!(e.afAttribute & MIA_DISABLED));
        USHORT id = e.id;
        // The lambda captures the frame handle and the id by value, not the entry, so a later
        // change to the menu's items cannot leave it pointing at a moved or erased entry.
        QObject::connect(a, &QAction::triggered, [frame, id] { PostCommand(frame, id, CMDSRC_MENU); });
    }
}

} // namespace

HWND CreateMenuFromTemplate(const MENUTEMPLATE *tpl, HWND owner)
{
    // The template is flat: a level 0 item is a bar entry, and any deeper item goes into the
    // submenu of the latest level 0 entry. With A (level 0, submenu), B (level 1), C (level 0, no
    // submenu), D (level 1), B lands in A's submenu and D is dropped, because sub is NULLHANDLE
    // after C. The loop stops if the bar got no handle.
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
            Peek<Menu>(bar)->items.push_back(e);
        } else if (auto m = Peek<Menu>(sub)) {
            m->items.push_back(e);
        }
    }
    // The bar is tied to its owner only when the owner is a frame, which lets BarFrame find the
    // frame from the bar or any of its submenus.
    if (Peek<Frame>(owner))
        if (auto m = Peek<Menu>(bar))
            m->ofFrame = owner;
    return bar;
}

HWND CreateSysMenu(HWND frame, ULONG frameFlags)
{
    // The system menu has two levels: a bar with one SC_SYSMENU entry whose submenu holds the
    // commands. ShowSysMenu relies on this by reading the bar's first entry.
    HWND bar = NewMenu(frame, FID_SYSMENU);
    HWND pull = NewMenu(bar, SC_SYSMENU);
    auto barMenu = Peek<Menu>(bar), pullMenu = Peek<Menu>(pull);
    if (barMenu == nullptr || pullMenu == nullptr)
        return NULLHANDLE;
    // These are only the starting states: Restore disabled, Size only with a sizing border,
    // Minimize and Maximize only with their buttons. UpdateSysMenu works them out again before
    // each popup.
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
        pullMenu->items.push_back(e);
    }
    MenuEntry top;
    top.id = SC_SYSMENU;
    top.afStyle = MIS_SUBMENU | MIS_SYSCOMMAND;
    top.hwndSubMenu = pull;
    barMenu->items.push_back(top);
    return bar;
}

// Clears the Qt bar and adds every entry again from the menu window, so it must follow any change
// to the items. It does nothing unless the frame's widget already holds a QMenuBar.
void RebuildMenuBar(HWND frame)
{
    auto f = Peek<Frame>(frame);
    auto m = Peek<Menu>(WinWindowFromID(frame, FID_MENU));
    if (f == nullptr || m == nullptr || f->widget == nullptr)
        return;
    QMenuBar *bar = f->widget->findChild<QMenuBar *>();
    if (bar == nullptr)
        return;
    bar->clear();
    for (const MenuEntry &e : m->items) {
        auto sub = Peek<Menu>(e.hwndSubMenu);
        bool enabled = !(e.afAttribute & MIA_DISABLED);
        // An entry whose submenu is empty is shown as a plain action that posts the entry's own
        // id.
        if (sub && !sub->items.empty()) {
            QMenu *qm = bar->addMenu(MnemonicText(e.text.c_str()));
            qm->setEnabled(enabled);
            AddItems(qm, frame, *sub);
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
void UpdateSysMenu(const TopLevel &f, Menu &pull)
{
    QWidget *q = f.widget;
    if (q == nullptr)
        return;
    // The state is read once, before the loop, so every entry is judged against the same state.
    bool max = q->isMaximized(), min = q->isMinimized();
    for (MenuEntry &e : pull.items) {
        bool enabled;
        switch (e.id) {
        case SC_RESTORE: enabled = max || min; break;
        case SC_MAXIMIZE: enabled = (f.frameFlags & FCF_MAXBUTTON) && !max; break;
        case SC_MINIMIZE: enabled = (f.frameFlags & FCF_MINBUTTON) && !min; break;
        case SC_SIZE: enabled = (f.frameFlags & FCF_SIZEBORDER) && !max && !min; break;
        case SC_MOVE: enabled = !max && !min; break;
        // Entries not listed, such as Close, keep their attributes as they are.
        default: continue;
        }
        // Only MIA_DISABLED changes; every other attribute bit is kept.
        e.afAttribute = (USHORT)(enabled ? e.afAttribute & ~MIA_DISABLED : e.afAttribute | MIA_DISABLED);
    }
}

} // namespace

// x and y are global Qt coordinates. A new QMenu is built on each call, from the entries as
// UpdateSysMenu left them. It is parented to the window's widget and deleted when closed, so
// repeated popups do not pile up.
void ShowSysMenu(HWND frame, int x, int y)
{
    auto f = Peek<TopLevel>(frame);
    auto bar = Peek<Menu>(WinWindowFromID(frame, FID_SYSMENU));
    if (f == nullptr || f->widget == nullptr || bar == nullptr || bar->items.empty())
        return;
    auto pull = Peek<Menu>(bar->items[0].hwndSubMenu);
    if (pull == nullptr)
        return;
    UpdateSysMenu(*f, *pull);
    auto *qm = new QMenu(f->widget);
    qm->setAttribute(Qt::WA_DeleteOnClose);
    AddItems(qm, frame, *pull);
    qm->popup(QPoint(x, y));
}

void AttachSysMenuKey(HWND hwnd)
{
    Ref<Window> w = Peek(hwnd);
    if (w == nullptr || w->widget == nullptr)
        return;
    QWidget *q = w->widget;
    auto *a = new QAction(q);
    // WindowShortcut makes Alt+Space work while any widget of this top-level window has the focus.
    a->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Space));
    a->setShortcutContext(Qt::WindowShortcut);
    // The handle is looked up again when the key fires, since the window may have been destroyed
    // after the action was made.
    QObject::connect(a, &QAction::triggered, [hwnd] {
        if (Ref<Window> win = Peek(hwnd); win && win->widget) {
            QPoint corner = win->widget->mapToGlobal(QPoint(0, 0));
            ShowSysMenu(hwnd, corner.x(), corner.y());
        }
    });
    q->addAction(a);
}

// Ids other than these five do nothing here; the frame procedure handles SC_CLOSE before calling
// this.
void SysCommand(HWND hwnd, USHORT id)
{
    auto w = Peek<TopLevel>(hwnd);
    QWidget *q = w ? w->widget : nullptr;
    if (q == nullptr)
        return;
    switch (id) {
    case SC_MINIMIZE: q->showMinimized(); break;
    case SC_MAXIMIZE: q->showMaximized(); break;
    case SC_RESTORE: q->showNormal(); break;
    /* The window manager moves or sizes the window with the pointer. */
    case SC_MOVE:
        // Without a native window, as before the window is first shown, moving and sizing do
        // nothing.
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

// For most messages mp1's low short is the item id, and a non-zero high short also searches
// submenus.
MRESULT MenuProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    auto m = Peek<Menu>(hwnd);
    if (m == nullptr)
        return (MRESULT)0;
    USHORT id = SHORT1FROMMP(mp1);
    bool deep = SHORT2FROMMP(mp1) != 0;
    Ref<Menu> where;
    size_t pos;
    switch (msg) {
    case MM_QUERYITEMCOUNT:
        return MRFROMSHORT((USHORT)m->items.size());
    case MM_ITEMIDFROMPOSITION: {
        // The position is read as signed, so a negative value or one past the end gives MIT_ERROR.
        SHORT p = (SHORT)SHORT1FROMMP(mp1);
        if (p < 0 || (size_t)p >= m->items.size())
            return MRFROMSHORT(MIT_ERROR);
        return MRFROMSHORT(m->items[(size_t)p].id);
    }
    case MM_QUERYITEM: {
        auto *mi = (PMENUITEM)mp2;
        if (mi == nullptr || !FindItem(hwnd, id, deep, &where, &pos))
            return (MRESULT)FALSE;
        const MenuEntry &e = where->items[pos];
        // iPosition is the position within the menu that holds the item, which is a submenu when
        // the deep search found it there.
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
        // Returns only the bits asked for in mp2's low short, so 0 means either no such item or
        // none of those bits set.
        return MRFROMSHORT(where->items[pos].afAttribute & SHORT1FROMMP(mp2));
    case MM_SETITEMATTR: {
        if (!FindItem(hwnd, id, deep, &where, &pos))
            return (MRESULT)FALSE;
        MenuEntry &e = where->items[pos];
        USHORT mask = SHORT1FROMMP(mp2), data = SHORT2FROMMP(mp2);
        // Only the bits in mask change: with attribute 0x0005, mask 0x0003 and data 0x0002, the
        // result is 0x0004 | 0x0002 = 0x0006.
        e.afAttribute = (USHORT)((e.afAttribute & ~mask) | (data & mask));
        if (HWND f = BarFrame(where->hwnd))
            RebuildMenuBar(f);
        return (MRESULT)TRUE;
    }
    case MM_QUERYITEMTEXT: {
        USHORT max = SHORT2FROMMP(mp1);
        auto *buf = (char *)mp2;
        // This message always searches deep, because mp1's high short holds the buffer size here,
        // not a flag. At most max - 1 characters are copied, followed by a terminator: "Close"
        // with max 4 gives "Clo" and returns 3.
        if (buf == nullptr || max == 0 || !FindItem(hwnd, id, true, &where, &pos))
            return (MRESULT)0;
        const std::string &t = where->items[pos].text;
        size_t n = std::min(t.size(), (size_t)max - 1);
        t.copy(buf, n);
        buf[n] = '\0';
        return MRFROMSHORT((USHORT)n);
    }
    case MM_DELETEITEM: {
        // The count returned is that of this menu, even when the item was deleted from a submenu.
        // Deleting an entry also destroys its submenu window.
        if (!FindItem(hwnd, id, deep, &where, &pos))
            return MRFROMSHORT((USHORT)m->items.size());
        HWND sub = where->items[pos].hwndSubMenu;
        where->items.erase(where->items.begin() + (long)pos);
        if (sub)
            Destroy(sub);
        if (HWND f = BarFrame(where->hwnd))
            RebuildMenuBar(f);
        return MRFROMSHORT((USHORT)m->items.size());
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
        // A negative or past-the-end position appends: with 3 items, iPosition 7 inserts at 3, and
        // 3 is returned.
        size_t at = mi->iPosition < 0 || (size_t)mi->iPosition > m->items.size() ? m->items.size()
                                                                                   : (size_t)mi->iPosition;
        m->items.insert(m->items.begin() + (long)at, e);
        // The insertion is always into this menu, so the bar shown is found from this menu.
        if (HWND f = BarFrame(hwnd))
            RebuildMenuBar(f);
        return MRFROMSHORT((USHORT)at);
    }
    default:
        return (MRESULT)0;
    }
}

} // namespace win
