/*
 * The display the program draws on: tried before Qt opens it (Qt ends the
 * process when it cannot), and watched from then on, so that a display
 * that goes away at any moment, while Qt starts included, ends the program
 * with one line naming it and status 1 rather than Qt's messages, an abort
 * or a crash.
 */
#include <QString>
#include <QtGlobal>

#include <xcb/xcb.h>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <dlfcn.h>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <netdb.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/win_internal.h"

namespace win {

namespace {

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

bool OnX11() { return QtPlatform().rfind("xcb", 0) == 0; }
bool OnWayland() { return QtPlatform().rfind("wayland", 0) == 0; }

/* The X display named on the command line or in DISPLAY, or null. */
const char *X11Display()
{
    const char *display = QtOption("display");
    return display ? display : getenv("DISPLAY");
}

/* The compositor's socket name, wayland-0 when WAYLAND_DISPLAY is unset. */
std::string WaylandSocketName()
{
    const char *name = getenv("WAYLAND_DISPLAY");
    return name && *name ? name : "wayland-0";
}

/* Where a Wayland compositor listens: the name in XDG_RUNTIME_DIR unless it
   is a path; empty when there is no runtime directory. */
std::string WaylandSocketPath()
{
    std::string socketName = WaylandSocketName();
    if (socketName[0] == '/')
        return socketName;
    const char *runtime = getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || *runtime == '\0')
        return "";
    return std::string(runtime) + "/" + socketName;
}

bool ConnectUnix(const std::string &path)
{
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof addr.sun_path)
        return false;
    memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    bool ok = connect(fd, (const sockaddr *)&addr, sizeof addr) == 0;
    close(fd);
    return ok;
}

bool X11Reachable(std::string *why)
{
    const char *display = X11Display();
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

bool WaylandReachable(std::string *why)
{
    std::string path = WaylandSocketPath();
    if (path.empty()) {
        *why = "cannot open the display: XDG_RUNTIME_DIR is not set for Wayland";
        return false;
    }
    bool ok = ConnectUnix(path);
    if (!ok)
        *why = "cannot open the display: no Wayland compositor at \"" + WaylandSocketName() + "\"";
    return ok;
}

/* What the watch needs once things go wrong, made ready beforehand: in a
   signal handler nothing may be allocated or looked up. */
struct Watch {
    sockaddr_storage addr{};     /* where the display listens */
    socklen_t addrLen = 0;       /* 0: not known, the display counts as gone */
    char cannotOpen[600] = "";   /* the line while Qt opens the display */
    char lost[600] = "";         /* the line once it is open */
    QtMessageHandler qtHandler = nullptr;
    bool passMessages = false;   /* the user asked for Qt's messages */
};
Watch watch;
volatile sig_atomic_t displayOpened = 0;

const int CRASH_SIGNALS[] = {SIGSEGV, SIGBUS, SIGABRT, SIGPIPE};
struct sigaction previousActions[sizeof CRASH_SIGNALS / sizeof CRASH_SIGNALS[0]];

/* Whether the display no longer takes connections: a new connection to the
   address it listened on is refused (async-signal-safe: a socket, a
   connection with a deadline, nothing allocated). */
bool DisplayGone()
{
    if (watch.addrLen == 0)
        return true;
    int fd = socket(watch.addr.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return true;
    bool gone = true;
    if (connect(fd, (const sockaddr *)&watch.addr, watch.addrLen) == 0) {
        gone = false;
    } else if (errno == EINPROGRESS) {
        pollfd p = {fd, POLLOUT, 0};
        int err = 0;
        socklen_t len = sizeof err;
        gone = !(poll(&p, 1, 2000) == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0);
    }
    close(fd);
    return gone;
}

/* The thread that is ending the program with its line, 0 before. */
std::atomic<pid_t> endingThread{0};
static_assert(std::atomic<pid_t>::is_always_lock_free, "used from signal handlers");

/* Writes line to standard error and ends the program with status 1. Two
   threads may see the display go at once (Qt's event thread and the main
   one): the first writes the line and ends the process, any other waits
   for that end, so the line stands once; the same thread again (a signal
   while it writes) ends at once. Async-signal-safe. */
[[noreturn]] void EndWithLine(const char *line)
{
    pid_t self = gettid(), none = 0;
    if (!endingThread.compare_exchange_strong(none, self)) {
        if (none == self)
            _exit(1);
        /* The first thread's _exit ends this one too; the bound only
           guards against its never coming. */
        for (int i = 0; i < 500; i++) {
            timespec tick = {0, 10 * 1000 * 1000};
            nanosleep(&tick, nullptr);
        }
        _exit(1);
    }
    size_t n = strlen(line);
    while (n > 0) {
        ssize_t w = write(STDERR_FILENO, line, n);
        if (w <= 0)
            break;
        line += w;
        n -= (size_t)w;
    }
    _exit(1);
}

[[noreturn]] void EndDisplayGone()
{
    EndWithLine(displayOpened ? watch.lost : watch.cannotOpen);
}

/* Whether the display stops taking connections within ms milliseconds:
   a server that is ending closes its sockets one after the other, so a
   broken connection can come a moment before a new one is refused.
   Async-signal-safe. */
bool DisplayGoneWithin(int ms)
{
    for (int waited = 0;; waited += 10) {
        if (DisplayGone())
            return true;
        if (waited >= ms)
            return false;
        timespec tick = {0, 10 * 1000 * 1000};
        nanosleep(&tick, nullptr);
    }
}

/* A crash or a write to a closed connection while the display is gone is
   the display's loss; otherwise the signal goes where it went before. A
   write to a closed connection waits longer for the display to go: the
   display's connection is the one such connection the viewer keeps. */
void OnCrashSignal(int sig)
{
    if (DisplayGoneWithin(sig == SIGPIPE ? 1000 : 200))
        EndDisplayGone();
    for (size_t i = 0; i < sizeof CRASH_SIGNALS / sizeof CRASH_SIGNALS[0]; i++)
        if (CRASH_SIGNALS[i] == sig)
            sigaction(sig, &previousActions[i], nullptr);
    /* Returning runs the faulting instruction again, under the old action;
       a raised signal is raised again. */
    if (sig != SIGSEGV && sig != SIGBUS)
        raise(sig);
}

/* Qt's messages: its words on a lost connection (after which it would end
   the process itself) and its fatal errors become the program's one line;
   the rest is kept from the user unless Qt's logging was asked for. */
void OnQtMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    bool connectionLost = text.contains(QLatin1String("connection broke")) ||
                          text.contains(QLatin1String("connection experienced a fatal error"));
    if (type == QtFatalMsg || connectionLost) {
        if (connectionLost || DisplayGone())
            EndDisplayGone();
        std::string line = std::string(program_invocation_short_name) + ": " +
                           text.section(QLatin1Char('\n'), 0, 0).toStdString() + "\n";
        EndWithLine(line.c_str());
    }
    if (watch.passMessages && watch.qtHandler)
        watch.qtHandler(type, context, text);
}

/* Xlib's answer to a connection that breaks: the program's line. */
int OnXlibIOError(void *)
{
    EndDisplayGone();
}

/* Qt opens the X display through Xlib, whose own handler of a broken
   connection prints its lines and ends the process before Qt has put its
   handler in place; ours is there first. The library is the one Qt's X11
   platform loads. */
void WatchXlib()
{
    void *xlib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_GLOBAL);
    if (xlib == nullptr)
        return;
    using Handler = int (*)(void *);
    auto setHandler = (Handler(*)(Handler))dlsym(xlib, "XSetIOErrorHandler");
    if (setHandler)
        setHandler(OnXlibIOError);
}

/* The address the display listens on: an X display's socket (a local one,
   or a host's TCP port 6000 + its number), the compositor's socket. */
void FindDisplayAddress()
{
    if (OnWayland()) {
        std::string path = WaylandSocketPath();
        auto *un = (sockaddr_un *)&watch.addr;
        if (path.empty() || path.size() >= sizeof un->sun_path)
            return;
        un->sun_family = AF_UNIX;
        memcpy(un->sun_path, path.c_str(), path.size() + 1);
        watch.addrLen = sizeof(sockaddr_un);
        return;
    }
    char *host = nullptr;
    int number = 0;
    if (!xcb_parse_display(X11Display(), &host, &number, nullptr))
        return;
    std::string h = host ? host : "";
    free(host);
    if (h.empty() || h == "unix" || h[0] == '/') {
        std::string path = h[0] == '/' ? h : "/tmp/.X11-unix/X" + std::to_string(number);
        auto *un = (sockaddr_un *)&watch.addr;
        if (path.size() >= sizeof un->sun_path)
            return;
        un->sun_family = AF_UNIX;
        memcpy(un->sun_path, path.c_str(), path.size() + 1);
        watch.addrLen = sizeof(sockaddr_un);
        return;
    }
    addrinfo hints{}, *res = nullptr;
    hints.ai_socktype = SOCK_STREAM;
    if (getaddrinfo(h.c_str(), std::to_string(6000 + number).c_str(), &hints, &res) == 0 && res) {
        memcpy(&watch.addr, res->ai_addr, res->ai_addrlen);
        watch.addrLen = res->ai_addrlen;
        freeaddrinfo(res);
    }
}

} // namespace

bool DisplayReachable(std::string *why)
{
    if (OnX11())
        return X11Reachable(why);
    if (OnWayland())
        return WaylandReachable(why);
    return true;
}

std::string DisplayName()
{
    if (OnWayland())
        return WaylandSocketName();
    const char *display = X11Display();
    return display ? display : "";
}

void WatchDisplay()
{
    if (!OnX11() && !OnWayland())
        return;
    FindDisplayAddress();
    std::string name = DisplayName();
    /* The words of the check made before Qt, for a display that went
       between the check and Qt's own opening. */
    snprintf(watch.cannotOpen, sizeof watch.cannotOpen,
             OnWayland() ? "%s: cannot open the display: no Wayland compositor at \"%s\"\n"
                         : "%s: cannot open the display \"%s\"\n",
             program_invocation_short_name, name.c_str());
    snprintf(watch.lost, sizeof watch.lost, "%s: lost the connection to the display \"%s\"\n",
             program_invocation_short_name, name.c_str());
    watch.passMessages = getenv("QT_LOGGING_RULES") || getenv("QT_DEBUG_PLUGINS");
    watch.qtHandler = qInstallMessageHandler(OnQtMessage);
    if (OnX11())
        WatchXlib();
    for (size_t i = 0; i < sizeof CRASH_SIGNALS / sizeof CRASH_SIGNALS[0]; i++) {
        struct sigaction sa {};
        sa.sa_handler = OnCrashSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_NODEFER;
        sigaction(CRASH_SIGNALS[i], &sa, &previousActions[i]);
        /* A signal ignored from the start stays ignored. */
        if (previousActions[i].sa_handler == SIG_IGN)
            sigaction(CRASH_SIGNALS[i], &previousActions[i], nullptr);
    }
}

void DisplayOpened()
{
    displayOpened = 1;
}

} // namespace win
