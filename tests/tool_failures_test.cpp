/*
 * Every failure of skorvane-tool reported, with its reason and status 1:
 * standard output that cannot be written (a full device, a closed
 * descriptor), a read that fails in any pass (an I/O error from the disk),
 * and too little memory (a limit on the address space), which ends with
 * the tool's message, never an abort.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/fixture.h"
#include "tests/png_reader.h"
#include "tests/run.h"

using fixture::ImageHeader;

namespace {

std::string Noise(const fixture::TempDir &dir, const std::string &name, int bitpix, int side)
{
    std::vector<double> v;
    uint32_t x = 11;
    for (int i = 0; i < side * side; i++) {
        x = x * 1664525u + 1013904223u;
        v.push_back((double)(x >> 20));
    }
    return dir.Write(name, ImageHeader(bitpix, {side, side}) + fixture::Padded(fixture::Samples(bitpix, v)));
}

} // namespace

TEST(ToolFailures, StandardOutputThatCannotBeWritten)
{
    fixture::TempDir dir;
    std::string in = Noise(dir, "in.fits", 16, 64);
    struct {
        const char *name;
        std::vector<std::string> args;
        std::string out;  /* "" for closed */
        std::string err;
    } rows[] = {
        {"info to a full device", {"info", in}, "/dev/full", "write error: No space left on device"},
        {"info to a closed descriptor", {"info", in}, "", "write error: Bad file descriptor"},
        {"help to a full device", {"--help"}, "/dev/full", "write error: No space left on device"},
        {"help to a closed descriptor", {"--help"}, "", "write error: Bad file descriptor"},
        {"version to a full device", {"--version"}, "/dev/full", "write error: No space left on device"},
        {"render - to a full device", {"render", in, "-"}, "/dev/full", "-: cannot write the picture: No space left on device"},
        {"thumbnail - to a closed descriptor", {"thumbnail", in, "-"}, "", "-: cannot write the picture: Bad file descriptor"},
    };
    for (auto &row : rows) {
        SCOPED_TRACE(row.name);
        run::Options o;
        o.out = row.out;
        o.dir = dir.Path();
        run::Result r = run::Tool(dir, row.args, o);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find(row.err), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(dir.Path("-")));
    }
}

TEST(ToolFailures, AReadThatFailsInAnyPassGivesNoPicture)
{
    // The disk fails after n reads: in the header, the first pass or the
    // second. The picture already there stays.
    fixture::TempDir dir;
    std::string in = Noise(dir, "in.fits", 16, 1000);
    const std::vector<std::vector<std::string>> verbs = {
        {"render"}, {"thumbnail"}, {"thumbnail", "--levels", "minmax"}};
    for (auto &verb : verbs)
        for (int n : {0, 2, 12, 30}) {
            SCOPED_TRACE(verb.back() + ", reads failing after " + std::to_string(n));
            std::string out = dir.Write("out.png", "the old picture");
            run::Options o;
            o = run::WithFaults("SKORVANE_FAULT_PREAD=" + std::to_string(n));
            std::vector<std::string> args = verb;
            args.push_back(in);
            args.push_back(out);
            run::Result r = run::Tool(dir, args, o);
            EXPECT_EQ(r.status, 1) << r.err;
            EXPECT_NE(r.err.find("Input/output error"), std::string::npos) << r.err;
            EXPECT_EQ(fixture::ReadAll(out), "the old picture");
        }
}

TEST(ToolFailures, TooLittleMemoryEndsWithTheToolsMessage)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve more address space than any limit tried";
#endif
    // A 2048 x 2048 float file under address-space limits from 16 MiB up:
    // a picture, or the "not enough memory" line and status 1; never an
    // abort, a core or another signal.
    fixture::TempDir dir;
    std::string in = Noise(dir, "in.fits", -32, 2048);
    const std::vector<std::vector<std::string>> verbs = {{"render"}, {"thumbnail"}, {"info"}};
    for (auto &verb : verbs)
        for (int mib = 16; mib <= 160; mib += 8) {
            SCOPED_TRACE(verb[0] + " under " + std::to_string(mib) + " MiB");
            std::vector<std::string> args = verb;
            args.push_back(in);
            if (verb[0] != "info")
                args.push_back(dir.Path("out.png"));
            run::Options o;
            o.memory = (rlim_t)mib << 20;
            run::Result r = run::Tool(dir, args, o);
            EXPECT_TRUE(r.status == 0 || r.status == 1) << r.status << ": " << r.err;
            if (r.status == 1) {
                EXPECT_NE(r.err.find("Not enough memory"), std::string::npos) << r.err;
            }
        }
}
