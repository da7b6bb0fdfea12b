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

#include <string>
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

} // namespace

const char *QtOption(const char *name)
{
    return PlatformQtOptionValue(*argcApp, argvApp, name);
}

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
    WatchDisplay();
    auto *app = new QApplication(*argcApp, argvApp);
    DisplayOpened();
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
    InstallAccessibility();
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
