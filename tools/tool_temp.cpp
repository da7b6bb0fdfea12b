/*
 * skorvane-tool's temporary files: the one a process is writing, made
 * beside the file it will replace under a name no other process can guess,
 * and removed by the signal handler or by the batch's parent only while it
 * is still the very file made (same name, device and inode).
 */
#include <sys/random.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "tools/tool_many.h"
#include "tools/tool_out.h"

namespace {

/* The temporary file being written, for the signal handler: its path,
   device and inode; made is set only once all three are. */
char tempPath[PATH_MAX + NAME_MAX + 2];
dev_t tempDev;
ino_t tempIno;
volatile sig_atomic_t tempMade = 0;
int announceFd = -1;

/* Letters of a temporary name: 12 of 62 give 71 bits of chance. */
const char LETTERS[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
const size_t RANDOM_LETTERS = 12;
/* ".", then the target's name cut to fit, then ".tmp-" and the letters. */
const size_t TEMP_EXTRA = 1 + 5 + RANDOM_LETTERS;

/* Fills letters with random letters from the kernel; false when it has
   none to give. */
bool ToolRandomLetters(char *letters)
{
    unsigned char bytes[RANDOM_LETTERS];
    size_t got = 0;
    while (got < sizeof bytes) {
        ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        got += (size_t)n;
    }
    for (size_t i = 0; i < RANDOM_LETTERS; i++)
        letters[i] = LETTERS[bytes[i] % (sizeof LETTERS - 1)];
    return true;
}

/* Removes the recorded file if it is still the one made; safe in a signal
   handler. */
void ToolUnlinkIfMade()
{
    if (!tempMade)
        return;
    struct stat st;
    if (lstat(tempPath, &st) == 0 && st.st_dev == tempDev && st.st_ino == tempIno)
        unlink(tempPath);
    tempMade = 0;
}

} // namespace

int ToolMakeTemporary(const std::string &target, std::string *temp)
{
    size_t slash = target.find_last_of('/');
    std::string dir = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    if (base.size() > NAME_MAX - TEMP_EXTRA)
        base.resize(NAME_MAX - TEMP_EXTRA);
    for (int attempt = 0; attempt < 100; attempt++) {
        char letters[RANDOM_LETTERS];
        if (!ToolRandomLetters(letters))
            return -1;
        std::string name = dir + "." + base + ".tmp-" + std::string(letters, RANDOM_LETTERS);
        if (name.size() >= sizeof tempPath) {
            errno = ENAMETOOLONG;
            return -1;
        }
        /* Made, looked at and recorded with the caught signals blocked:
           the handler sees no file or the whole record. */
        sigset_t old;
        ToolBlockSignals(&old);
        int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        int saved = errno;
        struct stat st;
        if (fd >= 0 && fstat(fd, &st) != 0) {
            saved = errno;
            close(fd);
            unlink(name.c_str());
            fd = -1;
        }
        if (fd >= 0) {
            memcpy(tempPath, name.c_str(), name.size() + 1);
            tempDev = st.st_dev;
            tempIno = st.st_ino;
            tempMade = 1;
            if (announceFd >= 0)
                ToolSendTemporary(announceFd, name, st.st_dev, st.st_ino);
        }
        ToolRestoreSignals(&old);
        if (fd >= 0) {
            *temp = name;
            return fd;
        }
        if (saved != EEXIST) {
            errno = saved;
            return -1;
        }
    }
    errno = EEXIST;
    return -1;
}

void ToolRemoveTemporary()
{
    sigset_t old;
    ToolBlockSignals(&old);
    ToolUnlinkIfMade();
    ToolRestoreSignals(&old);
}

void ToolForgetTemporary()
{
    tempMade = 0;
}

void ToolAnnounceTemporaries(int fd)
{
    announceFd = fd;
}

void ToolCleanUpAndDie(int sig)
{
    ToolUnlinkIfMade();
    ToolDieBySignal(sig);
}
