/*
 * Qt's own command-line options, recognised in one place: the viewer's
 * command line leaves them to Qt, and the layer reads the display and the
 * platform Qt will use from them before Qt starts.
 */
#ifndef SKORVANE_QTARGS_H
#define SKORVANE_QTARGS_H

/* How many words Qt's own option arg takes: 2 for one followed by its
   value ("-style fusion"), 1 for a flag or an option with "=value"
   ("-reverse", "--style=fusion"), 0 for anything that is not Qt's. */
int PlatformQtOptionWords(const char *arg);

/* The value given to Qt's option name on the command line (argc words of
   argv, the program's name first), in any of Qt's forms; null when it is
   not given. The words after "--" are not options. */
const char *PlatformQtOptionValue(int argc, char *const *argv, const char *name);

#endif
