/*
 * Qt's standard options, as QGuiApplication and QApplication read them:
 * one dash or two, the value as the next word or after "=".
 */
#include "platform/qtargs.h"

#include <cstring>

namespace {

/* Qt's standard options that take a value, and those that take none. */
const char *const QT_WITH_VALUE[] = {"display", "platform", "style", "stylesheet", "geometry", "title",
                                     "qwindowgeometry", "qwindowtitle", "qwindowicon", "platformpluginpath",
                                     "platformtheme", "plugin", "session", "qmljsdebugger", nullptr};
const char *const QT_FLAGS[] = {"reverse", "widgetcount", "nograb", "dograb", "sync", nullptr};

/* The option's name without its dashes, or null for a word that is not an
   option. */
const char *PlatformOptionName(const char *arg)
{
    if (arg == nullptr || arg[0] != '-' || arg[1] == '\0')
        return nullptr;
    return arg + (arg[1] == '-' ? 2 : 1);
}

} // namespace

int PlatformQtOptionWords(const char *arg)
{
    const char *name = PlatformOptionName(arg);
    if (name == nullptr)
        return 0;
    for (const char *const *o = QT_WITH_VALUE; *o; o++) {
        size_t n = strlen(*o);
        if (strcmp(name, *o) == 0)
            return 2;
        if (strncmp(name, *o, n) == 0 && name[n] == '=')
            return 1;
    }
    for (const char *const *o = QT_FLAGS; *o; o++)
        if (strcmp(name, *o) == 0)
            return 1;
    return 0;
}

const char *PlatformQtOptionValue(int argc, char *const *argv, const char *wanted)
{
    size_t n = strlen(wanted);
    for (int i = 1; i < argc && argv[i]; i++) {
        if (strcmp(argv[i], "--") == 0)
            break;
        int words = PlatformQtOptionWords(argv[i]);
        const char *name = PlatformOptionName(argv[i]);
        if (words == 2 && strcmp(name, wanted) == 0)
            return i + 1 < argc ? argv[i + 1] : nullptr;
        if (words == 1 && strncmp(name, wanted, n) == 0 && name[n] == '=')
            return name + n + 1;
        if (words == 2)
            i++;  // its value is not an option
    }
    return nullptr;
}
