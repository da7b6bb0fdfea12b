/*
 * The viewer's command line: help and version without a window, a file to
 * open once the window is there, and Qt's own options left to Qt.
 */
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "platform/qtargs.h"
#include "shell/skorvane.h"

namespace {

void MainUsage(FILE *f)
{
    fputs("usage: skorvane [OPTION]... [FILE]\n"
          "View a FITS image in grey levels; with FILE, open it at once.\n"
          "\n"
          "  -h, --help     show this help and end\n"
          "      --version  show the version and end\n"
          "      --         end the options (for a FILE that begins with -)\n"
          "\n"
          "Qt's standard options (-display NAME, -platform NAME, -style NAME, ...)\n"
          "are passed on to Qt.\n",
          f);
}

} // namespace

// Returns an exit status of zero or more when the program should end now: 0 after help or version,
// 2 on a bad argument or an overlong path. Otherwise it returns -1, and file holds an absolute
// path or is empty.
int MainCommandLine(int argc, char *argv[], char *file, size_t size)
{
    const char *name = nullptr;
    bool optionsEnd = false;
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        // A lone "-" and every word after "--" are taken as file names.
        if (!optionsEnd && a[0] == '-' && a[1] != '\0') {
            if (strcmp(a, "--") == 0) {
                optionsEnd = true;
            } else if (strcmp(a, "-h") == 0 || strcmp(a, "--help") == 0) {
                MainUsage(stdout);
                return 0;
            } else if (strcmp(a, "--version") == 0) {
                // Relies on SKORVANE_VERSION beginning with "Version ", which is skipped.
                printf("%s %s\n", SKORVANE_NAME, SKORVANE_VERSION + strlen("Version "));
                return 0;
            } else if (int n = PlatformQtOptionWords(a)) {
                // For "-display NAME" n is 2: i advances one here and one more in the loop, so
                // both words pass over.
                i += n - 1;
            } else {
                fprintf(stderr, "skorvane: unknown option %s\n", a);
                MainUsage(stderr);
                return 2;
            }
            continue;
        }
        if (name != nullptr) {
            fprintf(stderr, "skorvane: one file at a time\n");
            MainUsage(stderr);
            return 2;
        }
        name = a;
    }
    // Cleared first so that a run without a file returns -1 with an empty name.
    file[0] = '\0';
    if (name == nullptr)
        return -1;
    /* Absolute against the current directory, symbolic links kept as the
       user named them. */
    char cwd[CCH_PATH];
    // If getcwd fails, n is -1 and the path is reported as too long. For example, cwd "/home/u"
    // and "a.fits" give "/home/u/a.fits".
    int n = name[0] == '/' ? snprintf(file, size, "%s", name)
            : getcwd(cwd, sizeof cwd) ? snprintf(file, size, "%s/%s", cwd, name)
                                      : -1;
    // snprintf returns the full length; n equal to size means the path was cut.
    if (n < 0 || (size_t)n >= size) {
        fprintf(stderr, "skorvane: the path of %s is too long\n", name);
        return 2;
    }
    return -1;
}
