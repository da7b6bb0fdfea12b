/*
 * Work spread over the cores: one helper that runs the parts of a job on a
 * few threads, and one budget of busy threads for the whole process.
 */
#ifndef SKORVANE_PARALLEL_H
#define SKORVANE_PARALLEL_H

#include <functional>

/* The budget: the most threads one job keeps busy, its caller included,
   and the most helper threads all jobs of the process run at once plus
   one. A caller always works on its own job, so n threads starting jobs
   at the same moment keep at most budget + n - 1 threads busy. The cores
   this process may run on, unless set. Kept for the process's life; set it
   before any job starts (a worker process sets its share of the machine
   first thing). */
unsigned PlatformThreadBudget(void);
void PlatformSetThreadBudget(unsigned threads);

/* The most threads a job of parts parts would run on now: at least 1, at
   most parts and the budget. A caller that keeps scratch per thread makes
   this many before the job. */
unsigned PlatformParallelWidth(unsigned parts);

/* Runs work(part, slot) once for every part in [0, parts) and returns when
   all are done. The calling thread works too; slot tells the running
   threads apart (0 for the caller, below PlatformParallelWidth(parts)).
   Which thread runs which part is not fixed, so a part's result must not
   depend on it. A thread that cannot be started leaves its parts to the
   others, the caller at least, with the same result. A job started from
   inside a job runs on its caller alone. Any thread may call it. */
void PlatformParallelFor(unsigned parts, const std::function<void(unsigned part, unsigned slot)> &work);

/* For tests: after n more threads have started, starting another fails as
   it does when the system has none to give; a negative n (the default)
   never fails. */
void PlatformFailThreadsAfter(int n);

#endif
