/*
 * The application and the display: the Qt application, made where the
 * program starts (WinInitialize) once the display is known to be there and
 * drawable; anchor blocks; the texts handed to Qt; dialog units; pointers
 * and the beep.
 */
#include <QApplication>
#include <QFontMetrics>
#include <QScreen>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/qtargs.h"
#include "platform/win_internal.h"

namespace win {

namespace {

/* One anchor block a thread; the program has one thread that uses
   windows, tests make a few. */
const unsigned MAX_ANCHORS = 16;
platform::Table<int, platform::KIND_HAB, MAX_ANCHORS> anchors;

/* The program's command line, which Qt reads its standard options from
   and keeps for the application's life. */
int defaultArgc = 1;
char appName[] = "skorvane";
char *defaultArgv[] = {appName, nullptr};
int *argcApp = &defaultArgc;
char **argvApp = defaultArgv;

/* The fewest bits a pel the toolkit can draw with. */
const int MIN_DEPTH = 15;

/* The value of one of Qt's standard options on the program's command
   line, or null. */
const char *QtOption(const char *name)
{
    return PlatformQtOptionValue(*argcApp, argvApp, name);
}

/* The platform Qt will start on, as Qt picks it: the one named on the
   command line or in QT_QPA_PLATFORM (the first of a list), else Wayland
   in a Wayland session, else X11. */
std::string QtPlatform()
{
    const char *named = QtOption("platform");
    if (named == nullptr || *named == '\0')
        named = getenv("QT_QPA_PLATFORM");
    if (named != nullptr && *named != '\0') {
        std::string first = named;
        return first.substr(0, first.find(';'));
    }
    const char *session = getenv("XDG_SESSION_TYPE");
    return session && strcmp(session, "wayland") == 0 ? "wayland" : "xcb";
}

/* Whether an X server answers at the display named on the command line or
   in DISPLAY. */
bool X11Reachable(std::string *why)
{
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

/* Whether a Wayland compositor listens on the socket WAYLAND_DISPLAY names
   (wayland-0 when unset), in XDG_RUNTIME_DIR unless the name is a path. */
bool WaylandReachable(std::string *why)
{
    const char *name = getenv("WAYLAND_DISPLAY");
    std::string socketName = name && *name ? name : "wayland-0";
    std::string path = socketName;
    if (socketName[0] != '/') {
        const char *runtime = getenv("XDG_RUNTIME_DIR");
        if (runtime == nullptr || *runtime == '\0') {
            *why = "cannot open the display: XDG_RUNTIME_DIR is not set for Wayland";
            return false;
        }
        path = std::string(runtime) + "/" + socketName;
    }
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    bool ok = path.size() < sizeof addr.sun_path;
    int fd = ok ? socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0) : -1;
    if (fd >= 0) {
        memcpy(addr.sun_path, path.c_str(), path.size() + 1);
        ok = connect(fd, (const sockaddr *)&addr, sizeof addr) == 0;
        close(fd);
    } else {
        ok = false;
    }
    if (!ok)
        *why = "cannot open the display: no Wayland compositor at \"" + socketName + "\"";
    return ok;
}

/* Qt ends the process when the platform it picks cannot reach its display,
   so that display is tried first: the X server for Qt's X11 platform, the
   compositor for its Wayland platform. Other platforms (offscreen, ...)
   are left to Qt. */
bool DisplayReachable(std::string *why)
{
    std::string platform = QtPlatform();
    if (platform.rfind("xcb", 0) == 0)
        return X11Reachable(why);
    if (platform.rfind("wayland", 0) == 0)
        return WaylandReachable(why);
    return true;
}

/* The display as the user named it, for messages. */
std::string DisplayName()
{
    const char *display = QtOption("display");
    if (display == nullptr)
        display = getenv("DISPLAY");
    if (display == nullptr)
        display = getenv("WAYLAND_DISPLAY");
    return display ? display : "";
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
    /* The toolkit draws only on a display of true colour: on one whose
       pels are indices into the server's own colour map (8 bits a pel)
       its windows never appear. Such a display is refused here, the
       application taken down again, like a display that is not there. */
    QScreen *screen = QGuiApplication::primaryScreen();
    int depth = screen ? screen->depth() : 0;
    if (depth < MIN_DEPTH) {
        std::string name = DisplayName();
        delete app;
        why = "cannot draw on the display \"" + name + "\": it has " + std::to_string(depth) +
              " bits a pel, and " + std::to_string(MIN_DEPTH) + " or more are needed";
        PlatformSetError(PMERR_NOT_IN_A_PM_SESSION, why.c_str());
        return false;
    }
    gpi::SetDisplayColors((LONG)1 << (depth > 24 ? 24 : depth));
    gpi::SurfaceChanged = PresentSurface;
    return true;
}

void FlushDisplay()
{
    if (auto *x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr)
        if (xcb_connection_t *c = x11->connection())
            xcb_flush(c);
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

bool IsAnchor(HAB hab)
{
    if (anchors.Get(hab) != nullptr)
        return true;
    PlatformSetError(PMERR_INVALID_HAB, "The anchor block handle is not valid.");
    return false;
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
    return anchors.Add(PMERR_INVALID_HAB, "No anchor block is free.");
}

BOOL WinTerminate(HAB hab)
{
    if (!IsAnchor(hab))
        return FALSE;
    anchors.Remove(hab);
    return TRUE;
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
