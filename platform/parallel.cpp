/*
 * The one way work is spread over the cores: parts handed out from a
 * shared counter to a few threads, within a budget of busy threads that
 * the whole process shares.
 */
#include "platform/parallel.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

namespace {

/* Threads this process may keep busy at once, and how many helpers (not
   counting callers) run now. */
std::atomic<unsigned> budget{0};
std::atomic<unsigned> helpers{0};
std::atomic<int> failAfter{-1};
/* Set on the threads of a running job: a job inside it stays on its
   caller, so that nesting never exceeds the budget. */
thread_local bool insideJob = false;

/* The cores the process may run on: its affinity mask, which taskset,
   cgroups and batch systems narrow, or every core online. */
unsigned Cores()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return (unsigned)CPU_COUNT(&set);
    unsigned n = std::thread::hardware_concurrency();
    return n ? n : 1;
}

/* Takes up to want helper threads from the budget; returns how many. */
unsigned Reserve(unsigned want)
{
    unsigned limit = PlatformThreadBudget() - 1;
    unsigned now = helpers.load();
    for (;;) {
        unsigned take = now >= limit ? 0 : std::min(want, limit - now);
        if (take == 0 || helpers.compare_exchange_weak(now, now + take))
            return take;
    }
}

bool MayStart()
{
    int n = failAfter.load();
    while (n > 0 && !failAfter.compare_exchange_weak(n, n - 1)) {
    }
    return n != 0;
}

} // namespace

unsigned PlatformThreadBudget(void)
{
    unsigned b = budget.load();
    if (b == 0) {
        unsigned expected = 0;
        budget.compare_exchange_strong(expected, Cores());
        b = budget.load();
    }
    return b;
}

void PlatformSetThreadBudget(unsigned threads)
{
    budget.store(threads ? threads : 1);
}

unsigned PlatformParallelWidth(unsigned parts)
{
    if (parts <= 1 || insideJob)
        return 1;
    return std::min(parts, PlatformThreadBudget());
}

void PlatformParallelFor(unsigned parts, const std::function<void(unsigned, unsigned)> &work)
{
    if (parts == 0)
        return;
    unsigned width = PlatformParallelWidth(parts);
    unsigned extra = width > 1 ? Reserve(width - 1) : 0;
    std::atomic<unsigned> next{0};
    auto run = [&](unsigned slot) {
        bool outer = insideJob;
        insideJob = true;
        for (unsigned p; (p = next.fetch_add(1)) < parts;)
            work(p, slot);
        insideJob = outer;
    };
    std::vector<std::thread> threads;
    threads.reserve(extra);
    for (unsigned i = 0; i < extra; i++) {
        try {
            if (!MayStart())
                throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
            threads.emplace_back(run, i + 1);
        } catch (const std::system_error &) {
            break;
        }
    }
    helpers.fetch_sub(extra - (unsigned)threads.size());
    run(0);
    for (std::thread &t : threads)
        t.join();
    helpers.fetch_sub((unsigned)threads.size());
}

void PlatformFailThreadsAfter(int n)
{
    failAfter.store(n);
}
