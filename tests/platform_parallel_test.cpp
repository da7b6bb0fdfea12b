/*
 * The parallel helper: every part runs once, never more threads at once
 * than the budget (nested jobs included), and the same work done when
 * threads cannot be started.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/parallel.h"

TEST(PlatformParallelFor, RunsEveryPartOnceWithinTheBudget)
{
    unsigned cores = PlatformThreadBudget();
    for (unsigned budget = 1; budget <= 7; budget++)
        for (int failAfter : {-1, 0, 1, 3})
            for (unsigned parts : {0u, 1u, 2u, 5u, 64u}) {
                SCOPED_TRACE(std::to_string(budget) + " threads, " + std::to_string(parts) + " parts, failing after " +
                             std::to_string(failAfter));
                PlatformSetThreadBudget(budget);
                PlatformFailThreadsAfter(failAfter);
                std::vector<std::atomic<int>> runs(parts);
                std::atomic<int> busy{0}, most{0};
                std::mutex m;
                std::set<unsigned> slots;
                unsigned width = PlatformParallelWidth(parts);
                PlatformParallelFor(parts, [&](unsigned part, unsigned slot) {
                    int now = ++busy;
                    for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {
                    }
                    // A nested job stays on its caller.
                    PlatformParallelFor(3, [&](unsigned, unsigned inner) { EXPECT_EQ(inner, 0u); });
                    std::this_thread::yield();
                    runs[part]++;
                    {
                        std::lock_guard<std::mutex> lock(m);
                        slots.insert(slot);
                    }
                    busy--;
                });
                PlatformFailThreadsAfter(-1);
                for (unsigned p = 0; p < parts; p++)
                    EXPECT_EQ(runs[p], 1) << "part " << p;
                EXPECT_LE(most, (int)budget);
                for (unsigned s : slots)
                    EXPECT_LT(s, width);
                if (failAfter == 0 && parts > 0) {
                    EXPECT_EQ(slots, std::set<unsigned>{0});  // all on the caller
                }
            }
    PlatformSetThreadBudget(cores);
}

TEST(PlatformParallelWidth, IsThePartsOrTheBudgetWhicheverIsFewerAndOneInsideAJob)
{
    unsigned cores = PlatformThreadBudget();
    struct Row {
        unsigned budget, parts, width;
    } rows[] = {
        {1, 5, 1}, {3, 0, 1}, {3, 1, 1}, {3, 2, 2}, {3, 64, 3}, {7, 5, 5}, {7, 7, 7}, {7, 8, 7},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(std::to_string(r.budget) + " threads, " + std::to_string(r.parts) + " parts");
        PlatformSetThreadBudget(r.budget);
        EXPECT_EQ(PlatformParallelWidth(r.parts), r.width);
        unsigned inside = 99;
        PlatformParallelFor(1, [&](unsigned, unsigned) { inside = PlatformParallelWidth(r.parts); });
        EXPECT_EQ(inside, 1u);
    }
    PlatformSetThreadBudget(cores);
}

TEST(PlatformParallelFor, JobsFromSeveralThreadsShareOneBudget)
{
    unsigned cores = PlatformThreadBudget();
    PlatformSetThreadBudget(3);
    std::atomic<int> busy{0}, most{0};
    auto job = [&] {
        PlatformParallelFor(8, [&](unsigned, unsigned) {
            int now = ++busy;
            for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            busy--;
        });
    };
    // Two callers at once: each works on its own job, and their helpers
    // together come out of the one budget of 3, which leaves room for two
    // helpers: budget + callers - 1 = 4 at the most.
    std::thread a(job), b(job);
    a.join();
    b.join();
    EXPECT_LE(most, 4);
    EXPECT_GE(most, 2);
    PlatformSetThreadBudget(cores);
}
