/*
 * The window table: one record a window, each of its kind's own type,
 * looked up by handle; the registered classes; and the calls that read or
 * change what every window has (text, children, enabled state) or end it.
 */
#include <QWidget>

#include <cstring>
#include <map>
#include <string>

#include "platform/win_internal.h"

namespace win {

namespace {

/* Every menu, submenu, control and dialog is a window too: the viewer
   holds a few dozen at once. 4096 is far beyond any dialog the templates
   can describe, and a handle keeps its slot in 16 bits. */
const unsigned MAX_WINDOWS = 4096;
platform::Table<Ref<Window>, platform::KIND_WINDOW, MAX_WINDOWS> windows;

struct ClassInfo {
    PFNWP proc;
    ULONG style;
};
std::map<std::string, ClassInfo> classes;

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

HWND FindWindow(const std::function<bool(const Ref<Window> &)> &pred)
{
    return windows.Find(pred);
}

void ForEachWindow(const std::function<void(const Ref<Window> &)> &f)
{
    windows.ForEach(f);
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
    ForgetMessagesFor(hwnd);
}

bool FindClass(PCSZ name, PFNWP *proc, ULONG *style)
{
    auto it = name ? classes.find(name) : classes.end();
    if (it == classes.end())
        return false;
    *proc = it->second.proc;
    *style = it->second.style;
    return true;
}

} // namespace win

using namespace win;

BOOL WinRegisterClass(HAB, PCSZ pszClassName, PFNWP pfnWndProc, ULONG flStyle, ULONG)
{
    if (pszClassName == nullptr || pfnWndProc == nullptr) {
        PlatformSetError(PMERR_INVALID_PARAMETER, "A class needs a name and a procedure.");
        return FALSE;
    }
    classes[pszClassName] = {pfnWndProc, flStyle};
    return TRUE;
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
