/*
 * render --files-from: the list of files, one name a line or one before
 * each NUL, read with read(2) so that every failure has its reason (a
 * directory, a closed standard input, an I/O error). Memory follows the
 * names taken, never the input: a name is refused once it reaches
 * PATH_MAX bytes, and the list once its names pass TOOL_LIST_BYTES.
 */
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "tools/tool.h"
#include "tools/tool_many.h"

namespace {

/* Says why the list at path is refused at entry line. */
bool ToolListFault(const std::string &path, size_t line, const char *why)
{
    fprintf(stderr, "%s:%zu: %s\n", ToolQuote(path).c_str(), line, why);
    return false;
}

} // namespace

bool ToolReadList(const std::string &path, bool nul, std::vector<std::string> *files)
{
    int fd = path == "-" ? STDIN_FILENO : open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        fprintf(stderr, "%s: cannot read the list of files: %s\n", ToolQuote(path).c_str(), strerror(errno));
        return false;
    }
    const char separator = nul ? '\0' : '\n';
    std::string entry;
    size_t line = 1, total = 0;
    bool ok = true;
    char buf[65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            fprintf(stderr, "%s: cannot read the list of files: %s\n", ToolQuote(path).c_str(), strerror(errno));
            ok = false;
            break;
        }
        if (n == 0) {
            /* The last name may lack its separator. */
            if (!entry.empty() && total + entry.size() > TOOL_LIST_BYTES)
                ok = ToolListFault(path, line, "the names of the list pass 64 MiB");
            else if (!entry.empty())
                files->push_back(entry);
            break;
        }
        for (ssize_t i = 0; i < n && ok; i++) {
            if (buf[i] != separator) {
                entry += buf[i];
                if (entry.size() >= PATH_MAX)
                    ok = ToolListFault(path, line, "a name of PATH_MAX bytes or more");
                continue;
            }
            if (entry.empty()) {
                ok = ToolListFault(path, line, "an empty name");
                continue;
            }
            total += entry.size();
            if (total > TOOL_LIST_BYTES) {
                ok = ToolListFault(path, line, "the names of the list pass 64 MiB");
                continue;
            }
            files->push_back(entry);
            entry.clear();
            line++;
        }
        if (!ok)
            break;
    }
    if (fd != STDIN_FILENO)
        close(fd);
    return ok;
}
