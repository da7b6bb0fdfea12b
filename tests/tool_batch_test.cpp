/*
 * render --out-dir against hostile names and lists: a name cannot pass for
 * a worker's report (remove a file when the batch is stopped, make a
 * killed worker's file count as done, print a stray line); names with any
 * bytes render; a list that cannot be read, holds an empty name or a name
 * of PATH_MAX bytes, or never ends, is refused with its reason and its
 * line, in bounded memory.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/fixture.h"
#include "tests/png_reader.h"
#include "tests/run.h"

using fixture::ImageHeader;

namespace {

/* A file whose header claims side x side 16-bit samples and that holds
   half of them: its "data ends" message comes before its picture is
   written. */
std::string Truncated(const fixture::TempDir &dir, const std::string &name, int side)
{
    // Noise, so that the picture is far larger than a few blocks.
    std::string data((size_t)side * side, '\0');
    uint32_t x = 3;
    for (char &c : data) {
        x = x * 1664525u + 1013904223u;
        c = (char)(x >> 24);
    }
    return dir.Write(name, ImageHeader(16, {side, side}) + data);
}

std::string Ramp(const fixture::TempDir &dir, const std::string &name)
{
    std::vector<double> v;
    for (int x = 0; x < 65; x++)
        v.push_back(x);
    return dir.Write(name, ImageHeader(16, {65}) + fixture::Padded(fixture::Samples(16, v)));
}

size_t Lines(const std::string &text)
{
    return (size_t)std::count(text.begin(), text.end(), '\n');
}

} // namespace

TEST(ToolBatchNames, ANameCannotPassForAWorkersReport)
{
    // The old markers of the workers' text reports: a temporary file
    // (0x1c), a file done (0x1e), each at the start of a line.
    {
        SCOPED_TRACE("a name that announces another file as a temporary, the batch stopped");
        fixture::TempDir dir;
        std::string victim = dir.Write("victim.txt", "keep me");
        std::string in = Truncated(dir, "x\n\x1cvictim.txt\ny.fits", 300);
        std::filesystem::create_directory(dir.Path("out"));
        run::Options o = run::WithFaults("SKORVANE_FAULT_STOP=0");
        o.dir = dir.Path();
        pid_t pid = run::Start({"render", "--out-dir", "out", "--jobs", "1", "x\n\x1cvictim.txt\ny.fits"}, o,
                               dir.Path("err"));
        pid_t worker = run::StoppedWorker(pid);
        ASSERT_GT(worker, 0);
        kill(pid, SIGTERM);
        run::WaitForPending(worker, SIGTERM);
        kill(worker, SIGCONT);
        EXPECT_EQ(run::Wait(pid), 128 + SIGTERM);
        EXPECT_EQ(fixture::ReadAll(victim), "keep me");
        EXPECT_EQ(run::Temporaries(dir.Path("out")), std::vector<std::string>{});
    }
    {
        SCOPED_TRACE("a name that reports its file done, the worker killed");
        fixture::TempDir dir;
        std::string name = "y\n\x1e" "0 0\nz.fits";
        std::string in = Truncated(dir, name, 300);
        std::filesystem::create_directory(dir.Path("out"));
        run::Options o;
        o.fileSize = 2000;  // the picture's write ends the worker (SIGXFSZ)
        run::Result r = run::Tool(dir, {"render", "--out-dir", dir.Path("out"), "--jobs", "1", in}, o);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find(dir.Path("y\\n\\0360 0\\nz.fits") + ": the rendering stopped (File size limit exceeded)"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(run::Temporaries(dir.Path("out")), std::vector<std::string>{});
    }
    {
        SCOPED_TRACE("a name with a newline in a refusal: one line");
        fixture::TempDir dir;
        std::string bad = dir.Write("a\nb.fits", "SIMPLE  =                    F");
        std::filesystem::create_directory(dir.Path("out"));
        run::Result r = run::Tool(dir, {"render", "--out-dir", dir.Path("out"), bad});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(Lines(r.err), 1u) << r.err;
        EXPECT_EQ(r.err.rfind(dir.Path("a\\nb.fits") + ": Cannot open file " + dir.Path("a\\nb.fits") + ": ", 0), 0u)
            << r.err;
    }
}

TEST(ToolBatchNames, NamesWithAnyBytesRender)
{
    fixture::TempDir dir;
    std::filesystem::create_directory(dir.Path("out"));
    const std::string names[] = {"-dash", "\xff\xfe invalid", "tab\there", "new\nline", "\x1b[31mred", " space "};
    std::vector<std::string> args = {"render", "--out-dir", dir.Path("out"), "--jobs", "2", "--"};
    for (const std::string &n : names)
        args.push_back(Ramp(dir, n + ".fits"));
    run::Result r = run::Tool(dir, args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    for (const std::string &n : names) {
        unsigned w = 0, h = 0;
        EXPECT_EQ(fixture::ReadPng(dir.Path("out/" + n + ".png"), &w, &h).size(), 65u) << n;
    }
}

TEST(ToolBatchLists, AFaultyListIsRefusedWithItsReason)
{
    fixture::TempDir dir;
    std::string a = Ramp(dir, "a.fits"), b = Ramp(dir, "b.fits");
    std::filesystem::create_directory(dir.Path("out"));
    dir.Write("blank", a + "\n\n" + b + "\n");
    dir.Write("long", std::string(5000, 'x') + "\n" + a + "\n");
    dir.Write("blank0", a + std::string(1, '\0') + std::string(1, '\0') + b);
    struct {
        const char *name;
        std::vector<std::string> list; /* the --files-from part */
        std::string in;                /* standard input, "" for closed */
        int status;
        std::string err;
    } rows[] = {
        {"a directory", {"--files-from", dir.Path()}, "/dev/null", 1, ": cannot read the list of files: Is a directory"},
        {"a closed standard input", {"--files-from", "-"}, "", 1, "-: cannot read the list of files: Bad file descriptor"},
        {"an empty line", {"--files-from", dir.Path("blank")}, "/dev/null", 1, dir.Path("blank") + ":2: an empty name"},
        {"an empty name", {"--files-from", dir.Path("blank0"), "-0"}, "/dev/null", 1,
         dir.Path("blank0") + ":2: an empty name"},
        {"a name of 5000 bytes", {"--files-from", dir.Path("long")}, "/dev/null", 1,
         dir.Path("long") + ":1: a name of PATH_MAX bytes or more"},
        {"an endless line", {"--files-from", "/dev/zero"}, "/dev/null", 1,
         "/dev/zero:1: a name of PATH_MAX bytes or more"},
        {"endless NULs", {"--files-from", "/dev/zero", "--null"}, "/dev/null", 1, "/dev/zero:1: an empty name"},
    };
    for (auto &row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> args = {"render", "--out-dir", dir.Path("out")};
        args.insert(args.end(), row.list.begin(), row.list.end());
        run::Options o;
        o.in = row.in;
        o.watchdog = 30;
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
        o.memory = (rlim_t)1 << 30;  // an endless list must not need more
#endif
        run::Result r = run::Tool(dir, args, o);
        EXPECT_EQ(r.status, row.status) << r.err;
        EXPECT_NE(r.err.find(row.err), std::string::npos) << r.err;
        EXPECT_TRUE(std::filesystem::is_empty(dir.Path("out")));
    }
}
