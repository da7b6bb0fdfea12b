/*
 * skorvane-tool render --out-dir: many files rendered at once by a pool of
 * worker processes (tool_pool.cpp). The parent reads the list, plans the
 * pictures' names, listens to the workers' records, prints their messages
 * between redraws of the progress bar, and, when a worker dies or a signal
 * stops the run, removes the temporary files the workers made.
 */
#include <sys/mman.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/parallel.h"
#include "tools/tool.h"
#include "tools/tool_many.h"
#include "tools/tool_out.h"
#include "tools/tool_render.h"

namespace {

/* The signal that asks the run to stop, and the pipe that wakes the
   parent's poll for it. */
volatile sig_atomic_t stopSignal = 0;
int wakeFds[2] = {-1, -1};

void ToolStopRun(int sig)
{
    if (stopSignal == 0)
        stopSignal = sig;
    int saved = errno;
    (void)!write(wakeFds[1], "", 1);
    errno = saved;
}

/* Reads what a worker sent; false once its channel is closed. */
bool ToolReadChannel(ToolWorker *w, const std::vector<std::string> &files, std::vector<int> *codes,
                     ToolProgress *progress)
{
    char buf[4096];
    ssize_t n = read(w->channel, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return true;
    if (n <= 0) {
        close(w->channel);
        w->channel = -1;
        return false;
    }
    w->pending.append(buf, (size_t)n);
    ToolTakeRecords(w, files, codes, progress);
    /* A worker that sends what no worker sends is stopped. */
    if (w->broken)
        kill(w->pid, SIGKILL);
    return true;
}

/* Listens to the workers until every channel is closed or a signal asks
   the run to stop. */
void ToolListen(std::vector<ToolWorker> &workers, const std::vector<std::string> &files, std::vector<int> *codes,
                ToolProgress *progress)
{
    for (;;) {
        std::vector<pollfd> fds = {{wakeFds[0], POLLIN, 0}};
        std::vector<ToolWorker *> polled;
        for (ToolWorker &w : workers)
            if (w.channel >= 0) {
                fds.push_back({w.channel, POLLIN, 0});
                polled.push_back(&w);
            }
        if (polled.empty() || stopSignal)
            return;
        if (poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR)
            return;
        for (size_t i = 0; i < polled.size() && !stopSignal; i++)
            if (fds[i + 1].revents != 0)
                ToolReadChannel(polled[i], files, codes, progress);
    }
}

/* Waits for a worker to end, takes what it still sent, prints what it
   still said and removes what it left; a file it took with it is
   reported. */
void ToolEndWorker(ToolWorker *w, const std::vector<std::string> &files, std::vector<int> *codes,
                   ToolProgress *progress)
{
    int status = 0;
    while (waitpid(w->pid, &status, 0) < 0 && errno == EINTR) {
    }
    while (w->channel >= 0 && !w->broken && ToolReadChannel(w, files, codes, progress)) {
    }
    if (w->channel >= 0)
        close(w->channel);
    w->channel = -1;
    const char *file = w->current >= 0 ? files[(size_t)w->current].c_str() : nullptr;
    ToolPrintMessages(w, UINT64_MAX, file, progress);
    ToolRemoveWorkerTemporary(w);
    if (w->current >= 0 && (*codes)[(size_t)w->current] < 0 && !stopSignal) {
        ToolProgressClear(progress);
        fprintf(stderr, "%s: the rendering stopped (%s)\n", ToolQuote(file).c_str(),
                WIFSIGNALED(status) ? strsignal(WTERMSIG(status)) : "no result");
        ToolProgressDraw(progress);
        (*codes)[(size_t)w->current] = TOOL_FAILED;
    }
    if (w->messages >= 0)
        close(w->messages);
    w->messages = -1;
}

} // namespace

int ToolRenderMany(const ToolArgs &args, const ToolPalette *pal)
{
    std::vector<std::string> files = args.operands;
    if (!args.filesFrom.empty() && !ToolReadList(args.filesFrom, args.nul, &files))
        return TOOL_FAILED;
    if (files.empty())
        return ToolUsage(false, TOOL_USAGE);
    struct stat st;
    int found = stat(args.outDir.c_str(), &st);
    if (found != 0 || !S_ISDIR(st.st_mode)) {
        int why = found != 0 ? errno : ENOTDIR;
        fprintf(stderr, "%s: not a directory: %s\n", ToolQuote(args.outDir).c_str(), strerror(why));
        return TOOL_FAILED;
    }
    /* Two inputs of one name would write one picture: refused before any
       work starts. */
    std::vector<std::string> outs;
    std::vector<char> refused;
    if (!ToolPlan(args.outDir, files, &outs, &refused))
        return TOOL_USAGE;

    unsigned jobs = args.jobs ? args.jobs : PlatformThreadBudget();
    jobs = jobs > files.size() ? (unsigned)files.size() : jobs;
    void *shared = mmap(nullptr, sizeof(std::atomic<unsigned long>), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED || pipe2(wakeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
        fprintf(stderr, "render: cannot start the workers: %s\n", strerror(errno));
        return TOOL_FAILED;
    }
    auto *next = new (shared) std::atomic<unsigned long>(0);
    /* An interrupted run stops its workers and removes what they left half
       done before it ends by the same signal. */
    ToolCatchSignals(ToolStopRun);

    ToolBatch batch{&files, &outs, &refused, pal, next};
    std::vector<ToolWorker> workers = ToolStartWorkers(jobs, batch);
    ToolProgress progress;
    progress.total = files.size();
    progress.shown = isatty(STDERR_FILENO);
    ToolProgressDraw(&progress);
    std::vector<int> codes(files.size(), -1);
    for (size_t i = 0; i < files.size(); i++)
        if (refused[i]) {
            codes[i] = TOOL_FAILED;
            progress.done++;
        }
    ToolListen(workers, files, &codes, &progress);

    /* A stopped run ends its workers: by SIGTERM, which they clean up
       after, unless it was ignored when the run started. */
    if (stopSignal) {
        struct sigaction term {};
        sigaction(SIGTERM, nullptr, &term);
        for (ToolWorker &w : workers)
            kill(w.pid, term.sa_handler == SIG_IGN ? SIGKILL : SIGTERM);
    }
    for (ToolWorker &w : workers)
        ToolEndWorker(&w, files, &codes, &progress);
    for (size_t i = 0; i < files.size() && !stopSignal; i++)
        if (codes[i] < 0) {
            ToolProgressClear(&progress);
            fprintf(stderr, "%s: not rendered: no worker was left to take it\n", ToolQuote(files[i]).c_str());
            codes[i] = TOOL_FAILED;
        }
    if (progress.shown)
        fputc('\n', stderr);
    munmap(shared, sizeof(std::atomic<unsigned long>));
    if (stopSignal)
        ToolDieBySignal(stopSignal);

    bool failed = workers.empty(), incomplete = false;
    for (int c : codes) {
        failed |= c != TOOL_OK && c != TOOL_INCOMPLETE;
        incomplete |= c == TOOL_INCOMPLETE;
    }
    return failed ? TOOL_FAILED : incomplete ? TOOL_INCOMPLETE : TOOL_OK;
}
