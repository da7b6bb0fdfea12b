/*
 * skorvane-tool as a user runs it: its output lines and its exit codes for
 * good, truncated, header-only, random and huge-axes files.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/fixture.h"
#include "tools/tool.h"

using fixture::Card;
using fixture::ImageHeader;

namespace {

struct ToolRun {
    int status;
    std::string out, err;
};

/* Runs a verb inside this process, in dir, its standard output caught;
   the verb's status and what it printed. */
ToolRun InProcess(const fixture::TempDir &dir, int (*verb)(int, char **), std::vector<std::string> args)
{
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // The working directory is saved so it can be restored after the verb, and the verb's standard
    // output goes to a file named "stdout" inside dir.
    std::string here = std::filesystem::current_path().string(), out = dir.Path("stdout");
    // Flushing first keeps anything the test has already buffered out of the capture file.
    fflush(stdout);
    // The original descriptor 1 is kept so standard output can be put back once the verb returns.
    int saved = dup(1);
    FILE *f = fopen(out.c_str(), "w");
    // Descriptor 1 now points at the capture file; the fclose below closes only the FILE's own
    // descriptor, so descriptor 1 stays open.
    dup2(fileno(f), 1);
    fclose(f);
    // The verb runs with dir as its working directory, so any relative path it writes lands inside
    // dir.
    std::filesystem::current_path(dir.Path());
    int status = verb((int)args.size(), argv.data());
    std::filesystem::current_path(here);
    // The verb's buffered output must reach the file before descriptor 1 is restored; without this
    // flush it would go to the real standard output later.
    fflush(stdout);
    dup2(saved, 1);
    close(saved);
    // Standard error is not captured here, so err is always empty for runs made in this process.
    return {status, fixture::ReadAll(out), ""};
}

ToolRun Tool(const fixture::TempDir &dir, const std::string &args)
{
    std::string out = dir.Path("stdout"), err = dir.Path("stderr");
    // The shell changes into dir and then runs the built tool, with both streams redirected into
    // files inside dir.
    std::string cmd = "cd " + dir.Path() + " && " + std::string(SKORVANE_TOOL) + " " + args + " >" + out + " 2>" + err;
    int s = std::system(cmd.c_str());
    // A tool ended by a signal gives status -1, so it cannot pass as any exit code.
    return {WIFEXITED(s) ? WEXITSTATUS(s) : -1, fixture::ReadAll(out), fixture::ReadAll(err)};
}

} // namespace

TEST(ToolInfo, PrintsTheHeaderFactsAndTheRange)
{
    fixture::TempDir dir;
    // The samples run from -2 to 6.25 and BZERO is 1.5; the expected Min and Max are the unscaled
    // -2 and 6.25, not 0.5 and 7.75.
    std::string path = dir.Write(
        "ok.fits", ImageHeader(-32, {3, 2}, {Card("BZERO", "1.5")}) +
                       fixture::Padded(fixture::Samples(-32, {0.1, -2, 3, 4, 5, 6.25})));
    ToolRun r = Tool(dir, "info " + path);
    EXPECT_EQ(r.status, 0);
    char expected[512];
    snprintf(expected, sizeof expected,
             "NAXIS=2\nNAXIS1=3\nNAXIS2=2\nNAXIS3=1\nBITPIX=-32\nBZERO=1.5\nBSCALE=1\n"
             "HeaderSize=2880\nMin=-2\nMax=6.25\n");
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.err, "");
}

TEST(ToolInfo, ReportsEachFailureWithItsCodeAndWhy)
{
    fixture::TempDir dir;
    // A fixed seed makes the same random bytes on every run, so a failure can be reproduced.
    std::mt19937 rng(7);
    std::string noise(6000, '\0');
    for (char &c : noise)
        c = (char)rng();
    noise[0] = 'X';  // not a SIMPLE card by chance
    // A named pipe at pipe.fits is expected to be refused as "not a regular file" and reported
    // with status 1.
    ASSERT_EQ(mkfifo(dir.Path("pipe.fits").c_str(), 0600), 0);
    std::filesystem::create_directory(dir.Path("dir.fits"));
    // Each header is followed by a full 2880-byte block of zeros, so these rows fail on the
    // header's content rather than on short data.
    auto img = [](std::vector<std::string> cards) { return fixture::Header(cards) + std::string(2880, '\0'); };
    struct {
        const char *name;
        std::string bytes;  // empty: the file is made otherwise
        int status;
        std::string reason;  // after "Cannot open file PATH: "; empty for other texts
        std::string err;     // the whole of stderr when reason is empty
    } rows[] = {
        {"random bytes", noise, 1, "not a FITS file (no SIMPLE = T)", ""},
        {"SIMPLE = F", img({Card("SIMPLE", "F")}), 1, "not a FITS file (SIMPLE is not T)", ""},
        {"image in an extension", img({Card("SIMPLE", "T"), Card("BITPIX", "8"), Card("NAXIS", "0")}), 1,
         "the primary header has no image (NAXIS = 0); the image may be in an extension", ""},
        {"four axes", ImageHeader(16, {2, 2, 2, 2}), 1, "NAXIS = 4: images of more than three axes are not read", ""},
        {"64-bit floats", ImageHeader(-64, {2, 2}), 1, "BITPIX -64 is not read (only 8, 16, 32 and -32)", ""},
        {"BITPIX 12", ImageHeader(12, {2, 2}), 1, "BITPIX 12 is not a FITS sample format", ""},
        {"an axis of 1", ImageHeader(16, {5, 1}), 1, "NAXIS2 = 1: an axis must be 2 or more long", ""},
        {"an axis of 70000", ImageHeader(16, {70000, 2}), 1, "NAXIS1 = 70000: an axis longer than 65535 is not read", ""},
        {"a length that is no number", img({Card("SIMPLE", "T"), Card("NAXIS", "2"), Card("NAXIS1", "'wide'")}), 1,
         "the value of NAXIS1 is not a whole number", ""},
        {"BSCALE no number", img({Card("SIMPLE", "T"), Card("BSCALE", "'x'")}), 1, "the value of BSCALE is not a number", ""},
        {"no END", Card("SIMPLE", "T") + Card("NAXIS", "1"), 1, "the file ends before the header's END card", ""},
        {"no size cards", img({Card("SIMPLE", "T")}), 1, "the header has no NAXIS card, so no image to read", ""},
        {"no BITPIX card", img({Card("SIMPLE", "T"), Card("NAXIS", "1"), Card("NAXIS1", "4")}), 1,
         "the header has no BITPIX card, so no image to read", ""},
        {"a named pipe", "", 1, "not a regular file", ""},
        {"a directory", "", 1, "Is a directory", ""},
        {"missing", "", 1, "No such file or directory", ""},
        {"huge axes", ImageHeader(8, {65535, 65535, 3}), 1, "", " Not enough memory to open image\n"},
        {"header only", ImageHeader(16, {10, 10}), 3, "", ""},
        {"truncated", ImageHeader(16, {10, 10}) + std::string(150, '\1'), 3, "", ""},
    };
    for (auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Three rows use paths made beforehand or never made (none.fits); every other row rewrites
        // bad.fits.
        std::string name = std::string(row.name) == "a named pipe" ? "pipe.fits"
                           : std::string(row.name) == "a directory" ? "dir.fits"
                           : std::string(row.name) == "missing"     ? "none.fits"
                                                                    : "bad.fits";
        // An empty bytes field leaves the path as it is, so the pipe, the directory and the
        // missing file are passed unchanged.
        std::string path = row.bytes.empty() ? dir.Path(name) : dir.Write(name, row.bytes);
        ToolRun r = Tool(dir, "info " + path);
        EXPECT_EQ(r.status, row.status);
        // Status 3 means the header was read but the data is short: the header facts are still
        // printed and stderr holds a single line.
        if (row.status == 3) {
            EXPECT_NE(r.out.find("NAXIS1=10\n"), std::string::npos);
            EXPECT_EQ(r.err, path + ": the data ends before all samples were read\n");
        } else {
            EXPECT_EQ(r.out, "");
            // Most rows expect "Cannot open file PATH: reason"; the huge-axes row expects its own
            // whole stderr text instead.
            EXPECT_EQ(r.err, row.reason.empty() ? row.err : "Cannot open file " + path + ": " + row.reason + "\n");
        }
    }
}

TEST(ToolInfo, EveryRefusedFileOfAnotherFitsWriterGetsAReason)
{
    // The test files astropy ships (when it is installed): most keep their
    // image in an extension or their data in tables. Every refusal names
    // its reason after the viewer's text.
    const std::string where = "/usr/lib/python3/dist-packages/astropy/io/fits/tests/data";
    if (!std::filesystem::is_directory(where))
        GTEST_SKIP() << "astropy's test data is not installed";
    fixture::TempDir dir;
    int refused = 0;
    for (auto &e : std::filesystem::directory_iterator(where)) {
        std::string path = e.path().string();
        if (e.path().extension() != ".fits")
            continue;
        SCOPED_TRACE(path);
        ToolRun r = Tool(dir, "info " + path);
        // Only refusals (status 1) are checked; accepted files and files with short data are
        // skipped.
        if (r.status != 1)
            continue;
        refused++;
        std::string prefix = "Cannot open file " + path + ": ";
        // Comparing rfind with position 0 against 0 checks that stderr starts with the prefix.
        ASSERT_EQ(r.err.rfind(prefix, 0), 0u) << r.err;
        EXPECT_GT(r.err.size(), prefix.size() + 5) << r.err;
        // The first newline must be the last character, so the message is exactly one line.
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
    }
    EXPECT_GT(refused, 10);
}

// info and mips called twice in one process: the second file, which has
// no BITPIX card, gets nothing of the first (16 bits a sample), so info
// refuses it and mips skips its samples, which read as zeros.
TEST(ToolInfo, ASecondFileInOneProcessGetsNothingOfTheFirst)
{
    fixture::TempDir dir;
    std::string first = dir.Write("first.fits", ImageHeader(16, {2, 2}) + fixture::Padded(fixture::Samples(16, {1, 2, 3, 4})));
    std::string second = dir.Write(
        "second.fits", fixture::Header({Card("SIMPLE", "T"), Card("NAXIS", "2"), Card("NAXIS1", "2"), Card("NAXIS2", "2")}) +
                           fixture::Padded(fixture::Samples(16, {5, 6, 7, 8})));
    // Both verbs run in this test's process, so state left by one call could reach the next;
    // running in process is what lets this test see such leaks.
    ToolRun a = InProcess(dir, ToolInfo, {"info", first});
    EXPECT_EQ(a.status, 0);
    EXPECT_EQ(a.out, "NAXIS=2\nNAXIS1=2\nNAXIS2=2\nNAXIS3=1\nBITPIX=16\nBZERO=0\nBSCALE=1\n"
                     "HeaderSize=2880\nMin=1\nMax=4\n");
    ToolRun b = InProcess(dir, ToolInfo, {"info", second});
    EXPECT_EQ(b.status, 1);
    EXPECT_EQ(b.out, "");

    // mips writes into the directory named by IMDIR, so the variable is set here in this process
    // for the in-process calls.
    setenv("IMDIR", dir.Path().c_str(), 1);
    EXPECT_EQ(InProcess(dir, ToolMips, {"mips", first, "A"}).status, 0);
    EXPECT_EQ(InProcess(dir, ToolMips, {"mips", second, "B"}).status, 0);
    unsetenv("IMDIR");
    // A 2 x 2 image exported as doubles is 4 x 8 = 32 bytes; for B every one of them is expected
    // to be zero.
    std::string zeros(4 * sizeof(double), '\0');
    EXPECT_EQ(fixture::ReadAll(dir.Path("B.pix")), zeros);
    EXPECT_NE(fixture::ReadAll(dir.Path("A.pix")), zeros);
}

TEST(ToolRenderMany, EachPictureIsNamedByItsFileWithoutItsLastExtension)
{
    fixture::TempDir dir;
    std::string fits = ImageHeader(16, {2, 2}) + fixture::Padded(fixture::Samples(16, {0, 1, 2, 3}));
    std::filesystem::create_directory(dir.Path("in.d"));
    std::filesystem::create_directory(dir.Path("out"));
    struct {
        const char *file, *picture;
    } rows[] = {
        {"m31.v2.fits", "m31.v2.png"},
        {"plain", "plain.png"},
        {"in.d/noext", "noext.png"},
        {".fits", ".fits.png"},
    };
    // Each input is written through dir, so the file list holds full paths; "in.d/noext" checks
    // that the directory part is dropped from the picture's name.
    std::string files;
    for (auto &r : rows)
        files += " " + dir.Write(r.file, fits);
    ToolRun run = Tool(dir, "render --out-dir " + dir.Path("out") + files);
    EXPECT_EQ(run.status, 0) << run.err;
    for (auto &r : rows)
        EXPECT_TRUE(std::filesystem::exists(dir.Path("out/") + r.picture)) << r.file;
    // Exactly four entries in the output directory: one picture per input and no temporary file
    // left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path("out")), {}), 4);
}

TEST(ToolParseArgs, AnEmptyValueIsRefusedAndNothingWritten)
{
    fixture::TempDir dir;
    std::string in = dir.Write("in.fits", ImageHeader(16, {2, 2}) + fixture::Padded(fixture::Samples(16, {0, 1, 2, 3})));
    // Each option is given with "=" and an empty value, followed by the input and an output name;
    // every such run must end with status 2.
    for (const char *option : {"--colors=", "--slope=", "--intercept=", "--jobs=", "--out-dir=", "--files-from="}) {
        SCOPED_TRACE(option);
        ToolRun r = Tool(dir, std::string("render ") + option + " " + in + " out.png");
        EXPECT_EQ(r.status, 2);
    }
    for (const char *option : {"--size=", "--levels=", "--jobs="}) {
        SCOPED_TRACE(option);
        ToolRun r = Tool(dir, std::string("thumbnail ") + option + " " + in + " out.png");
        EXPECT_EQ(r.status, 2);
    }
    // Nothing but the input and the captured streams: no picture in the
    // working directory nor at its root.
    std::set<std::string> names;
    for (auto &e : std::filesystem::directory_iterator(dir.Path()))
        names.insert(e.path().filename().string());
    // A run refused over its arguments must write nothing, whether under the name given or under a
    // name derived from the input.
    EXPECT_EQ(names, (std::set<std::string>{"in.fits", "stdout", "stderr"}));
    // A name derived from in.fits with an empty output directory could become /in.png, so the
    // filesystem root is checked too.
    EXPECT_FALSE(std::filesystem::exists("/in.png"));
}

TEST(ToolUsage, HelpAndBadUsage)
{
    fixture::TempDir dir;
    ToolRun help = Tool(dir, "--help");
    // Help goes to standard output with status 0, while each bad usage below prints usage to
    // standard error with status 2.
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("usage:"), std::string::npos);
    // The cases are no verb at all, info without a file, info with one argument too many, mips
    // without its second argument, and an unknown verb.
    for (const char *args : {"", "info", "info a b", "mips a", "frobnicate x"}) {
        ToolRun r = Tool(dir, args);
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_NE(r.err.find("usage:"), std::string::npos) << args;
    }
}

TEST(ToolMips, ExportsAndReportsFailure)
{
    fixture::TempDir dir;
    // An 8-bit 2 x 2 image holds four one-byte samples, padded to a full data block.
    std::string path = dir.Write("a.fits", ImageHeader(8, {2, 2}) + fixture::Padded("\1\2\3\4"));
    unsetenv("IMDIR");
    // With IMDIR unset, mips has nowhere to write and must fail with status 1 and a message.
    ToolRun unset = Tool(dir, "mips " + path + " B");
    EXPECT_EQ(unset.status, 1);
    EXPECT_NE(unset.err, "");
    setenv("IMDIR", dir.Path().c_str(), 1);
    ToolRun ok = Tool(dir, "mips " + path + " C");
    unsetenv("IMDIR");
    EXPECT_EQ(ok.status, 0);
    // Four samples as doubles make 32 bytes, and the header file is a single 2880-byte block.
    EXPECT_EQ(fixture::ReadAll(dir.Path("C.pix")).size(), 32u);
    EXPECT_EQ(fixture::ReadAll(dir.Path("C.mh")).size(), 2880u);
    ToolRun refused = Tool(dir, "mips " + dir.Path("none.fits") + " D");
    EXPECT_EQ(refused.status, 1);
    // A missing input gets the same "Cannot open file" line that info prints.
    EXPECT_EQ(refused.err, "Cannot open file " + dir.Path("none.fits") + ": No such file or directory\n");
}
