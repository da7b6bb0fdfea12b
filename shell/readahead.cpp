/*
 * The file named on the command line, read while the toolkit starts: its
 * header checked and its samples and range read, by the FITS module on a
 * thread of their own (and the module's helpers on the cores), before the
 * window exists. The one opening path takes the result when the file is
 * still the one that was read, and otherwise reads it again itself.
 *
 * What it keeps: one read-ahead, from MainStartReadAhead until the first
 * open takes or drops it; only the thread that runs the window may call
 * these functions.
 */
#include <sys/stat.h>

#include <cstring>
#include <system_error>
#include <thread>

#include "shell/skorvane.h"

namespace {

/* What identifies the contents of a file, as far as the system says. */
struct FileIdentity {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime = {};
    bool known = false;
};

FileIdentity MainFileIdentity(const char *name)
{
    FileIdentity id;
    struct stat st;
    if (stat(name, &st) == 0) {
        id = {st.st_dev, st.st_ino, st.st_size, st.st_mtim, true};
    }
    return id;
}

bool MainSameFile(const FileIdentity &a, const FileIdentity &b)
{
    return a.known && b.known && a.dev == b.dev && a.ino == b.ino && a.size == b.size &&
           a.mtime.tv_sec == b.mtime.tv_sec && a.mtime.tv_nsec == b.mtime.tv_nsec;
}

/* The read-ahead: written by its thread, read once it is joined. */
struct ReadAhead {
    std::thread thread;
    char szName[CCH_PATH] = "";
    FITSHEADER hdr = {};
    double *pImage = nullptr;
    bool ok = false;            /* header, samples and range all read */
    FileIdentity identity;      /* the file as it was before and after */
};
ReadAhead ahead;

void MainReadAhead()
{
    FileIdentity before = MainFileIdentity(ahead.szName);
    if (!before.known || !FitsReadHeader(ahead.szName, &ahead.hdr))
        return;
    if (!FitsAllocImage(&ahead.hdr, &ahead.pImage))
        return;
    bool read = FitsReadImage(&ahead.hdr, ahead.pImage) != 0;
    FitsGetFitsLimits(&ahead.hdr, ahead.pImage);
    /* A file changed while it was read is read again by the open. */
    ahead.ok = read && MainSameFile(before, MainFileIdentity(ahead.szName));
    ahead.identity = before;
}

} // namespace

void MainJoinReadAhead()
{
    if (ahead.thread.joinable())
        ahead.thread.join();
}

void MainStartReadAhead(const char *name)
{
    if (strlen(name) >= sizeof ahead.szName)
        return;
    strcpy(ahead.szName, name);
    /* A thread that cannot start leaves the file to the open. */
    try {
        ahead.thread = std::thread(MainReadAhead);
    } catch (const std::system_error &) {
        ahead.szName[0] = '\0';
    }
}

bool MainTakeReadAhead(const char *name)
{
    MainJoinReadAhead();
    bool take = ahead.ok && ahead.szName[0] != '\0' && strcmp(name, ahead.szName) == 0 &&
                MainSameFile(ahead.identity, MainFileIdentity(name));
    if (take) {
        FitsFreeImage(&FITSHeader, Image);
        FITSHeader = ahead.hdr;
        Image = ahead.pImage;
    } else if (ahead.pImage != nullptr) {
        /* Given back, the buffer is kept for the read that follows. */
        FitsFreeImage(&ahead.hdr, ahead.pImage);
    }
    ahead = ReadAhead();
    return take;
}

void MainEndReadAhead()
{
    MainJoinReadAhead();
    if (ahead.pImage != nullptr)
        FitsFreeImage(&ahead.hdr, ahead.pImage);
    ahead = ReadAhead();
}
