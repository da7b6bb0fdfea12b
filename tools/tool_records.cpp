/*
 * The channel between a batch's workers and their parent: fixed binary
 * records, a temporary file's path after its length, sent in one write on
 * a pipe of the worker's own. No bytes of a file name can pass for a
 * record: a file is named by its place in the parent's list, and a path
 * travels only after its length. The parent prints a worker's messages
 * from the memory file they went to, and removes a temporary file only
 * while it is the very file the worker made.
 */
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "tools/tool.h"
#include "tools/tool_many.h"

namespace {

enum : uint32_t { RECORD_START = 1, RECORD_TEMP = 2, RECORD_DONE = 3 };

struct ToolRecord {
    uint32_t kind;
    uint32_t length; /* bytes after the record: RECORD_TEMP's path */
    uint64_t index;  /* the file's place in the list */
    int64_t code;    /* RECORD_DONE: the file's exit code */
    uint64_t dev, ino; /* RECORD_TEMP: the file made */
    uint64_t said;   /* RECORD_DONE: where the file's messages end */
};

/* A path longer than this is not one the worker could have made. */
const size_t MAX_PATH_BYTES = PATH_MAX + NAME_MAX + 2;

void ToolSend(int fd, const ToolRecord &r, const std::string &path = std::string())
{
    std::string bytes((const char *)&r, sizeof r);
    bytes += path;
    /* One write: at most PIPE_BUF bytes go in whole; a longer path may
       take several, which only this worker writes. */
    for (size_t at = 0; at < bytes.size();) {
        ssize_t n = write(fd, bytes.data() + at, bytes.size() - at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        at += (size_t)n;
    }
}

} // namespace

void ToolSendStart(int fd, uint64_t index)
{
    ToolRecord r{};
    r.kind = RECORD_START;
    r.index = index;
    ToolSend(fd, r);
}

void ToolSendDone(int fd, uint64_t index, int code, uint64_t said)
{
    ToolRecord r{};
    r.kind = RECORD_DONE;
    r.index = index;
    r.code = code;
    r.said = said;
    ToolSend(fd, r);
}

void ToolSendTemporary(int fd, const std::string &path, dev_t dev, ino_t ino)
{
    ToolRecord r{};
    r.kind = RECORD_TEMP;
    r.length = (uint32_t)path.size();
    r.dev = (uint64_t)dev;
    r.ino = (uint64_t)ino;
    ToolSend(fd, r, path);
}

void ToolPrintMessages(ToolWorker *w, uint64_t end, const char *file, const ToolProgress *progress)
{
    if (w->messages < 0)
        return;
    std::string text;
    char buf[4096];
    while (w->printed < end) {
        size_t want = end - w->printed < sizeof buf ? (size_t)(end - w->printed) : sizeof buf;
        ssize_t n = pread(w->messages, buf, want, (off_t)w->printed);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buf, (size_t)n);
        w->printed += (uint64_t)n;
    }
    if (text.empty())
        return;
    if (text.back() != '\n')
        text += '\n';
    /* Each line of the worker's own (names in them are quoted) after the
       file's name. */
    std::string name = file ? ToolQuote(file) : "render";
    ToolProgressClear(progress);
    for (size_t at = 0; at < text.size();) {
        size_t eol = text.find('\n', at);
        fprintf(stderr, "%s: %.*s\n", name.c_str(), (int)(eol - at), text.c_str() + at);
        at = eol + 1;
    }
    ToolProgressDraw(progress);
}

void ToolTakeRecords(ToolWorker *w, const std::vector<std::string> &files, std::vector<int> *codes,
                     ToolProgress *progress)
{
    size_t at = 0;
    while (!w->broken && w->pending.size() - at >= sizeof(ToolRecord)) {
        ToolRecord r;
        memcpy(&r, w->pending.data() + at, sizeof r);
        if (r.length > MAX_PATH_BYTES || r.index >= files.size()) {
            w->broken = true;
            break;
        }
        if (w->pending.size() - at - sizeof r < r.length)
            break;
        std::string path = w->pending.substr(at + sizeof r, r.length);
        at += sizeof r + r.length;
        switch (r.kind) {
        case RECORD_START:
            w->current = (long)r.index;
            break;
        case RECORD_TEMP:
            w->temp = path;
            w->tempDev = (dev_t)r.dev;
            w->tempIno = (ino_t)r.ino;
            break;
        case RECORD_DONE:
            ToolPrintMessages(w, r.said, files[r.index].c_str(), progress);
            (*codes)[r.index] = (int)r.code;
            w->current = -1;
            w->temp.clear();
            progress->done++;
            ToolProgressDraw(progress);
            break;
        default:
            w->broken = true;
            break;
        }
    }
    w->pending.erase(0, at);
}

void ToolRemoveWorkerTemporary(ToolWorker *w)
{
    struct stat st;
    if (!w->temp.empty() && lstat(w->temp.c_str(), &st) == 0 && st.st_dev == w->tempDev &&
        st.st_ino == w->tempIno)
        unlink(w->temp.c_str());
    w->temp.clear();
}
