/*
 * gzip-compressed FITS files, written here with zlib: the same facts and
 * samples as the file they hold, read by the header reader, the image
 * reader, the stretch reader, the MIPS export and skorvane-tool; a stream
 * that ends early is a short file; a damaged one is refused with why; a
 * stream that goes on past the image is not inflated to its end.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "fits/fits.h"
#include "tests/fixture.h"
#include "tests/gzip.h"

using fixture::Gzip;
using fixture::ImageHeader;

namespace {

/* The image every case holds: 16-bit, 7 x 5 x 2, samples i * 37 - 500. */
std::vector<double> Values()
{
    std::vector<double> v;
    for (int i = 0; i < 70; i++)
        v.push_back(i * 37 - 500);
    return v;
}
std::string Plain()
{
    return ImageHeader(16, {7, 5, 2}, {fixture::Card("BZERO", "32768")}) + fixture::Padded(fixture::Samples(16, Values()));
}

int Tool(const std::string &args)
{
    int s = std::system((std::string(SKORVANE_TOOL) + " " + args + " 2>/dev/null").c_str());
    return WIFEXITED(s) ? WEXITSTATUS(s) : -1;
}

} // namespace

TEST(FitsGzip, EachStreamReadsAsItsFileOrIsRefusedWithWhy)
{
    fixture::TempDir dir;
    const std::string plain = Plain();
    const size_t header = 2880;  // the 140 bytes of samples end at 3020
    const std::string gz = Gzip(plain);
    size_t inData = 0, inHeader = 0;
    // Flushed after 2880 + 60 bytes: 30 samples, then nothing.
    const std::string cutData = Gzip(plain, header + 60, &inData).substr(0, inData);
    const std::string cutHeader = Gzip(plain, 300, &inHeader).substr(0, inHeader);
    std::string badCrc = gz, badLength = gz;
    badCrc[gz.size() - 8] ^= 0x01;
    badLength[gz.size() - 4] ^= 0x01;
    // A gzip header, then a final block of the reserved type 3.
    const std::string badBlock = std::string("\x1f\x8b\x08\0\0\0\0\0\0\x03", 10) + "\x07" + std::string(20, '\0');
    // An image followed by 64 MiB of zeros, its CRC spoiled: the reader
    // stops where the image ends, so the spoiled CRC is never reached.
    std::string bomb = Gzip(plain + std::string(64u << 20, '\0'));
    bomb[bomb.size() - 8] ^= 0x01;
    // The image alone, with its CRC spoiled: reached, and refused.
    struct {
        const char *name;
        std::string bytes;
        const char *refused;   // the header's refusal, or null
        int16_t read;          // FitsReadImage's result
        const char *failure;   // FitsReadFailure's text
        size_t samples;        // samples read as the plain file has them
    } rows[] = {
        {"one member", gz, nullptr, 1, "", 70},
        {"one member, the data's last block unpadded", Gzip(plain.substr(0, header + 140)), nullptr, 1, "", 70},
        {"two members, split inside a sample", Gzip(plain.substr(0, header + 51)) + Gzip(plain.substr(header + 51)),
         nullptr, 1, "", 70},
        {"bytes after the member that start none", gz + std::string(100, '\0'), nullptr, 1, "", 70},
        {"ends early in the data: a short file", cutData, nullptr, 0, "", 30},
        {"ends early in the header", cutHeader, "the file ends before the header's END card", 0, "", 0},
        {"CRC that does not match", badCrc, nullptr, 0, "the gzip stream is damaged (incorrect data check)", 70},
        {"length that does not match", badLength, nullptr, 0, "the gzip stream is damaged (incorrect length check)",
         70},
        {"data that does not inflate", badBlock, "the gzip stream is damaged (invalid block type)", 0, "", 0},
        {"64 MiB past the image, CRC spoiled", bomb, nullptr, 1, "", 70},
        {"gzip's magic with another method: not FITS", std::string("\x1f\x8b\x07", 3) + gz.substr(3),
         "not a FITS file (no SIMPLE = T)", 0, "", 0},
    };
    const std::vector<double> values = Values();
    for (auto &r : rows) {
        SCOPED_TRACE(r.name);
        std::string path = dir.Write("f.fits.gz", r.bytes);
        FITSHEADER hdr{};
        int16_t accepted = FitsReadHeader(path.c_str(), &hdr);
        if (r.refused) {
            EXPECT_EQ(accepted, 0);
            EXPECT_STREQ(FitsRefusal(), r.refused);
            continue;
        }
        ASSERT_EQ(accepted, 1) << FitsRefusal();
        EXPECT_EQ(hdr.NAXIS, 3);
        EXPECT_EQ(hdr.NAXIS1, 7);
        EXPECT_EQ(hdr.NAXIS2, 5);
        EXPECT_EQ(hdr.NAXIS3, 2);
        EXPECT_EQ(hdr.BITPIX, 16);
        EXPECT_EQ(hdr.BZERO, 32768.0);
        EXPECT_EQ(hdr.HeaderSize, header);
        double *buf = nullptr;
        ASSERT_EQ(FitsAllocImage(&hdr, &buf), 1);
        EXPECT_EQ(FitsReadImage(&hdr, buf), r.read);
        EXPECT_STREQ(FitsReadFailure(), r.failure);
        // What was read is the file's; the rest is the new buffer's zeros.
        for (size_t i = 0; i < 70 && r.failure[0] == '\0'; i++)
            EXPECT_EQ(buf[i], i < r.samples ? values[i] : 0.0) << "sample " << i;
        FitsFreeImage(&hdr, buf);
    }
}

TEST(FitsGzip, StretchesInAnyOrderAndTheExportGiveThePlainFilesBytes)
{
    fixture::TempDir dir;
    const std::string plain = Plain();
    // A larger image, so that the stretch reader's window (8 MiB) is left
    // behind and a stretch further back starts the stream again.
    std::vector<double> big(2048 * 3000);
    for (size_t i = 0; i < big.size(); i++)
        big[i] = (double)((i * 2654435761u) % 60000) - 30000;
    const std::string bigPlain = ImageHeader(16, {2048, 3000}) + fixture::Padded(fixture::Samples(16, big));
    std::string gzPath = dir.Write("big.fits.gz", Gzip(bigPlain));
    FITSHEADER hdr{};
    ASSERT_EQ(FitsReadHeader(gzPath.c_str(), &hdr), 1);
    FITSFILE *in = FitsOpenSamples(&hdr);
    ASSERT_NE(in, nullptr);
    EXPECT_TRUE(FitsSamplesCompressed(in));
    struct {
        uint64_t first, count;
    } stretches[] = {{0, 10}, {5, 20}, {4000000, 2048}, {3999000, 3000}, {17, 3}, {6141440, 2048}, {6143000, 2000}};
    for (auto &s : stretches) {
        std::vector<double> got(s.count, -1.0);
        uint64_t have = std::min<uint64_t>(s.count, big.size() - std::min<uint64_t>(s.first, big.size()));
        EXPECT_EQ(FitsReadStretch(in, &hdr, s.first, s.count, got.data()), have == s.count ? 1 : 0) << s.first;
        for (uint64_t i = 0; i < s.count; i++)
            ASSERT_EQ(got[i], i < have ? big[s.first + i] : 0.0) << s.first << " + " << i;
    }
    EXPECT_STREQ(FitsSamplesDamage(in), "");
    FitsCloseSamples(in);

    // The export: the header blocks and the samples, as from the plain file.
    std::string pix = dir.Path("pix");
    std::filesystem::create_directory(pix);
    std::string small = dir.Write("s.fits.gz", Gzip(plain));
    FITSHEADER sh{};
    ASSERT_EQ(FitsReadHeader(small.c_str(), &sh), 1);
    std::string cwd = std::filesystem::current_path().string();
    std::filesystem::current_path(dir.Path());
    setenv("IMDIR", pix.c_str(), 1);
    EXPECT_EQ(FitsFits2Mips(&sh, "m"), 1);
    std::filesystem::current_path(cwd);
    EXPECT_EQ(fixture::ReadAll(dir.Path("m.mh")), plain.substr(0, 2880));
    std::string doubles = fixture::ReadAll(pix + "/m.pix");
    ASSERT_EQ(doubles.size(), 70 * sizeof(double));
    std::vector<double> values = Values();
    EXPECT_EQ(memcmp(doubles.data(), values.data(), doubles.size()), 0);
}

TEST(FitsGzip, TheToolGivesTheSameFactsAndPicturesAndRefusesDamage)
{
    fixture::TempDir dir;
    std::vector<double> v(300 * 200);
    for (size_t i = 0; i < v.size(); i++)
        v[i] = (double)((i * 7919) % 5000) + (i % 300 == 150 ? 20000 : 0);
    const std::string plain = ImageHeader(-32, {300, 200}) + fixture::Padded(fixture::Samples(-32, v));
    std::string a = dir.Write("a.fits", plain), b = dir.Write("b.fit.gz", Gzip(plain));
    // The same name for both outputs of info, so that its lines compare.
    std::string pa = dir.Path("a.png"), pb = dir.Path("b.png");
    for (const char *verb : {"render", "render --levels auto", "thumbnail", "thumbnail --levels minmax --size 50"}) {
        ASSERT_EQ(Tool(std::string(verb) + " " + a + " " + pa), 0) << verb;
        ASSERT_EQ(Tool(std::string(verb) + " " + b + " " + pb), 0) << verb;
        EXPECT_EQ(fixture::ReadAll(pa), fixture::ReadAll(pb)) << verb;
    }
    ASSERT_EQ(Tool("info " + a + " > " + dir.Path("a.txt")), 0);
    ASSERT_EQ(Tool("info " + b + " > " + dir.Path("b.txt")), 0);
    EXPECT_EQ(fixture::ReadAll(dir.Path("a.txt")), fixture::ReadAll(dir.Path("b.txt")));

    // Cut short: status 3 with the picture; a spoiled CRC: status 1, and
    // neither picture nor preview.
    size_t at = 0;
    std::string cut = dir.Write("cut.fits.gz", Gzip(plain, 2880 + 4 * 30000, &at).substr(0, at));
    std::string spoiled = Gzip(plain);
    spoiled[spoiled.size() - 8] ^= 0x01;
    std::string bad = dir.Write("bad.fits.gz", spoiled);
    for (const char *verb : {"render", "thumbnail", "thumbnail --levels minmax"}) {
        std::filesystem::remove(pa);
        EXPECT_EQ(Tool(std::string(verb) + " " + cut + " " + pa), 3) << verb;
        EXPECT_TRUE(std::filesystem::exists(pa)) << verb;
        std::filesystem::remove(pa);
        EXPECT_EQ(Tool(std::string(verb) + " " + bad + " " + pa), 1) << verb;
        EXPECT_FALSE(std::filesystem::exists(pa)) << verb;
    }
    EXPECT_EQ(Tool("info " + cut + " >/dev/null"), 3);
    EXPECT_EQ(Tool("info " + bad + " >/dev/null"), 1);
    int s = std::system((std::string(SKORVANE_TOOL) + " info " + bad + " 2>&1 >/dev/null | grep -q " +
                         "'Cannot open file .*bad.fits.gz: the gzip stream is damaged (incorrect data check)'")
                            .c_str());
    EXPECT_EQ(s, 0);
}
