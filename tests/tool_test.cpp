/*
 * skorvane-tool as a user runs it: its output lines and its exit codes for
 * good, truncated, header-only, random and huge-axes files.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>

#include "tests/fixture.h"

using fixture::Card;
using fixture::ImageHeader;

namespace {

struct ToolRun {
    int status;
    std::string out, err;
};

ToolRun Tool(const fixture::TempDir &dir, const std::string &args)
{
    std::string out = dir.Path("stdout"), err = dir.Path("stderr");
    std::string cmd = "cd " + dir.Path() + " && " + std::string(SKORVANE_TOOL) + " " + args + " >" + out + " 2>" + err;
    int s = std::system(cmd.c_str());
    return {WIFEXITED(s) ? WEXITSTATUS(s) : -1, fixture::ReadAll(out), fixture::ReadAll(err)};
}

} // namespace

TEST(ToolInfo, PrintsTheHeaderFactsAndTheRange)
{
    fixture::TempDir dir;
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

TEST(ToolInfo, ReportsEachFailureWithItsCode)
{
    fixture::TempDir dir;
    std::mt19937 rng(7);
    std::string noise(6000, '\0');
    for (char &c : noise)
        c = (char)rng();
    struct {
        const char *name;
        std::string bytes;
        int status;
        std::string err;  // start of stderr
    } rows[] = {
        {"random bytes", noise, 1, "Cannot open file "},
        {"huge axes", ImageHeader(8, {65535, 65535, 3}), 1, " Not enough memory to open image\n"},
        {"header only", ImageHeader(16, {10, 10}), 3, ""},
        {"truncated", ImageHeader(16, {10, 10}) + std::string(150, '\1'), 3, ""},
    };
    for (auto &row : rows) {
        SCOPED_TRACE(row.name);
        std::string path = dir.Write("bad.fits", row.bytes);
        ToolRun r = Tool(dir, "info " + path);
        EXPECT_EQ(r.status, row.status);
        if (row.status == 3) {
            EXPECT_NE(r.out.find("NAXIS1=10\n"), std::string::npos);
            EXPECT_NE(r.err.find(path), std::string::npos);
        } else {
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err.rfind(row.err, 0), 0u) << r.err;
        }
    }
    // A named pipe nobody writes to is refused at once.
    ASSERT_EQ(mkfifo(dir.Path("pipe.fits").c_str(), 0600), 0);
    ToolRun pipe = Tool(dir, "info " + dir.Path("pipe.fits"));
    EXPECT_EQ(pipe.status, 1);
    EXPECT_EQ(pipe.err, "Cannot open file " + dir.Path("pipe.fits") + "\n");
    ToolRun missing = Tool(dir, "info " + dir.Path("none.fits"));
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "Cannot open file " + dir.Path("none.fits") + "\n");
}

TEST(ToolUsage, HelpAndBadUsage)
{
    fixture::TempDir dir;
    ToolRun help = Tool(dir, "--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("usage:"), std::string::npos);
    for (const char *args : {"", "info", "info a b", "mips a", "frobnicate x"}) {
        ToolRun r = Tool(dir, args);
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_NE(r.err.find("usage:"), std::string::npos) << args;
    }
}

TEST(ToolMips, ExportsAndReportsFailure)
{
    fixture::TempDir dir;
    std::string path = dir.Write("a.fits", ImageHeader(8, {2, 2}) + fixture::Padded("\1\2\3\4"));
    unsetenv("IMDIR");
    ToolRun unset = Tool(dir, "mips " + path + " B");
    EXPECT_EQ(unset.status, 1);
    EXPECT_NE(unset.err, "");
    setenv("IMDIR", dir.Path().c_str(), 1);
    ToolRun ok = Tool(dir, "mips " + path + " C");
    unsetenv("IMDIR");
    EXPECT_EQ(ok.status, 0);
    EXPECT_EQ(fixture::ReadAll(dir.Path("C.pix")).size(), 32u);
    EXPECT_EQ(fixture::ReadAll(dir.Path("C.mh")).size(), 2880u);
    ToolRun refused = Tool(dir, "mips " + dir.Path("none.fits") + " D");
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "Cannot open file " + dir.Path("none.fits") + "\n");
}
