/*
 * Running skorvane-tool the way a hostile environment would: argv passed
 * as bytes (no shell between, so a name may hold any byte), standard input
 * and output from any file or closed, signals ignored before the start,
 * resource limits, extra environment. Waits for the end and returns the
 * status a shell reports and what went to standard error.
 */
#ifndef SKORVANE_TEST_RUN_H
#define SKORVANE_TEST_RUN_H

#include <fcntl.h>
#include <sys/prctl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/fixture.h"

namespace run {

struct Options {
    std::string in = "/dev/null";   /* standard input: a path, or "" for closed */
    std::string out = "/dev/null";  /* standard output: a path, or "" for closed */
    std::vector<int> ignored;       /* signals set to SIG_IGN before the start */
    rlim_t memory = 0;              /* RLIMIT_AS in bytes, 0 for none */
    rlim_t fileSize = 0;            /* RLIMIT_FSIZE in bytes, 0 for none */
    std::vector<std::string> env;   /* NAME=value added */
    std::string dir;                /* working directory, "" for the test's */
    unsigned watchdog = 120;        /* seconds before SIGKILL ends a hung run */
    rlim_t cpuSeconds = 0;          /* RLIMIT_CPU: work bounded, 0 for none */
};

struct Result {
    int status = -1;  /* exit code, or 128 + the signal that ended it */
    std::string err;
    long maxRssKb = 0; /* the largest resident size it reached */
};

/* Starts the tool with args in a process group of its own; err is where its
   standard error goes. */
inline pid_t Start(const std::vector<std::string> &args, const Options &o, const std::string &err)
{
    pid_t pid = fork();
    if (pid != 0)
        return pid;
    setpgid(0, 0);
    auto place = [](const std::string &path, int fd, int flags) {
        if (path.empty()) {
            close(fd);
            return;
        }
        int f = open(path.c_str(), flags, 0644);
        if (f < 0)
            _exit(120);
        dup2(f, fd);
        if (f != fd)
            close(f);
    };
    place(o.in, 0, O_RDONLY);
    place(o.out, 1, O_WRONLY | O_CREAT | O_TRUNC);
    place(err, 2, O_WRONLY | O_CREAT | O_TRUNC);
    for (int sig : o.ignored)
        signal(sig, SIG_IGN);
    /* A signal that dumps core leaves none in the test's directories. */
    rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    if (o.memory) {
        rlimit r{o.memory, o.memory};
        setrlimit(RLIMIT_AS, &r);
    }
    if (o.cpuSeconds) {
        rlimit r{o.cpuSeconds, o.cpuSeconds};
        setrlimit(RLIMIT_CPU, &r);
    }
    if (o.fileSize) {
        rlimit r{o.fileSize, o.fileSize};
        setrlimit(RLIMIT_FSIZE, &r);
    }
    for (const std::string &e : o.env)
        putenv(const_cast<char *>(e.c_str()));
    if (!o.dir.empty() && chdir(o.dir.c_str()) != 0)
        _exit(121);
    /* A run that hangs must fail, not hold the test up: a watchdog
       process kills the whole group once the time is up. */
    pid_t group = getpid();
    if (o.watchdog && fork() == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() == group) {
            sleep(o.watchdog);
            kill(-group, SIGKILL);
        }
        _exit(0);
    }
    std::vector<char *> argv;
    /* Another build's tool can be put through the same tables. */
    std::string tool = getenv("SKORVANE_TOOL_UNDER_TEST") ? getenv("SKORVANE_TOOL_UNDER_TEST") : SKORVANE_TOOL;
    argv.push_back(tool.data());
    std::vector<std::string> copy = args;
    for (std::string &a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(tool.c_str(), argv.data());
    _exit(127);
}

/* The status a shell would report: the exit code, or 128 + the signal. */
inline int Wait(pid_t pid)
{
    int s = 0;
    while (waitpid(pid, &s, 0) < 0) {
    }
    return WIFEXITED(s) ? WEXITSTATUS(s) : WIFSIGNALED(s) ? 128 + WTERMSIG(s) : -1;
}

/* Waits until the stopped process pid has sig (or SIGKILL) pending. */
inline void WaitForPending(pid_t pid, int sig)
{
    const unsigned long long want = (1ull << (sig - 1)) | (1ull << (SIGKILL - 1));
    for (;;) {
        std::string status = fixture::ReadAll("/proc/" + std::to_string(pid) + "/status");
        size_t at = status.find("ShdPnd:");
        if (at == std::string::npos || (std::stoull(status.substr(at + 7), nullptr, 16) & want) != 0)
            return;
        usleep(1000);
    }
}

inline Result Tool(const fixture::TempDir &dir, const std::vector<std::string> &args, const Options &o = Options())
{
    std::string err = dir.Path("run-stderr");
    Result r;
    pid_t pid = Start(args, o, err);
    int s = 0;
    rusage use{};
    while (wait4(pid, &s, 0, &use) < 0) {
    }
    r.status = WIFEXITED(s) ? WEXITSTATUS(s) : WIFSIGNALED(s) ? 128 + WTERMSIG(s) : -1;
    r.maxRssKb = use.ru_maxrss;
    r.err = fixture::ReadAll(err);
    return r;
}

#ifdef SKORVANE_FAULT_SHIM
/* The options that preload the fault shim with one of its settings
   ("SKORVANE_FAULT_STOP=0", "SKORVANE_FAULT_FULL=1000", ...); a sanitizer
   build is told the shim comes first on purpose. */
inline Options WithFaults(const std::string &setting)
{
    Options o;
    const char *asan = getenv("ASAN_OPTIONS");
    o.env = {"LD_PRELOAD=" + std::string(SKORVANE_FAULT_SHIM), setting,
             "ASAN_OPTIONS=verify_asan_link_order=0:" + std::string(asan ? asan : "")};
    return o;
}
#endif

/* The temporary pictures (".tmp-" in their names) left in dir. */
inline std::vector<std::string> Temporaries(const std::string &dir)
{
    std::vector<std::string> t;
    for (auto &e : std::filesystem::directory_iterator(dir))
        if (e.path().filename().string().find(".tmp-") != std::string::npos)
            t.push_back(e.path().filename().string());
    return t;
}

/* A child of pid that is the tool and is stopped, once there is one; -1
   when pid ended first. */
inline pid_t StoppedWorker(pid_t pid)
{
    for (;;) {
        int s;
        if (waitpid(pid, &s, WNOHANG) == pid)
            return -1;
        std::string kids = fixture::ReadAll("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
        for (size_t at = 0; at < kids.size();) {
            size_t end = kids.find(' ', at);
            std::string k = kids.substr(at, end - at);
            at = end == std::string::npos ? kids.size() : end + 1;
            std::string stat = fixture::ReadAll("/proc/" + k + "/stat");
            size_t paren = stat.rfind(')');
            if (fixture::ReadAll("/proc/" + k + "/comm").rfind("skorvane-tool", 0) == 0 &&
                paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'T')
                return (pid_t)std::stol(k);
        }
        usleep(1000);
    }
}

} // namespace run

#endif
