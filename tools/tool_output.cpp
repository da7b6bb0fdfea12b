/*
 * skorvane-tool's outputs, as Unix tools treat them: a regular file (or a
 * new name) is replaced whole by renaming a temporary file over it, a link
 * is followed to the file it names, a character device, FIFO or socket is
 * written through, a directory or a block device is refused, and so is the
 * input file itself, whatever name reaches it.
 */
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "tools/tool.h"
#include "tools/tool_out.h"

namespace {

/* Links followed at most, as the kernel does (ELOOP beyond). */
const int MAX_LINKS = 40;

bool ToolSameFile(const struct stat &st, const ToolFileId *input)
{
    return input && input->known && st.st_dev == input->dev && st.st_ino == input->ino;
}

/* The file a name for a regular file or a new one leads to, its links
   followed (a link to a missing file leads to that file's name). Empty,
   with *magic set, when a link of /proc leads to an open file that only
   its descriptor names (/dev/stdout and the like): that one is written
   through. 0, or the reason. */
int ToolFollowLinks(const std::string &path, std::string *target, bool *magic)
{
    std::string p = path;
    *magic = false;
    for (int hop = 0; hop <= MAX_LINKS; hop++) {
        struct stat st;
        if (lstat(p.c_str(), &st) != 0) {
            if (errno != ENOENT)
                return errno;
            *target = p;
            return 0;
        }
        if (!S_ISLNK(st.st_mode)) {
            *target = p;
            return 0;
        }
        if (p.rfind("/proc/", 0) == 0) {
            *magic = true;
            return 0;
        }
        char link[PATH_MAX];
        ssize_t n = readlink(p.c_str(), link, sizeof link);
        if (n < 0)
            return errno;
        if ((size_t)n >= sizeof link)
            return ENAMETOOLONG;
        std::string next(link, (size_t)n);
        size_t slash = p.find_last_of('/');
        if (next[0] != '/' && slash != std::string::npos) {
            std::string dir = p.substr(0, slash + 1);
            dir.append(next);
            next.swap(dir);
        }
        p = next;
    }
    return ELOOP;
}

/* The descriptor N a name of the form /dev/fd/N, /proc/self/fd/N (or
   /dev/stdout, /dev/stderr) gives, or -1. */
int ToolDescriptorName(const std::string &path)
{
    if (path == "/dev/stdout")
        return STDOUT_FILENO;
    if (path == "/dev/stderr")
        return STDERR_FILENO;
    for (const char *prefix : {"/dev/fd/", "/proc/self/fd/"}) {
        size_t n = strlen(prefix);
        if (path.compare(0, n, prefix) == 0 && path.size() > n) {
            char *end;
            long fd = strtol(path.c_str() + n, &end, 10);
            if (*end == '\0' && fd >= 0 && fd <= INT_MAX)
                return (int)fd;
        }
    }
    return -1;
}

/* Opens a device, FIFO or socket to be written through: never waits for a
   reader that is not there. 0, or the reason. */
int ToolOpenStream(const std::string &path, const ToolFileId *input, int truncate, ToolOut *out)
{
    int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | truncate);
    if (fd < 0 && errno == ENXIO) {
        /* A socket cannot be opened by name, but the descriptor that
           names it can be used. */
        int n = ToolDescriptorName(path);
        struct stat st;
        if (n < 0 || fstat(n, &st) != 0 || !S_ISSOCK(st.st_mode))
            return TOOL_OUT_NO_READER;
        fd = fcntl(n, F_DUPFD_CLOEXEC, 0);
    }
    if (fd < 0)
        return errno;
    struct stat st;
    int flags = fcntl(fd, F_GETFL);
    if (fstat(fd, &st) != 0 || flags == -1 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1) {
        int saved = errno;
        close(fd);
        return saved;
    }
    if (ToolSameFile(st, input) || S_ISDIR(st.st_mode) || S_ISBLK(st.st_mode)) {
        close(fd);
        return ToolSameFile(st, input) ? TOOL_OUT_IS_INPUT : S_ISDIR(st.st_mode) ? EISDIR : TOOL_OUT_BLOCK;
    }
    out->fd = fd;
    out->closeFd = true;
    out->temporary = false;
    out->target = path;
    return 0;
}

/* Makes the temporary file that will replace target (a regular file, or
   nothing yet), with the permission bits (and, for root, the owner) of the
   file it replaces. 0, or the reason. */
int ToolOpenTemporary(const std::string &target, ToolOut *out)
{
    struct stat old;
    bool replaces = stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    std::string temp;
    int fd = ToolMakeTemporary(target, &temp);
    if (fd < 0)
        return errno;
    if (replaces) {
        if (geteuid() == 0)
            (void)!fchown(fd, old.st_uid, old.st_gid);
        (void)!fchmod(fd, old.st_mode & 01777);
    }
    out->fd = fd;
    out->closeFd = true;
    out->temporary = true;
    out->target = target;
    out->temp = temp;
    return 0;
}

} // namespace

ToolFileId ToolIdentify(const char *path)
{
    ToolFileId id;
    struct stat st;
    if (stat(path, &st) == 0) {
        id.dev = st.st_dev;
        id.ino = st.st_ino;
        id.known = true;
    }
    return id;
}

const char *ToolOutReason(int reason)
{
    switch (reason) {
    case TOOL_OUT_NOMEMORY: return "not enough memory";
    case TOOL_OUT_IS_INPUT: return "it is the input file";
    case TOOL_OUT_NO_READER: return "no process reads from it";
    case TOOL_OUT_BLOCK: return "it is a block device";
    default: return strerror(reason);
    }
}

int ToolCheckOut(const char *path, const ToolFileId *input)
{
    struct stat st;
    if (strcmp(path, "-") == 0)
        return fstat(STDOUT_FILENO, &st) == 0 && ToolSameFile(st, input) ? TOOL_OUT_IS_INPUT : 0;
    if (stat(path, &st) != 0)
        return 0;
    if (S_ISDIR(st.st_mode))
        return EISDIR;
    if (S_ISBLK(st.st_mode))
        return TOOL_OUT_BLOCK;
    return ToolSameFile(st, input) ? TOOL_OUT_IS_INPUT : 0;
}

bool ToolOutAllowed(const char *out, const ToolFileId *input)
{
    int reason = ToolCheckOut(out, input);
    if (reason != 0)
        ToolCannotWrite(out, reason);
    return reason == 0;
}

int ToolOpenOut(const char *path, const ToolFileId *input, ToolOut *out)
{
    *out = ToolOut();
    if (strcmp(path, "-") == 0) {
        int reason = ToolCheckOut(path, input);
        if (reason != 0)
            return reason;
        out->fd = STDOUT_FILENO;
        out->target.assign(1, '-');
        return 0;
    }
    int reason = ToolCheckOut(path, input);
    if (reason != 0)
        return reason;
    struct stat st;
    if (stat(path, &st) == 0 && !S_ISREG(st.st_mode))
        return ToolOpenStream(path, input, 0, out);
    std::string target;
    bool magic = false;
    reason = ToolFollowLinks(path, &target, &magic);
    if (reason != 0)
        return reason;
    /* An open file that only a descriptor names (a redirection through
       /dev/stdout): written through, as the shell's > would. */
    if (magic)
        return ToolOpenStream(path, input, O_TRUNC, out);
    return ToolOpenTemporary(target, out);
}

int ToolOpenOutInPlace(const char *path, const ToolFileId *input, ToolOut *out)
{
    *out = ToolOut();
    struct stat st;
    if (strcmp(path, "-") == 0 || stat(path, &st) != 0 || !S_ISREG(st.st_mode))
        return ToolOpenOut(path, input, out);
    int reason = ToolCheckOut(path, input);
    if (reason != 0)
        return reason;
    int fd = open(path, O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return errno;
    if (fstat(fd, &st) != 0 || ToolSameFile(st, input) || !S_ISREG(st.st_mode)) {
        reason = ToolSameFile(st, input) ? TOOL_OUT_IS_INPUT : S_ISREG(st.st_mode) ? errno : EINVAL;
        close(fd);
        return reason;
    }
    out->fd = fd;
    out->closeFd = true;
    out->inPlace = true;
    out->target = path;
    return 0;
}

namespace {

/* Rewrites the file open on out->fd with out->held: whole, or not at all
   but for an I/O error in the middle. 0, or the reason. */
int ToolRewriteInPlace(ToolOut *out)
{
    const std::string &bytes = out->held;
    /* Other writers of the same name (another thumbnail of it) wait. */
    while (flock(out->fd, LOCK_EX) != 0)
        if (errno != EINTR)
            return errno;
    /* What could fail half-way is tried first: the file-size limit, and
       the room on the disk, reserved without changing the file. */
    rlimit limit{};
    if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && bytes.size() > limit.rlim_cur)
        return EFBIG;
    int reserved = fallocate(out->fd, FALLOC_FL_KEEP_SIZE, 0, (off_t)bytes.size());
    if (reserved != 0 && errno != EOPNOTSUPP && errno != ENOSYS && errno != EINTR)
        return errno;
    /* No caught signal ends the process between the first byte and the
       last. */
    sigset_t old;
    ToolBlockSignals(&old);
    int reason = 0;
    for (size_t at = 0; at < bytes.size() && reason == 0;) {
        ssize_t n = pwrite(out->fd, bytes.data() + at, bytes.size() - at, (off_t)at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            reason = n < 0 ? errno : EIO;
        else
            at += (size_t)n;
    }
    if (reason == 0 && ftruncate(out->fd, (off_t)bytes.size()) != 0)
        reason = errno;
    ToolRestoreSignals(&old);
    return reason;
}

} // namespace

int ToolWriteOut(ToolOut *out, const void *data, size_t n)
{
    if (out->inPlace) {
        out->held.append((const char *)data, n);
        return 0;
    }
    const char *p = (const char *)data;
    while (n > 0) {
        ssize_t done = write(out->fd, p, n);
        if (done < 0 && errno == EINTR)
            continue;
        if (done < 0)
            return errno;
        if (done == 0)
            return EIO;
        p += done;
        n -= (size_t)done;
    }
    return 0;
}

int ToolCloseOut(ToolOut *out, bool keep)
{
    int reason = 0;
    if (out->inPlace && keep)
        reason = ToolRewriteInPlace(out);
    out->inPlace = false;
    out->held.clear();
    if (out->closeFd && out->fd >= 0 && close(out->fd) != 0 && keep && reason == 0)
        reason = errno;
    out->fd = -1;
    if (!out->temporary)
        return reason;
    if (keep && reason == 0 && rename(out->temp.c_str(), out->target.c_str()) != 0)
        reason = errno;
    if (keep && reason == 0)
        ToolForgetTemporary();
    else
        ToolRemoveTemporary();
    out->temporary = false;
    return keep ? reason : 0;
}
