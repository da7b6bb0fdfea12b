/*
 * skorvane-tool's entry: picks the verb and prints the usage. Whatever the
 * verb, running out of memory ends it with the tool's message and status
 * 1, and standard output is checked when it ends, as GNU tools do: output
 * that did not reach its file (a full device, a closed descriptor) is a
 * failure.
 */
#include <stdio_ext.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <unistd.h>

#include "resources/texts.h"
#include "tools/tool.h"

namespace {

/* A standard descriptor closed at start is held by /dev/null opened the
   wrong way round: no file the tool opens can take its number and receive
   its messages, and a write to it (or a read, for input) fails as a write
   to a closed descriptor does. */
void ToolHoldStandardDescriptors()
{
    for (int fd = 0; fd <= 2; fd++)
        if (fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
            int held = open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
            if (held >= 0 && held != fd) {
                dup2(held, fd);
                close(held);
            }
        }
}

int ToolVerb(int argc, char **argv)
{
    if (argc >= 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0))
        return ToolUsage(true, TOOL_OK);
    if (argc == 2 && strcmp(argv[1], "--version") == 0) {
        printf("skorvane-tool %s\n", SKORVANE_TOOL_VERSION);
        return TOOL_OK;
    }
    if (argc >= 2 && strcmp(argv[1], "info") == 0)
        return ToolInfo(argc - 1, argv + 1);
    if (argc >= 2 && strcmp(argv[1], "mips") == 0)
        return ToolMips(argc - 1, argv + 1);
    if (argc >= 2 && strcmp(argv[1], "render") == 0)
        return ToolRender(argc - 1, argv + 1);
    if (argc >= 2 && strcmp(argv[1], "thumbnail") == 0)
        return ToolThumbnail(argc - 1, argv + 1);
    return ToolUsage(false, TOOL_USAGE);
}

/* Standard output written and closed: false, after saying why, when some
   of it did not get there. Nothing written to a closed descriptor is no
   failure. */
bool ToolCloseStdout()
{
    bool pending = __fpending(stdout) != 0;
    bool failed = ferror(stdout) != 0;
    int saved = 0;
    if (fclose(stdout) != 0 && (pending || errno != EBADF)) {
        failed = true;
        saved = errno;
    } else if (failed) {
        saved = errno;
    }
    if (!failed)
        return true;
    if (saved)
        fprintf(stderr, "skorvane-tool: write error: %s\n", strerror(saved));
    else
        fprintf(stderr, "skorvane-tool: write error\n");
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    ToolHoldStandardDescriptors();
    PlatformSetResources(&TextResources);
    int code;
    try {
        code = ToolVerb(argc, argv);
    } catch (const std::bad_alloc &) {
        ToolMessage(IDMSG_NOMEMORY, "");
        code = TOOL_FAILED;
    }
    if (!ToolCloseStdout())
        code = TOOL_FAILED;
    return code;
}
