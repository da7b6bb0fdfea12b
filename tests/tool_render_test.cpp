/*
 * skorvane-tool render: the grey of every pel against ramps worked out by
 * hand from the documented formulas, the palette options read as the
 * user's actions on the viewer's controller, many files at once, the same
 * bytes whatever the threads, and runs that are interrupted.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <cstdlib>
#include <map>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/parallel.h"
#include "resources/texts.h"
#include "tests/fixture.h"
#include "tests/png_reader.h"
#include "tests/run.h"
#include "tools/tool.h"
#include "tools/tool_render.h"

using fixture::ImageHeader;

namespace {

using fixture::ReadPng;

int Render(const std::string &args)
{
    int s = std::system((std::string(SKORVANE_TOOL) + " render " + args + " 2>/dev/null").c_str());
    return WIFEXITED(s) ? WEXITSTATUS(s) : -1;
}

/* A 65 x 2 image whose sample at column x is x: its range is 0 to 64, so
   the colour map's slope is exactly 1 and column x is drawn in palette
   index x (64, one past the palette, shows its last entry). */
std::string IndexRamp(const fixture::TempDir &dir)
{
    std::vector<double> v;
    for (int y = 0; y < 2; y++)
        for (int x = 0; x <= 64; x++)
            v.push_back(x);
    return dir.Write("ramp.fits", ImageHeader(16, {65, 2}) + fixture::Padded(fixture::Samples(16, v)));
}

/* The greys of the 64 entries worked out by hand from the ramp formula:
   g(i) = trunc((256 div n) x slope x i - intercept x (256 div n) x slope
   x n), clamped to 0..255, for the slope and intercept the sliders give:
   slope tan(p/L x 3.141592654 / 2), intercept p/L, both mirrored while
   inverted. */
const int SLOPE_90_OF_120[] = {0, 9, 19, 28, 38, 48, 57, 67, 77, 86, 96, 106, 115, 125, 135, 144, 154, 164, 173, 183, 193, 202,
                               212, 222, 231, 241, 251};  // then 255: slope tan(3/8 pi) = 2.4142
/* Intercept 30/120 = 0.25 with the slope the opened controller recorded:
   its arm at trunc(atan(1) / 1.570796327 x 120) = 59, tan(59/120 x pi/2)
   = 0.97416, so each entry from 16 on rises by 3.89663. */
const int INTERCEPT_30_OF_120[] = {0,  0,  0,  0,  0,  0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
                                   0,  3,  7,  11, 15, 19,  23,  27,  31,  35,  38,  42,  46,  50,  54,  58,
                                   62, 66, 70, 74, 77, 81,  85,  89,  93,  97,  101, 105, 109, 113, 116, 120,
                                   124, 128, 132, 136, 140, 144, 148, 151, 155, 159, 163, 167, 171, 175, 179, 183};

/* Expected grey by palette index for the picture of IndexRamp. */
using Greys = std::map<int, int>;

void ExpectIndexRamp(const std::string &png, const Greys &expected)
{
    unsigned w = 0, h = 0;
    std::vector<unsigned char> px = ReadPng(png, &w, &h);
    ASSERT_EQ(w, 65u);
    ASSERT_EQ(h, 2u);
    for (auto [index, grey] : expected) {
        EXPECT_EQ(px[(size_t)index], grey) << "index " << index;
        EXPECT_EQ(px[65 + (size_t)index], grey) << "index " << index << ", other row";
    }
}

Greys Table(const int *t, int n, int after)
{
    Greys g;
    for (int i = 0; i < 65; i++)
        g[i] = i < n ? t[i] : after;
    return g;
}

} // namespace

TEST(ToolRender, PaletteOptionsGiveTheRampsOfTheFormulas)
{
    fixture::TempDir dir;
    std::string file = IndexRamp(dir);
    Greys ramp4;  // the default ramp: 4 x i, and index 64 shows entry 63
    for (int i = 0; i <= 64; i++)
        ramp4[i] = 4 * std::min(i, 63);
    Greys reversed;
    for (int i = 0; i <= 64; i++)
        reversed[i] = 4 * (63 - std::min(i, 63));
    struct {
        const char *args;
        Greys greys;
    } rows[] = {
        {"", ramp4},
        {"--colors 16", {{0, 0}, {1, 16}, {15, 240}, {16, 240}, {64, 240}}},
        {"--invert", reversed},
        {"--invert --invert", ramp4},
        // One slider moved: the other keeps the state it recorded when the
        // controller opened, so the picture is never all black.
        {"--slope 90/120", Table(SLOPE_90_OF_120, 27, 255)},
        {"--intercept 30/120", Table(INTERCEPT_30_OF_120, 64, 183)},
        // Inverted before the move: slope -1, intercept 1 - 0 = 1.
        {"--invert --slope 60/120", {{0, 255}, {1, 252}, {32, 128}, {62, 8}, {63, 4}, {64, 4}}},
        // Moved, then inverted: the rising ramp reversed.
        {"--slope 60/120 --invert", reversed},
        {"--invert --slope 60/120 --intercept 30/120", {{0, 192}, {1, 188}, {47, 4}, {48, 0}, {63, 0}}},
        // Tracks of 100 pels; the arm at the end of its track gives
        // tan(120/121 x pi/2) = 77.03.
        {"--intercept 10/100 --slope 120/120", {{0, 0}, {6, 0}, {7, 184}, {8, 255}, {64, 255}}},
        {"--colors=16 --slope=90/120", {{0, 0}, {1, 38}, {6, 231}, {7, 255}, {15, 255}, {64, 255}}},
    };
    for (auto &r : rows) {
        SCOPED_TRACE(r.args);
        std::string out = dir.Path("out.png");
        ASSERT_EQ(Render(file + " " + out + " " + r.args), 0);
        ExpectIndexRamp(out, r.greys);
    }
}

TEST(ToolRender, OptionsAnywhereInEitherFormAndBadOnesRefused)
{
    fixture::TempDir dir;
    std::string file = IndexRamp(dir);
    std::string out = dir.Path("o.png");
    for (std::string args : {"--slope 90/120 " + file + " " + out, file + " --slope=90/120 " + out,
                             file + " " + out + " --jobs 2 --slope 90/120", "--jobs=1 --slope 90/120 -- " + file + " " + out}) {
        SCOPED_TRACE(args);
        std::filesystem::remove(out);
        ASSERT_EQ(Render(args), 0);
        ExpectIndexRamp(out, Table(SLOPE_90_OF_120, 27, 255));
    }
    for (const char *bad : {"--colors 0", "--colors 65", "--colors x", "--slope 5", "--slope 5/x", "--slope -1/5",
                            "--slope +1/5", "--intercept 70000/10", "--bogus", "--slope", "--jobs 0", "--jobs=",
                            "--null", "--files-from x", "extra"})
        EXPECT_EQ(Render(file + " " + out + " " + bad), 2) << bad;
    EXPECT_EQ(Render(file), 2);
    EXPECT_EQ(Render(dir.Path("none.fits") + " " + out), 1);
    EXPECT_EQ(Render(file + " " + dir.Path("no/such/dir.png")), 1);
    std::string shortFile = dir.Write("t.fits", ImageHeader(8, {4, 4}) + "\1\2");
    EXPECT_EQ(Render(shortFile + " " + out), 3);
}

TEST(ToolRender, ShapesAndFormatsAcrossBandsAndSlices)
{
    // Sizes that cut the picture into several bands of rows and deflate
    // slices, odd widths, a single row (one axis), every format, and a file
    // whose data ends early (the missing samples read as zeros). Every
    // sample is a whole number from 0 to 64 and both ends occur, so the
    // index of a sample is the sample itself.
    struct Shape {
        int bitpix;
        std::vector<int> axes;
        bool truncated;
    } shapes[] = {
        {16, {131, 301}, false}, {8, {1000}, false}, {32, {2, 257}, false},
        {-32, {77, 130, 2}, false}, {16, {64, 200}, true}, {8, {900, 700}, false},
    };
    fixture::TempDir dir;
    for (const Shape &s : shapes) {
        int w = s.axes[0], h = s.axes.size() > 1 ? s.axes[1] : 1, planes = s.axes.size() > 2 ? s.axes[2] : 1;
        SCOPED_TRACE(std::to_string(s.bitpix) + " " + std::to_string(w) + "x" + std::to_string(h));
        std::vector<double> v((size_t)w * h * planes);
        for (size_t i = 0; i < v.size(); i++)
            v[i] = (double)((i * 7919) % 65);
        v[0] = 0;
        v[1] = 64;
        std::string data = fixture::Samples(s.bitpix, v);
        size_t kept = s.truncated ? data.size() / 3 : data.size();
        std::string file = dir.Write("s.fits", ImageHeader(s.bitpix, s.axes) + data.substr(0, kept));
        for (size_t i = kept / (size_t)(std::abs(s.bitpix) / 8); i < v.size(); i++)
            v[i] = 0;
        for (std::string args : {"", " --invert --slope 60/120 --intercept 30/120"}) {
            std::string out = dir.Path("out.png");
            ASSERT_EQ(Render(file + " " + out + args), s.truncated ? 3 : 0);
            unsigned pw = 0, ph = 0;
            std::vector<unsigned char> px = ReadPng(out, &pw, &ph);
            ASSERT_EQ(pw, (unsigned)w);
            ASSERT_EQ(ph, (unsigned)h);
            for (int y = 0; y < h; y++)
                for (int x = 0; x < w; x++) {
                    int index = std::min(63, (int)v[(size_t)y * w + x]);
                    // 4 x index; inverted with slope -1 and intercept 0.75:
                    // 4 x (48 - index), clamped at 0.
                    int grey = args.empty() ? 4 * index : std::max(0, 4 * (48 - index));
                    ASSERT_EQ(px[(size_t)(h - 1 - y) * w + x], grey) << x << "," << y;
                }
        }
    }
}

namespace {

struct ManyRun {
    int status;
    std::string err;
};

ManyRun RenderMany(const fixture::TempDir &dir, const std::string &args)
{
    std::string cmd = std::string(SKORVANE_TOOL) + " render --out-dir " + args + " 2>" + dir.Path("err");
    int s = std::system(cmd.c_str());
    return {WIFEXITED(s) ? WEXITSTATUS(s) : WIFSIGNALED(s) ? 128 + WTERMSIG(s) : -1, fixture::ReadAll(dir.Path("err"))};
}

/* A picture large enough for several deflate slices and bands. */
std::string LargeFile(const fixture::TempDir &dir, const std::string &name, int w, int h, int seed)
{
    std::vector<double> v((size_t)w * h);
    for (size_t i = 0; i < v.size(); i++)
        v[i] = (double)(((i + (size_t)seed) * 7919) % 3001);
    return dir.Write(name, ImageHeader(16, {w, h}) + fixture::Padded(fixture::Samples(16, v)));
}

void ClearDirs(const fixture::TempDir &dir)
{
    for (const char *d : {"one", "many"})
        for (auto &e : std::filesystem::directory_iterator(dir.Path(d)))
            std::filesystem::remove(e.path());
}

} // namespace

TEST(ToolRenderMany, RendersEachFileAndReportsEachFailure)
{
    fixture::TempDir dir;
    std::string a = IndexRamp(dir);
    std::string b = dir.Write("b.fit", fixture::ReadAll(a));
    std::string bad = dir.Write("bad.fits", "SIMPLE  =                    F");
    std::string cut = dir.Write("cut.fits", ImageHeader(16, {65, 2}) + std::string(20, '\0'));
    std::filesystem::create_directory(dir.Path("one"));
    std::filesystem::create_directory(dir.Path("many"));
    std::string out1 = dir.Path("one"), outN = dir.Path("many");
    dir.Write("list", a + "\n" + b + "\n");
    dir.Write("list0", a + std::string(1, '\0') + b + std::string(1, '\0'));

    struct Row {
        const char *name;
        std::string args;
        int status;
        std::vector<std::string> written, errors;
    } rows[] = {
        {"all good", out1 + " --jobs 1 " + a + " " + b, 0, {"ramp.png", "b.png"}, {}},
        {"all good, two jobs", outN + " --jobs 2 " + a + " " + b, 0, {"ramp.png", "b.png"}, {}},
        {"options after the files", out1 + " " + a + " " + b + " --jobs=2 --invert", 0, {"ramp.png", "b.png"}, {}},
        {"a list", out1 + " --files-from " + dir.Path("list"), 0, {"ramp.png", "b.png"}, {}},
        {"a NUL list", out1 + " --files-from " + dir.Path("list0") + " -0", 0, {"ramp.png", "b.png"}, {}},
        {"a list from standard input", out1 + " --null --files-from - <" + dir.Path("list0"), 0,
         {"ramp.png", "b.png"}, {}},
        {"one refused", out1 + " " + a + " " + bad, 1, {"ramp.png"},
         {bad + ": Cannot open file " + bad + ": not a FITS file (SIMPLE is not T)"}},
        {"one truncated", out1 + " " + a + " " + cut, 3, {"ramp.png", "cut.png"}, {cut + ": " + cut + ": the data ends"}},
        {"a name clash", out1 + " " + a + " " + dir.Path("one/../ramp.fits"), 2, {}, {"would both be rendered to ramp.png"}},
        {"no such directory", dir.Path("none") + " " + a, 1, {}, {"not a directory"}},
        {"no such list", out1 + " --files-from " + dir.Path("nolist"), 1, {}, {"cannot read the list of files"}},
        {"no file", out1 + " --invert", 2, {}, {"usage"}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        ClearDirs(dir);
        ManyRun run = RenderMany(dir, r.args);
        EXPECT_EQ(run.status, r.status);
        for (const std::string &e : r.errors)
            EXPECT_NE(run.err.find(e), std::string::npos) << run.err;
        std::string where = r.args.substr(0, r.args.find(' '));
        for (const std::string &name : r.written) {
            unsigned w = 0, h = 0;
            EXPECT_EQ(ReadPng(where + "/" + name, &w, &h).size(), 65u * 2) << name;
        }
        if (r.written.empty() && std::filesystem::is_directory(where)) {
            EXPECT_TRUE(std::filesystem::is_empty(where));
        }
        // Not a terminal: no progress bar.
        EXPECT_EQ(run.err.find('\r'), std::string::npos);
    }
}

TEST(ToolRenderMany, EveryFileIsReadIntoARecordOfItsOwn)
{
    // The second file has SIMPLE and END and nothing else: read after the
    // first by the same worker, it must not take the first one's size.
    fixture::TempDir dir;
    std::string a = IndexRamp(dir);
    std::string bare = dir.Write("bare.fits", fixture::Header({fixture::Card("SIMPLE", "T")}) + std::string(2880, '\0'));
    std::filesystem::create_directory(dir.Path("out"));
    ManyRun run = RenderMany(dir, dir.Path("out") + " --jobs 1 " + a + " " + bare);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(bare + ": Cannot open file " + bare + ": the header has no NAXIS card"), std::string::npos)
        << run.err;
    EXPECT_FALSE(std::filesystem::exists(dir.Path("out/bare.png")));
    EXPECT_TRUE(std::filesystem::exists(dir.Path("out/ramp.png")));
}

TEST(ToolRenderMany, TheSameBytesWhateverTheJobs)
{
    fixture::TempDir dir;
    // 700 rows of 900 pels: several deflate slices and bands each.
    std::string a = LargeFile(dir, "a.fits", 900, 700, 0), b = LargeFile(dir, "b.fits", 900, 700, 5);
    std::filesystem::create_directory(dir.Path("one"));
    std::filesystem::create_directory(dir.Path("many"));
    ASSERT_EQ(RenderMany(dir, dir.Path("one") + " --jobs 1 " + a + " " + b).status, 0);
    ASSERT_EQ(RenderMany(dir, dir.Path("many") + " --jobs 2 " + a + " " + b).status, 0);
    for (const char *name : {"a.png", "b.png"}) {
        std::string one = fixture::ReadAll(dir.Path("one/") + name);
        EXPECT_GT(one.size(), 1000u);
        EXPECT_EQ(one, fixture::ReadAll(dir.Path("many/") + name)) << name;
    }
    // A single file with one thread or all of them.
    ASSERT_EQ(Render(a + " " + dir.Path("single1.png") + " --jobs 1"), 0);
    ASSERT_EQ(Render(a + " " + dir.Path("single7.png") + " --jobs 7"), 0);
    EXPECT_EQ(fixture::ReadAll(dir.Path("single1.png")), fixture::ReadAll(dir.Path("one/a.png")));
    EXPECT_EQ(fixture::ReadAll(dir.Path("single7.png")), fixture::ReadAll(dir.Path("one/a.png")));
}

TEST(ToolWritePng, TheSameBytesForAnyNumberOfThreadsOrFailedThreads)
{
    PlatformSetResources(&TextResources);
    fixture::TempDir dir;
    std::string file = LargeFile(dir, "a.fits", 1500, 900, 3);
    ToolPalette pal;
    ToolMakePalette({}, 64, &pal);
    unsigned cores = PlatformThreadBudget();
    std::string first;
    for (unsigned threads = 1; threads <= 7; threads++)
        for (int failAfter : {-1, 0, 1}) {
            SCOPED_TRACE(std::to_string(threads) + " threads, failing after " + std::to_string(failAfter));
            PlatformSetThreadBudget(threads);
            PlatformFailThreadsAfter(failAfter);
            std::string out = dir.Path("out.png");
            EXPECT_EQ(ToolRenderFile(file.c_str(), out.c_str(), &pal), 0);
            PlatformFailThreadsAfter(-1);
            std::string bytes = fixture::ReadAll(out);
            if (first.empty())
                first = bytes;
            EXPECT_EQ(bytes, first);
        }
    PlatformSetThreadBudget(cores);
    unsigned w = 0, h = 0;
    EXPECT_EQ(ReadPng(dir.Path("out.png"), &w, &h).size(), 1500u * 900u);
}

namespace {

/* Runs a command in a process group of its own and returns its pid. */
pid_t Start(const std::string &cmd)
{
    pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        execl("/bin/sh", "sh", "-c", ("exec " + cmd).c_str(), (char *)nullptr);
        _exit(127);
    }
    setpgid(pid, pid);
    return pid;
}

/* The status a shell would report: the exit code, or 128 + the signal. */
int Wait(pid_t pid)
{
    int s = 0;
    waitpid(pid, &s, 0);
    return WIFEXITED(s) ? WEXITSTATUS(s) : WIFSIGNALED(s) ? 128 + WTERMSIG(s) : -1;
}

/* The pids of the children of pid. */
std::vector<pid_t> Children(pid_t pid)
{
    std::vector<pid_t> kids;
    std::string list = fixture::ReadAll("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    for (size_t at = 0; at < list.size();) {
        size_t end = list.find(' ', at);
        kids.push_back((pid_t)std::stol(list.substr(at, end - at)));
        at = end == std::string::npos ? list.size() : end + 1;
    }
    return kids;
}

} // namespace

TEST(ToolRender, AWriteCutShortLeavesTheOldPictureAndNoTemporary)
{
    // The file size limit ends the process in the middle of its write
    // (SIGXFSZ): the picture already there stays as it was.
    fixture::TempDir dir;
    std::string file = LargeFile(dir, "a.fits", 900, 700, 1);
    std::string out = dir.Path("out.png");
    std::string old(5000, 'x');
    dir.Write("out.png", old);
    ASSERT_EQ(Render(file + " " + dir.Path("whole.png")), 0);
    ASSERT_GT(fixture::ReadAll(dir.Path("whole.png")).size(), 4096u);  // beyond the limit below
    int status = std::system(("ulimit -f 2; " + std::string(SKORVANE_TOOL) + " render " + file + " " + out +
                              " 2>/dev/null").c_str());
    EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(fixture::ReadAll(out), old);
    EXPECT_EQ(run::Temporaries(dir.Path()), std::vector<std::string>{});

    // The same in a batch: the worker dies, the parent reports the file and
    // removes what the worker left; the other file is rendered whole.
    std::string small = IndexRamp(dir);
    std::filesystem::create_directory(dir.Path("out"));
    dir.Write("out/a.png", old);
    status = std::system(("ulimit -f 2; " + std::string(SKORVANE_TOOL) + " render --out-dir " + dir.Path("out") +
                          " --jobs 1 " + small + " " + file + " 2>" + dir.Path("err"))
                             .c_str());
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(fixture::ReadAll(dir.Path("err")).find(file + ": the rendering stopped (File size limit exceeded)"),
              std::string::npos)
        << fixture::ReadAll(dir.Path("err"));
    EXPECT_EQ(fixture::ReadAll(dir.Path("out/a.png")), old);
    unsigned w = 0, h = 0;
    EXPECT_EQ(ReadPng(dir.Path("out/ramp.png"), &w, &h).size(), 65u * 2);
    EXPECT_EQ(run::Temporaries(dir.Path("out")), std::vector<std::string>{});
}

TEST(ToolRenderMany, AnInterruptedRunLeavesNoTemporaryAndEndsByItsSignal)
{
    fixture::TempDir dir;
    std::vector<std::string> files;
    for (int i = 0; i < 6; i++)
        files.push_back(LargeFile(dir, "f" + std::to_string(i) + ".fits", 2000, 2000, i));
    std::string cmd = std::string(SKORVANE_TOOL) + " render --out-dir " + dir.Path("out") + " --jobs 2";
    for (auto &f : files)
        cmd += " " + f;
    cmd += " 2>/dev/null";
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        // Catch the workers with a temporary file on disk: stop them as soon
        // as one shows, and go on if it was renamed meanwhile. A run that
        // ends before one was caught (a loaded machine looks less often) is
        // started again.
        pid_t pid = -1;
        bool caught = false;
        for (int run = 0; run < 20 && !caught; run++) {
            std::filesystem::remove_all(dir.Path("out"));
            std::filesystem::create_directory(dir.Path("out"));
            pid = Start(cmd);
            while (!caught) {
                if (waitpid(pid, nullptr, WNOHANG) == pid)
                    break;  // the whole run went by: again
                if (run::Temporaries(dir.Path("out")).empty())
                    continue;
                for (pid_t k : Children(pid))
                    kill(k, SIGSTOP);
                caught = !run::Temporaries(dir.Path("out")).empty();
                if (!caught)
                    for (pid_t k : Children(pid))
                        kill(k, SIGCONT);
            }
        }
        ASSERT_TRUE(caught) << "no temporary file was seen in 20 runs";
        std::vector<pid_t> workers = Children(pid);
        // SIGINT as the terminal sends it, to the whole group; SIGTERM and
        // SIGHUP to the parent alone.
        kill(sig == SIGINT ? -pid : pid, sig);
        for (pid_t k : workers)
            kill(k, SIGCONT);
        EXPECT_EQ(Wait(pid), 128 + sig);
        EXPECT_EQ(run::Temporaries(dir.Path("out")), std::vector<std::string>{});
        for (auto &e : std::filesystem::directory_iterator(dir.Path("out"))) {
            unsigned w = 0, h = 0;
            EXPECT_EQ(ReadPng(e.path().string(), &w, &h).size(), (size_t)2000 * 2000) << e.path();
        }
    }
}

TEST(ToolRenderMany, AProgressBarOnATerminalOnly)
{
    // On a terminal (a pseudo-terminal made by script(1)) the bar is drawn
    // over itself and ends with a newline; through a pipe there is none
    // (checked with every run above).
    fixture::TempDir dir;
    std::string a = IndexRamp(dir);
    std::string b = dir.Write("b.fits", fixture::ReadAll(a));
    std::string bad = dir.Write("bad.fits", "SIMPLE  =                    F");
    std::filesystem::create_directory(dir.Path("out"));
    std::string cmd = "script -qec '" + std::string(SKORVANE_TOOL) + " render --out-dir " + dir.Path("out") +
                      " --jobs 1 " + a + " " + bad + " " + b + "' /dev/null > " + dir.Path("tty") + " 2>&1";
    std::system(cmd.c_str());
    std::string tty = fixture::ReadAll(dir.Path("tty"));
    EXPECT_NE(tty.find("\r\033[K["), std::string::npos) << tty;
    EXPECT_NE(tty.find("] 3/3 files"), std::string::npos) << tty;
    // The refusal on a line of its own, the bar cleared before it.
    EXPECT_NE(tty.find("\r\033[K" + bad + ": Cannot open file " + bad), std::string::npos) << tty;
    size_t last = tty.rfind("] 3/3 files");
    ASSERT_NE(last, std::string::npos);
    std::string tail = tty.substr(last);
    // (The terminal itself turns the newline into CR LF.)
    EXPECT_EQ(tail.find("\033[K"), std::string::npos) << "the bar goes on after the last file";
    ASSERT_FALSE(tail.empty());
    EXPECT_TRUE(tail.back() == '\n') << tail;
}

TEST(ToolWritePng, NoiseAndRunsComeBackAsTheyWent)
{
    // A picture whose slices are noise (coded with Huffman codes alone),
    // runs (zlib's matching), and both in turn, written and read back by
    // libpng: every grey as it was, whatever the threads.
    const uint32_t w = 1000, h = 1200;
    std::vector<unsigned char> grey((size_t)w * h);
    uint32_t x = 12345;
    for (uint32_t y = 0; y < h; y++)
        for (uint32_t c = 0; c < w; c++) {
            x = x * 1664525u + 1013904223u;
            bool noise = (y / 200) % 2 == 0;
            grey[(size_t)y * w + c] = noise ? (unsigned char)(4 * (x >> 26)) : (unsigned char)(c / 100 * 20);
        }
    fixture::TempDir dir;
    unsigned cores = PlatformThreadBudget();
    std::string first;
    for (unsigned threads : {1u, 3u}) {
        PlatformSetThreadBudget(threads);
        std::string out = dir.Path("n" + std::to_string(threads) + ".png");
        ASSERT_EQ(ToolWritePng(out.c_str(), w, h, grey.data()), 0);
        unsigned pw = 0, ph = 0;
        std::vector<unsigned char> back = ReadPng(out, &pw, &ph);
        ASSERT_EQ(pw, w);
        ASSERT_EQ(ph, h);
        EXPECT_TRUE(back == grey);
        std::string bytes = fixture::ReadAll(out);
        if (first.empty())
            first = bytes;
        EXPECT_EQ(bytes, first);
        // The noise (6 bits a pel) is coded in about 6 bits a pel.
        EXPECT_LT(bytes.size(), (size_t)w * h * 6 / 8 / 2 + w * h / 100);
    }
    PlatformSetThreadBudget(cores);
}
