/*
 * skorvane-tool's signals: the list of catchable signals that end a
 * process, handlers installed only for those not ignored at start, and
 * the blocking that keeps a handler from seeing a half-changed record or
 * a freshly forked worker from running its parent's handler.
 */
#include <csignal>
#include <unistd.h>

#include "tools/tool_out.h"

const int TOOL_SIGNALS[] = {SIGALRM, SIGHUP,    SIGINT,  SIGPIPE, SIGQUIT, SIGTERM, SIGUSR1,
                            SIGUSR2, SIGVTALRM, SIGXCPU, SIGXFSZ, SIGPROF, SIGPOLL};
const size_t TOOL_SIGNAL_COUNT = sizeof TOOL_SIGNALS / sizeof TOOL_SIGNALS[0];

namespace {

/* The signals this process caught; empty until ToolCatchSignals. */
sigset_t caught;
bool caughtSet = false;

} // namespace

void ToolCatchSignals(void (*handler)(int))
{
    if (!caughtSet) {
        sigemptyset(&caught);
        caughtSet = true;
    }
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    /* While one handler runs, the others wait: it ends the process. */
    for (size_t i = 0; i < TOOL_SIGNAL_COUNT; i++)
        sigaddset(&sa.sa_mask, TOOL_SIGNALS[i]);
    for (size_t i = 0; i < TOOL_SIGNAL_COUNT; i++) {
        int sig = TOOL_SIGNALS[i];
        struct sigaction old {};
        if (sigaction(sig, nullptr, &old) != 0)
            continue;
        /* Only a signal at its default: one ignored at start (nohup, a
           script's background job) stays ignored, and one a program
           around the verbs handles (a fuzzer's timer) stays its own. */
        if ((old.sa_flags & SA_SIGINFO) || old.sa_handler != SIG_DFL)
            continue;
        if (sigaction(sig, &sa, nullptr) == 0)
            sigaddset(&caught, sig);
    }
}

void ToolDefaultSignals()
{
    if (!caughtSet)
        return;
    for (size_t i = 0; i < TOOL_SIGNAL_COUNT; i++)
        if (sigismember(&caught, TOOL_SIGNALS[i]))
            signal(TOOL_SIGNALS[i], SIG_DFL);
    sigemptyset(&caught);
}

void ToolBlockSignals(sigset_t *old)
{
    if (!caughtSet) {
        sigemptyset(&caught);
        caughtSet = true;
    }
    sigprocmask(SIG_BLOCK, &caught, old);
}

void ToolRestoreSignals(const sigset_t *old)
{
    sigprocmask(SIG_SETMASK, old, nullptr);
}

void ToolDieBySignal(int sig)
{
    signal(sig, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, sig);
    sigprocmask(SIG_UNBLOCK, &one, nullptr);
    raise(sig);
    /* A signal whose default does not end the process (none of the list
       does that) still ends it. */
    _exit(128 + sig);
}
