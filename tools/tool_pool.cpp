/*
 * render --out-dir's worker pool: worker processes that take the next file
 * from a shared counter until none is left. A worker reports on its own
 * channel (tool_records.cpp) and writes its messages to a memory file the
 * parent reads; the caught signals are blocked across fork, so that none
 * reaches the parent's handler in a worker, and unblocked once the worker
 * has its own.
 */
#include <sys/mman.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <unistd.h>

#include "platform/parallel.h"
#include "resources/texts.h"
#include "tools/tool.h"
#include "tools/tool_many.h"
#include "tools/tool_out.h"

namespace {

/* The worker's life: set-up, then files from the shared counter until
   none is left. Entered with the caught signals blocked; *mask is the
   mask to restore once the worker's own handlers are in place. */
[[noreturn]] void ToolWork(const ToolBatch &batch, unsigned threads, int channel, int messages, const sigset_t *mask)
{
    /* A worker removes its own temporary file when a signal ends it; the
       parent, which heard of the file, removes it too should it die
       otherwise. */
    ToolDefaultSignals();
    ToolCatchSignals(ToolCleanUpAndDie);
    if (dup2(messages, STDERR_FILENO) < 0)
        _exit(TOOL_FAILED);
    close(messages);
    PlatformSetThreadBudget(threads);
    ToolAnnounceTemporaries(channel);
    ToolRestoreSignals(mask);
    for (;;) {
        unsigned long i = batch.next->fetch_add(1);
        if (i >= batch.files->size())
            _exit(TOOL_OK);
        if ((*batch.refused)[i])
            continue;
        ToolSendStart(channel, i);
        int code;
        try {
            code = ToolRenderFile((*batch.files)[i].c_str(), (*batch.outs)[i].c_str(), batch.pal);
        } catch (const std::bad_alloc &) {
            ToolMessage(IDMSG_NOMEMORY, "");
            code = TOOL_FAILED;
        }
        off_t said = lseek(STDERR_FILENO, 0, SEEK_CUR);
        ToolSendDone(channel, i, code, said < 0 ? 0 : (uint64_t)said);
    }
}

} // namespace

std::vector<ToolWorker> ToolStartWorkers(unsigned jobs, const ToolBatch &batch)
{
    unsigned budget = PlatformThreadBudget();
    fflush(nullptr);
    std::vector<ToolWorker> workers;
    for (unsigned i = 0; i < jobs; i++) {
        unsigned share = budget / jobs + (i < budget % jobs ? 1 : 0);
        int p[2];
        if (pipe2(p, O_CLOEXEC) != 0) {
            fprintf(stderr, "render: cannot start a worker: %s\n", strerror(errno));
            break;
        }
        int messages = memfd_create("skorvane-messages", MFD_CLOEXEC);
        if (messages < 0) {
            fprintf(stderr, "render: cannot start a worker: %s\n", strerror(errno));
            close(p[0]);
            close(p[1]);
            break;
        }
        sigset_t mask;
        ToolBlockSignals(&mask);
        pid_t pid = fork();
        if (pid == 0) {
            close(p[0]);
            for (ToolWorker &w : workers) {
                close(w.channel);
                close(w.messages);
            }
            ToolWork(batch, share ? share : 1, p[1], messages, &mask);
        }
        int saved = errno;
        ToolRestoreSignals(&mask);
        close(p[1]);
        if (pid < 0) {
            fprintf(stderr, "render: cannot start a worker: %s\n", strerror(saved));
            close(p[0]);
            close(messages);
            break;
        }
        ToolWorker w;
        w.pid = pid;
        w.channel = p[0];
        w.messages = messages;
        workers.push_back(w);
    }
    return workers;
}
