/*
 * render --out-dir's progress bar: drawn over itself on a terminal (files
 * done, time taken, time left), cleared before a message so that every
 * message has a line of its own; nothing when standard error is not a
 * terminal.
 */
#include <chrono>
#include <cstdio>
#include <string>

#include "tools/tool_many.h"

void ToolProgressClear(const ToolProgress *p)
{
    if (p && p->shown)
        fputs("\r\033[K", stderr);
}

void ToolProgressDraw(const ToolProgress *p)
{
    if (!p || !p->shown)
        return;
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - p->start).count();
    const int width = 30;
    int filled = p->total ? (int)(width * p->done / p->total) : width;
    std::string bar((size_t)filled, '#');
    bar.resize(width, '.');
    fprintf(stderr, "\r\033[K[%s] %zu/%zu files, %.1f s", bar.c_str(), p->done, p->total, elapsed);
    if (p->done > 0 && p->done < p->total)
        fprintf(stderr, ", about %.0f s left", elapsed / (double)p->done * (double)(p->total - p->done));
    fflush(stderr);
}
