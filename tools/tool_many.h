/*
 * render --out-dir's rooms: the list of files, the pictures' names, the
 * worker pool, the channel on which workers report to their parent, and
 * the progress bar. Shared by tool_render_many.cpp and the files it calls.
 *
 * A worker reports in binary records on a pipe of its own: a file begun,
 * a temporary file made (its path, device and inode), a file done (its
 * exit code and how far its messages go). A record names a file by its
 * place in the parent's list, never by its name; the worker's messages
 * for the user go to a memory file of its own, which the parent prints.
 */
#ifndef SKORVANE_TOOL_MANY_H
#define SKORVANE_TOOL_MANY_H

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

#include "tools/tool_render.h"

/* Reads the names of the list at path ("-": standard input) into files,
   one a line or, with nul, one before each NUL (a final separator may be
   left out). False, after saying why (with the line number), when the
   list cannot be read, holds an empty name or one of PATH_MAX bytes or
   more, or more than TOOL_LIST_BYTES of names. */
bool ToolReadList(const std::string &path, bool nul, std::vector<std::string> *files);
const size_t TOOL_LIST_BYTES = (size_t)64 << 20;

/* The name of the picture of file: its last component without its last
   extension, then ".png". */
std::string ToolPictureName(const std::string &file);

/* Fills outs with the path in outDir of each file's picture, and refused
   with 1 for a file whose picture would replace one of the files to be
   read (reported here). False, after saying why, when two files would
   give one picture. */
bool ToolPlan(const std::string &outDir, const std::vector<std::string> &files, std::vector<std::string> *outs,
              std::vector<char> *refused);

/* The work a pool shares. */
struct ToolBatch {
    const std::vector<std::string> *files;
    const std::vector<std::string> *outs;
    const std::vector<char> *refused;
    const ToolPalette *pal;
    std::atomic<unsigned long> *next; /* the next file to take, shared */
};

/* What the parent knows of one worker. */
struct ToolWorker {
    pid_t pid = -1;
    int channel = -1;        /* the records' pipe, or -1 once closed */
    int messages = -1;       /* the memory file of its messages */
    uint64_t printed = 0;    /* how far its messages were printed */
    std::string pending;     /* bytes of a record not complete yet */
    long current = -1;       /* the file it works on */
    std::string temp;        /* the temporary file it made for it */
    dev_t tempDev = 0;
    ino_t tempIno = 0;
    bool broken = false;     /* it sent what no worker sends */
};

/* Starts jobs workers on batch, each with its share of the thread budget;
   fewer when the system gives fewer (said on stderr). */
std::vector<ToolWorker> ToolStartWorkers(unsigned jobs, const ToolBatch &batch);

/* The records, for a worker: a file begun, done, a temporary made. */
void ToolSendStart(int fd, uint64_t index);
void ToolSendDone(int fd, uint64_t index, int code, uint64_t said);
void ToolSendTemporary(int fd, const std::string &path, dev_t dev, ino_t ino);

/* The progress bar, on a terminal only. */
struct ToolProgress {
    bool shown = false;
    size_t total = 0, done = 0;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};
void ToolProgressClear(const ToolProgress *p);
void ToolProgressDraw(const ToolProgress *p);

/* Takes the complete records in w->pending: codes[i] set when file i is
   done, its messages printed, a temporary file noted. */
void ToolTakeRecords(ToolWorker *w, const std::vector<std::string> &files, std::vector<int> *codes,
                     ToolProgress *progress);

/* Prints the worker's messages up to byte end (or all, with UINT64_MAX),
   each line after the quoted name of file (or "render"). */
void ToolPrintMessages(ToolWorker *w, uint64_t end, const char *file, const ToolProgress *progress);

/* Removes the temporary file the worker reported if it is still the file
   it made. */
void ToolRemoveWorkerTemporary(ToolWorker *w);

#endif
