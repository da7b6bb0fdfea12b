/*
 * skorvane-tool render --out-dir: many files rendered at once by a pool of
 * worker processes, each taking the next file from a shared counter. A
 * worker's standard error comes back to the parent through a pipe, so that
 * every message is printed on its own line with the file's name, between
 * redraws of the progress bar the parent shows on a terminal.
 */
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tools/tool.h"
#include "tools/tool_render.h"

namespace {

/* Line markers a worker writes around each file on its error pipe. */
const char MARK_START = '\x1d';
const char MARK_DONE = '\x1e';

struct Worker {
    pid_t pid = -1;
    int fd = -1;
    std::string pending;  /* a partial line */
    long current = -1;    /* the file it works on */
};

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

/* The worker's life: files from the shared counter until none is left. */
[[noreturn]] void ToolWork(const std::vector<std::string> &files, const std::vector<std::string> &outs,
                           std::atomic<unsigned long> *next, const ToolPalette *pal, unsigned threads)
{
    for (;;) {
        unsigned long i = next->fetch_add(1);
        if (i >= files.size())
            _exit(0);
        fprintf(stderr, "%c%lu\n", MARK_START, i);
        fflush(stderr);
        int code = ToolRenderFile(files[i].c_str(), outs[i].c_str(), pal, threads);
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

} // namespace

int ToolRenderMany(int argc, char **argv)
{
    if (argc < 3)
        return ToolUsage(false, TOOL_USAGE);
    const char *dir = argv[1];
    std::vector<char *> options;
    std::vector<std::string> files;
    unsigned jobs = ToolCores();
    bool optionsEnd = false;
    for (int i = 2; i < argc; i++) {
        if (!optionsEnd && strcmp(argv[i], "--") == 0) {
            optionsEnd = true;
        } else if (!optionsEnd && strcmp(argv[i], "--jobs") == 0) {
            char *end;
            long n = i + 1 < argc ? strtol(argv[i + 1], &end, 10) : 0;
            if (n < 1 || n > 1024 || *end != '\0')
                return ToolUsage(false, TOOL_USAGE);
            jobs = (unsigned)n;
            i++;
        } else if (!optionsEnd && strcmp(argv[i], "--invert") == 0) {
            options.push_back(argv[i]);
        } else if (!optionsEnd && argv[i][0] == '-' && argv[i][1] == '-') {
            if (i + 1 >= argc)
                return ToolUsage(false, TOOL_USAGE);
            options.push_back(argv[i]);
            options.push_back(argv[i + 1]);
            i++;
        } else {
            files.push_back(argv[i]);
        }
    }
    ToolPalette pal;
    if (files.empty() || ToolParsePalette((int)options.size(), options.data(), &pal) != TOOL_OK)
        return ToolUsage(false, TOOL_USAGE);
    struct stat st;
    if (stat(dir, &st) != 0 || !S_ISDIR(st.st_mode)) {
        fprintf(stderr, "%s: not a directory\n", dir);
        return TOOL_FAILED;
    }

    /* Two inputs of one name would write one picture: refused before any
       work starts. */
    std::vector<std::string> outs;
    std::map<std::string, size_t> byName;
    for (size_t i = 0; i < files.size(); i++) {
        std::string name = ToolPictureName(files[i]);
        auto [it, fresh] = byName.emplace(name, i);
        if (!fresh) {
            fprintf(stderr, "%s and %s would both be rendered to %s\n", files[it->second].c_str(), files[i].c_str(),
                    name.c_str());
            return TOOL_USAGE;
        }
        outs.push_back(std::string(dir) + "/" + name);
    }

    jobs = jobs > files.size() ? (unsigned)files.size() : jobs;
    unsigned threads = ToolCores() / jobs ? ToolCores() / jobs : 1;
    void *shared = mmap(nullptr, sizeof(std::atomic<unsigned long>), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) {
        perror("render");
        return TOOL_FAILED;
    }
    auto *next = new (shared) std::atomic<unsigned long>(0);

    fflush(nullptr);
    std::vector<Worker> workers(jobs);
    for (Worker &w : workers) {
        int p[2];
        if (pipe(p) != 0) {
            perror("render");
            break;
        }
        w.pid = fork();
        if (w.pid == 0) {
            close(p[0]);
            dup2(p[1], STDERR_FILENO);
            close(p[1]);
            ToolWork(files, outs, next, &pal, threads);
        }
        close(p[1]);
        if (w.pid < 0) {
            close(p[0]);
            perror("render");
            break;
        }
        w.fd = p[0];
    }

    Progress progress;
    progress.total = files.size();
    progress.shown = isatty(STDERR_FILENO);
    progress.Draw();
    std::vector<int> codes(files.size(), -1);
    size_t open = 0;
    for (Worker &w : workers)
        open += w.fd >= 0;
    while (open > 0) {
        std::vector<pollfd> fds;
        for (Worker &w : workers)
            if (w.fd >= 0)
                fds.push_back({w.fd, POLLIN, 0});
        if (poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR)
            break;
        for (Worker &w : workers) {
            if (w.fd < 0)
                continue;
            bool ready = false;
            for (pollfd &f : fds)
                ready |= f.fd == w.fd && f.revents != 0;
            if (!ready)
                continue;
            char buf[4096];
            ssize_t n = read(w.fd, buf, sizeof buf);
            if (n <= 0) {
                close(w.fd);
                w.fd = -1;
                open--;
                continue;
            }
            w.pending.append(buf, (size_t)n);
            size_t eol;
            while ((eol = w.pending.find('\n')) != std::string::npos) {
                std::string line = w.pending.substr(0, eol);
                w.pending.erase(0, eol + 1);
                if (!line.empty() && line[0] == MARK_START) {
                    w.current = strtol(line.c_str() + 1, nullptr, 10);
                } else if (!line.empty() && line[0] == MARK_DONE) {
                    char *end;
                    long i = strtol(line.c_str() + 1, &end, 10);
                    if (i >= 0 && (size_t)i < codes.size())
                        codes[(size_t)i] = (int)strtol(end, nullptr, 10);
                    w.current = -1;
                    progress.done++;
                    progress.Draw();
                } else {
                    progress.Clear();
                    const char *name = w.current >= 0 ? files[(size_t)w.current].c_str() : "render";
                    fprintf(stderr, "%s: %s\n", name, line.c_str());
                    progress.Draw();
                }
            }
        }
    }
    /* A worker that died took its file with it. */
    for (Worker &w : workers) {
        if (w.pid <= 0)
            continue;
        int status = 0;
        waitpid(w.pid, &status, 0);
        if (w.current >= 0 && codes[(size_t)w.current] < 0) {
            progress.Clear();
            fprintf(stderr, "%s: the rendering stopped (%s)\n", files[(size_t)w.current].c_str(),
                    WIFSIGNALED(status) ? strsignal(WTERMSIG(status)) : "no result");
            progress.Draw();
        }
    }
    if (progress.shown)
        fputc('\n', stderr);
    munmap(shared, sizeof(std::atomic<unsigned long>));

    bool failed = false, incomplete = false;
    for (int c : codes) {
        failed |= c != TOOL_OK && c != TOOL_INCOMPLETE;
        incomplete |= c == TOOL_INCOMPLETE;
    }
    return failed ? TOOL_FAILED : incomplete ? TOOL_INCOMPLETE : TOOL_OK;
}
