/*
 * skorvane-tool's outputs: where a picture goes and how it gets there
 * (a temporary file renamed over a regular file, a device or a pipe
 * written through, standard output), the one temporary file a process
 * has open, and the signals that remove it.
 *
 * What it keeps: the temporary file being written (its name, device and
 * inode, for the signal handler), the descriptor its creation is reported
 * on in a worker of a batch, and the set of signals the tool caught.
 * The main thread of a process makes and removes temporaries; a signal
 * handler may remove one at any moment, which is why its record changes
 * only with the caught signals blocked.
 */
#ifndef SKORVANE_TOOL_OUT_H
#define SKORVANE_TOOL_OUT_H

#include <csignal>
#include <cstddef>
#include <string>
#include <sys/types.h>

/* Why an output was not written, beside errno values (which are > 0). */
enum {
    TOOL_OUT_NOMEMORY = -1,  /* the picture could not be encoded */
    TOOL_OUT_IS_INPUT = -2,  /* the output is the input file */
    TOOL_OUT_NO_READER = -3, /* a FIFO that no process reads */
    TOOL_OUT_BLOCK = -4      /* a block device: never written over */
};

/* A file's identity: device and inode; known false when it has none. */
struct ToolFileId {
    dev_t dev = 0;
    ino_t ino = 0;
    bool known = false;
};

/* The identity of the file path names, links followed. */
ToolFileId ToolIdentify(const char *path);

/* An output being written. */
struct ToolOut {
    int fd = -1;
    bool temporary = false; /* written as temp, renamed to target at the end */
    bool closeFd = false;   /* false for standard output */
    std::string target;     /* the name the picture ends under */
    std::string temp;       /* the temporary file, while there is one */
    bool inPlace = false;   /* an existing file rewritten whole at the end */
    std::string held;       /* the bytes for it, until then */
};

/* The reason as a text for a user: strerror for an errno value. */
const char *ToolOutReason(int reason);

/* Whether path may receive a picture of the file input: 0, or the reason
   it may not (a directory, a block device, the input itself). Nothing is
   opened or made. */
int ToolCheckOut(const char *path, const ToolFileId *input);

/* Whether out may receive the picture of the file input identifies,
   checked before that file is read, so that an output that cannot be
   written, the input above all, is refused with nothing read or written;
   a refusal is reported. */
bool ToolOutAllowed(const char *out, const ToolFileId *input);

/* Opens path for a picture into *out (output): "-" is standard output; a
   character device, FIFO or socket is written through; a regular file or
   a new name gets a temporary file beside the file the links lead to,
   with the permission bits of the file it will replace. 0, or the reason
   (nothing is left behind then). */
int ToolOpenOut(const char *path, const ToolFileId *input, ToolOut *out);

/* The same for a thumbnail service's file: an existing regular file is
   rewritten in place (tumbler reads the picture back through the
   descriptor it made the file with, which a rename would leave on the
   old, empty file), but only once the whole picture is at hand, under a
   lock against other writers, with its room reserved and the file-size
   limit checked first and the caught signals blocked while it is
   written: it holds the whole new picture or what it held before. */
int ToolOpenOutInPlace(const char *path, const ToolFileId *input, ToolOut *out);

/* Writes n bytes to the output; 0, or errno's reason. */
int ToolWriteOut(ToolOut *out, const void *data, size_t n);

/* Ends the output: with keep, closes it and renames a temporary file over
   its target (0, or the reason); without, closes it and removes the
   temporary. */
int ToolCloseOut(ToolOut *out, bool keep);

/* Makes a new file beside target, under a name no other process can
   guess that fits in NAME_MAX, with O_EXCL and the umask applied by the
   kernel, and records it for the signal handler (and the batch's
   parent). Its descriptor, or -1 with errno set. */
int ToolMakeTemporary(const std::string &target, std::string *temp);

/* Removes the temporary file recorded, when it is still the one made. */
void ToolRemoveTemporary();

/* Forgets the temporary file (it was renamed). */
void ToolForgetTemporary();

/* Has the creation of every temporary file reported on fd (a batch
   worker's channel to its parent) before it is written; -1 stops it. */
void ToolAnnounceTemporaries(int fd);

/* The catchable signals whose default ends the process, as GNU sort
   lists them for its temporary files. */
extern const int TOOL_SIGNALS[];
extern const size_t TOOL_SIGNAL_COUNT;

/* Installs handler for every signal of the list that is at its default:
   one ignored when the process started (a SIG_IGN from nohup or a script)
   stays ignored. */
void ToolCatchSignals(void (*handler)(int));

/* Puts the signals this process caught back to their default (a worker,
   before it installs its own handler). */
void ToolDefaultSignals();

/* The handler of a single render or thumbnail, and of a batch's worker:
   removes the temporary file, then ends the process by sig. */
void ToolCleanUpAndDie(int sig);

/* The signals ToolCatchSignals caught: blocked into *old (output), then
   restored from it. */
void ToolBlockSignals(sigset_t *old);
void ToolRestoreSignals(const sigset_t *old);

/* Ends the process by sig, as its default action does. */
[[noreturn]] void ToolDieBySignal(int sig);

#endif
