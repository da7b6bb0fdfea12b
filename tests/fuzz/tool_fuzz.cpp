/*
 * Fuzz target: arbitrary bytes as a FITS file through skorvane-tool's
 * thumbnail (automatic and minmax levels) and render, in the process, as a
 * file manager and a script run them. Every run ends with a known status;
 * a picture written is a whole PNG (signature, header, end), the
 * thumbnail's within its size. Work and memory follow the bytes of the
 * input: the fuzzer runs it with -timeout and -rss_limit_mb, so a slow or
 * greedy input is a failure too. Everything is written inside one private
 * temporary directory.
 */
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/pmres.h"
#include "resources/texts.h"
#include "tools/tool.h"
#include "tools/tool_out.h"

namespace {

char fuzzDir[] = "/tmp/skorvane-tool-fuzz-XXXXXX";

void RemoveFuzzDir()
{
    std::error_code ignored;
    std::filesystem::remove_all(fuzzDir, ignored);
}

const char *FuzzDir()
{
    static bool made = [] {
        if (mkdtemp(fuzzDir) == nullptr)
            abort();
        PlatformSetResources(&TextResources);
        atexit(RemoveFuzzDir);
        return true;
    }();
    (void)made;
    return fuzzDir;
}

uint32_t Big32(const std::string &b, size_t at)
{
    return (uint32_t)(unsigned char)b[at] << 24 | (uint32_t)(unsigned char)b[at + 1] << 16 |
           (uint32_t)(unsigned char)b[at + 2] << 8 | (uint32_t)(unsigned char)b[at + 3];
}

/* Runs a verb as the tool's entry would, keeping the fuzzer's own signal
   handlers (its timeout is SIGALRM): the verb installs the tool's. */
int Verb(std::vector<std::string> args)
{
    struct sigaction saved[64];
    for (size_t i = 0; i < TOOL_SIGNAL_COUNT; i++)
        sigaction(TOOL_SIGNALS[i], nullptr, &saved[i]);
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int argc = (int)args.size();
    int code = args[0] == "thumbnail" ? ToolThumbnail(argc, argv.data()) : ToolRender(argc, argv.data());
    for (size_t i = 0; i < TOOL_SIGNAL_COUNT; i++)
        sigaction(TOOL_SIGNALS[i], &saved[i], nullptr);
    return code;
}

/* A whole PNG no wider or higher than most (0: any): false otherwise. */
bool WholePng(const std::string &path, uint32_t most)
{
    std::ifstream in(path, std::ios::binary);
    std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    static const char signature[] = "\x89PNG\r\n\x1a\n";
    if (b.size() < 8 + 25 + 12 || b.compare(0, 8, signature, 8) != 0 || b.compare(12, 4, "IHDR") != 0)
        return false;
    uint32_t w = Big32(b, 16), h = Big32(b, 20);
    if (w == 0 || h == 0 || (most && (w > most || h > most)))
        return false;
    return b.compare(b.size() - 8, 4, "IEND") == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string dir = FuzzDir();
    std::string in = dir + "/input.fits", out = dir + "/out.png";
    FILE *f = fopen(in.c_str(), "wb");
    if (f == nullptr)
        abort();
    fwrite(data, 1, size, f);
    fclose(f);
    const std::vector<std::vector<std::string>> runs = {
        {"thumbnail", in, out},
        {"thumbnail", "--levels", "minmax", "--size", "64", in, out},
        {"render", in, out},
    };
    for (const auto &args : runs) {
        unlink(out.c_str());
        int code = Verb(args);
        if (code != TOOL_OK && code != TOOL_FAILED && code != TOOL_INCOMPLETE)
            abort();
        bool wrote = access(out.c_str(), F_OK) == 0;
        /* A picture when, and only when, the run says there is one. */
        if (wrote != (code != TOOL_FAILED))
            abort();
        uint32_t most = args[0] == "render" ? 0 : args.size() > 3 ? 64 : 256;
        if (wrote && !WholePng(out, most))
            abort();
    }
    return 0;
}
