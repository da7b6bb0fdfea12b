/*
 * skorvane-tool render --out-dir: many files rendered at once by a pool of
 * worker processes, each taking the next file from a shared counter. A
 * worker's standard error comes back to the parent through a pipe, so that
 * every message is printed on its own line with the file's name, between
 * redraws of the progress bar the parent shows on a terminal. The parent
 * also hears there the name of every temporary file a worker is about to
 * make, so that no half-written picture outlives a worker that dies or a
 * run that is interrupted.
 */
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <map>
#include <new>
#include <poll.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/parallel.h"
#include "tools/tool.h"
#include "tools/tool_render.h"

namespace {

/* Line markers a worker writes on its error pipe: a file begun, a file
   done with its code, a temporary file about to be made. */
const char MARK_START = '\x1d';
const char MARK_DONE = '\x1e';
const char MARK_TEMP = '\x1c';

struct Worker {
    pid_t pid = -1;
    int fd = -1;
    std::string pending;  /* a partial line */
    long current = -1;    /* the file it works on */
    std::string temp;     /* the temporary file it may have made for it */
};

/* The signal that asks the run to stop, and the pipe that wakes the
   parent's poll for it. */
volatile sig_atomic_t stopSignal = 0;
int wakeFds[2] = {-1, -1};

void ToolStopRun(int sig)
{
    stopSignal = sig;
    int saved = errno;
    (void)!write(wakeFds[1], "", 1);
    errno = saved;
}

/* The name of the picture of file: its last component without its last
   extension, then ".png". */
std::string ToolPictureName(const std::string &file)
{
    size_t slash = file.find_last_of('/');
    std::string base = slash == std::string::npos ? file : file.substr(slash + 1);
    size_t dot = base.find_last_of('.');
    if (dot != std::string::npos && dot > 0)
        base.resize(dot);
    return base + ".png";
}

/* Adds the paths of the list at path ("-": standard input) to files, one a
   line or, with nul, one before each NUL; empty entries are skipped. */
bool ToolReadList(const std::string &path, bool nul, std::vector<std::string> *files)
{
    std::ifstream file;
    if (path != "-") {
        file.open(path, std::ios::binary);
        if (!file) {
            fprintf(stderr, "%s: cannot read the list of files: %s\n", path.c_str(), strerror(errno));
            return false;
        }
    }
    std::istream &in = path == "-" ? std::cin : file;
    std::string entry;
    while (std::getline(in, entry, nul ? '\0' : '\n'))
        if (!entry.empty())
            files->push_back(entry);
    if (in.bad()) {
        fprintf(stderr, "%s: cannot read the list of files\n", path.c_str());
        return false;
    }
    return true;
}

/* The worker's life: files from the shared counter until none is left. */
[[noreturn]] void ToolWork(const std::vector<std::string> &files, const std::vector<std::string> &outs,
                           std::atomic<unsigned long> *next, const ToolPalette *pal, unsigned threads)
{
    /* A worker ends as any signal says; the parent, which heard the name
       of every temporary file it makes, removes what it leaves. */
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        signal(sig, SIG_DFL);
    PlatformSetThreadBudget(threads);
    ToolAnnounceTemporaries(STDERR_FILENO, MARK_TEMP);
    for (;;) {
        unsigned long i = next->fetch_add(1);
        if (i >= files.size())
            _exit(0);
        fprintf(stderr, "%c%lu\n", MARK_START, i);
        fflush(stderr);
        int code = ToolRenderFile(files[i].c_str(), outs[i].c_str(), pal);
        fprintf(stderr, "%c%lu %d\n", MARK_DONE, i, code);
        fflush(stderr);
    }
}

struct Progress {
    bool shown = false;
    size_t total = 0, done = 0;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();

    void Clear()
    {
        if (shown)
            fputs("\r\033[K", stderr);
    }
    void Draw()
    {
        if (!shown)
            return;
        double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const int width = 30;
        int filled = total ? (int)(width * done / total) : width;
        std::string bar(filled, '#');
        bar.resize(width, '.');
        fprintf(stderr, "\r\033[K[%s] %zu/%zu files, %.1f s", bar.c_str(), done, total, elapsed);
        if (done > 0 && done < total)
            fprintf(stderr, ", about %.0f s left", elapsed / done * (total - done));
        fflush(stderr);
    }
};

/* Takes the complete lines a worker wrote: its markers, and its messages,
   printed with the file's name. */
void ToolTakeLines(Worker *w, const std::vector<std::string> &files, std::vector<int> *codes, Progress *progress)
{
    size_t eol;
    while ((eol = w->pending.find('\n')) != std::string::npos) {
        std::string line = w->pending.substr(0, eol);
        w->pending.erase(0, eol + 1);
        if (!line.empty() && line[0] == MARK_START) {
            w->current = strtol(line.c_str() + 1, nullptr, 10);
        } else if (!line.empty() && line[0] == MARK_TEMP) {
            w->temp = line.substr(1);
        } else if (!line.empty() && line[0] == MARK_DONE) {
            char *end;
            long i = strtol(line.c_str() + 1, &end, 10);
            if (i >= 0 && (size_t)i < codes->size())
                (*codes)[(size_t)i] = (int)strtol(end, nullptr, 10);
            w->current = -1;
            w->temp.clear();
            progress->done++;
            progress->Draw();
        } else {
            progress->Clear();
            const char *name = w->current >= 0 ? files[(size_t)w->current].c_str() : "render";
            fprintf(stderr, "%s: %s\n", name, line.c_str());
            progress->Draw();
        }
    }
}

/* Reads what the workers write until every pipe is closed or a signal
   asks the run to stop. */
void ToolListen(std::vector<Worker> &workers, const std::vector<std::string> &files, std::vector<int> *codes,
                Progress *progress)
{
    size_t open = 0;
    for (Worker &w : workers)
        open += w.fd >= 0;
    while (open > 0 && stopSignal == 0) {
        std::vector<pollfd> fds = {{wakeFds[0], POLLIN, 0}};
        for (Worker &w : workers)
            if (w.fd >= 0)
                fds.push_back({w.fd, POLLIN, 0});
        if (poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR)
            break;
        for (Worker &w : workers) {
            bool ready = false;
            for (pollfd &f : fds)
                ready |= w.fd >= 0 && f.fd == w.fd && f.revents != 0;
            if (!ready)
                continue;
            char buf[4096];
            ssize_t n = read(w.fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                close(w.fd);
                w.fd = -1;
                open--;
                continue;
            }
            w.pending.append(buf, (size_t)n);
            ToolTakeLines(&w, files, codes, progress);
        }
    }
}

/* Starts the pool: worker i gets its share of the process's thread budget,
   so that the workers together keep no more threads busy than it. */
std::vector<Worker> ToolStartWorkers(unsigned jobs, const std::vector<std::string> &files,
                                     const std::vector<std::string> &outs, std::atomic<unsigned long> *next,
                                     const ToolPalette *pal)
{
    unsigned budget = PlatformThreadBudget();
    fflush(nullptr);
    std::vector<Worker> workers(jobs);
    for (unsigned i = 0; i < jobs; i++) {
        Worker &w = workers[i];
        unsigned share = budget / jobs + (i < budget % jobs ? 1 : 0);
        int p[2];
        if (pipe(p) != 0) {
            perror("render");
            break;
        }
        w.pid = fork();
        if (w.pid == 0) {
            close(p[0]);
            close(wakeFds[0]);
            close(wakeFds[1]);
            dup2(p[1], STDERR_FILENO);
            close(p[1]);
            ToolWork(files, outs, next, pal, share ? share : 1);
        }
        close(p[1]);
        if (w.pid < 0) {
            close(p[0]);
            perror("render");
            break;
        }
        fcntl(p[0], F_SETFD, FD_CLOEXEC);
        w.fd = p[0];
    }
    return workers;
}

/* The list of files and their pictures' paths; false, after saying why,
   when two files would give one picture. */
bool ToolPlan(const ToolArgs &args, std::vector<std::string> *files, std::vector<std::string> *outs)
{
    std::map<std::string, size_t> byName;
    for (size_t i = 0; i < files->size(); i++) {
        std::string name = ToolPictureName((*files)[i]);
        auto [it, fresh] = byName.emplace(name, i);
        if (!fresh) {
            fprintf(stderr, "%s and %s would both be rendered to %s\n", (*files)[it->second].c_str(),
                    (*files)[i].c_str(), name.c_str());
            return false;
        }
        outs->push_back(args.outDir + "/" + name);
    }
    return true;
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
    if (stat(args.outDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        fprintf(stderr, "%s: not a directory\n", args.outDir.c_str());
        return TOOL_FAILED;
    }
    /* Two inputs of one name would write one picture: refused before any
       work starts. */
    std::vector<std::string> outs;
    if (!ToolPlan(args, &files, &outs))
        return TOOL_USAGE;

    unsigned jobs = args.jobs ? args.jobs : PlatformThreadBudget();
    jobs = jobs > files.size() ? (unsigned)files.size() : jobs;
    void *shared = mmap(nullptr, sizeof(std::atomic<unsigned long>), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED || pipe(wakeFds) != 0) {
        perror("render");
        return TOOL_FAILED;
    }
    auto *next = new (shared) std::atomic<unsigned long>(0);
    /* An interrupted run stops its workers and removes what they left half
       done before it ends by the same signal. */
    struct sigaction sa {};
    sa.sa_handler = ToolStopRun;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        sigaction(sig, &sa, nullptr);

    std::vector<Worker> workers = ToolStartWorkers(jobs, files, outs, next, pal);
    Progress progress;
    progress.total = files.size();
    progress.shown = isatty(STDERR_FILENO);
    progress.Draw();
    std::vector<int> codes(files.size(), -1);
    ToolListen(workers, files, &codes, &progress);

    if (stopSignal)
        for (Worker &w : workers)
            if (w.pid > 0)
                kill(w.pid, SIGTERM);
    /* A worker that died took its file with it; what it left is removed. */
    for (Worker &w : workers) {
        if (w.pid <= 0)
            continue;
        int status = 0;
        while (waitpid(w.pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (w.fd >= 0) {
            char buf[4096];
            ssize_t n;
            while ((n = read(w.fd, buf, sizeof buf)) > 0)
                w.pending.append(buf, (size_t)n);
            close(w.fd);
            w.fd = -1;
            ToolTakeLines(&w, files, &codes, &progress);
        }
        if (!w.temp.empty())
            unlink(w.temp.c_str());
        if (w.current >= 0 && codes[(size_t)w.current] < 0 && !stopSignal) {
            progress.Clear();
            fprintf(stderr, "%s: the rendering stopped (%s)\n", files[(size_t)w.current].c_str(),
                    WIFSIGNALED(status) ? strsignal(WTERMSIG(status)) : "no result");
            progress.Draw();
        }
    }
    if (progress.shown)
        fputc('\n', stderr);
    munmap(shared, sizeof(std::atomic<unsigned long>));
    if (stopSignal) {
        signal(stopSignal, SIG_DFL);
        raise(stopSignal);
        return 128 + stopSignal;
    }

    bool failed = false, incomplete = false;
    for (int c : codes) {
        failed |= c != TOOL_OK && c != TOOL_INCOMPLETE;
        incomplete |= c == TOOL_INCOMPLETE;
    }
    return failed ? TOOL_FAILED : incomplete ? TOOL_INCOMPLETE : TOOL_OK;
}
