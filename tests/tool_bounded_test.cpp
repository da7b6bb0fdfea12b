/*
 * skorvane-tool's work follows the bytes a file holds, never what its
 * header claims: a 2,880-byte header claiming up to 65535 x 65535 x 65535
 * samples is answered at once with a picture or a refusal, in little
 * memory, by every verb; the FITS module says how many samples a file
 * holds.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fits/fits.h"
#include "tests/fixture.h"
#include "tests/png_reader.h"
#include "tests/run.h"

using fixture::ImageHeader;

TEST(ToolBounded, AHeaderThatClaimsMuchIsAnsweredInLittleMemory)
{
    struct {
        const char *name;
        std::vector<int> axes;
    } claims[] = {
        {"65535 cubed", {65535, 65535, 65535}},
        {"65535 squared", {65535, 65535}},
        {"65535 squared, 8-bit", {65535, 65535}},
        {"4096 squared", {4096, 4096}},
        {"a row of 65535 by 2000 planes", {65535, 2, 2000}},
    };
    const std::vector<std::vector<std::string>> verbs = {
        {"thumbnail"}, {"thumbnail", "--levels", "minmax"}, {"render"}, {"info"}};
    for (auto &c : claims)
        for (auto &verb : verbs) {
            SCOPED_TRACE(std::string(c.name) + ", " + verb[0] + (verb.size() > 1 ? " minmax" : ""));
            fixture::TempDir dir;
            int bitpix = std::string(c.name).find("8-bit") != std::string::npos ? 8 : 16;
            std::string in = dir.Write("claim.fits", ImageHeader(bitpix, c.axes));
            ASSERT_EQ(fixture::ReadAll(in).size(), 2880u);
            std::vector<std::string> args = verb;
            args.push_back(in);
            if (verb[0] != "info")
                args.push_back(dir.Path("out.png"));
            // The work of a few blocks: ten seconds of processor time (the
            // kernel's SIGXCPU past them) is a hundred times what it takes.
            run::Options o;
            o.watchdog = 60;
            o.cpuSeconds = 10;
            run::Result r = run::Tool(dir, args, o);
            // A picture of what the file holds (status 3, the data ends),
            // or a refusal (status 1) with its reason.
            EXPECT_TRUE(r.status == 3 || r.status == 1) << r.status << " " << r.err;
            EXPECT_NE(r.err, "");
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
            EXPECT_LT(r.maxRssKb, 64 * 1024) << r.err;
#endif
            if (r.status == 3 && verb[0] == "thumbnail") {
                unsigned w = 0, h = 0;
                EXPECT_FALSE(fixture::ReadPng(dir.Path("out.png"), &w, &h).empty());
                EXPECT_LE(std::max(w, h), 256u);
            }
        }
}

TEST(FitsSamplesHeld, TheSamplesAPlainFileHolds)
{
    struct {
        const char *name;
        int bitpix;
        size_t dataBytes;
        uint64_t held;
    } rows[] = {
        {"no data", 16, 0, 0},
        {"half a sample", 16, 1, 0},
        {"three samples", 16, 6, 3},
        {"more than the header claims", 8, 5000, 100},
        {"floats, one and a half", -32, 6, 1},
    };
    for (auto &r : rows) {
        SCOPED_TRACE(r.name);
        fixture::TempDir dir;
        std::string in = dir.Write("f.fits", ImageHeader(r.bitpix, {10, 10}) + std::string(r.dataBytes, '\1'));
        FITSHEADER hdr{};
        ASSERT_EQ(FitsReadHeader(in.c_str(), &hdr), 1);
        FITSFILE *f = FitsOpenSamples(&hdr);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(FitsSamplesHeld(f, &hdr), r.held);
        FitsCloseSamples(f);
    }
}
