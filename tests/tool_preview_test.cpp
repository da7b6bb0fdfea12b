/*
 * The preview's rows from the file's map: the greys added straight from
 * the stored bytes against the levels' rule worked by hand, and a file cut
 * short under the map (SIGBUS) read again and told lost, where a SIGBUS
 * outside the guard still ends the process.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "fits/fits.h"
#include "tests/fixture.h"
#include "tools/tool_levels_add.h"
#include "tools/tool_preview.h"

using fixture::ImageHeader;

namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();
const double INF = std::numeric_limits<double>::infinity();

/* The levels' rule: (v - black) * 256 / (white - black), below 0 (or not
   a number) grey 0, above 255 grey 255, truncated. */
unsigned ModelGrey(double v, const ToolLevels &lv)
{
    if (lv.flat)
        return 128;
    double p = (v - lv.black) * (256.0 / (lv.white - lv.black));
    if (!(p > 0.0))
        return 0;
    return p >= 255.0 ? 255 : (unsigned)p;
}

/* The value a stored sample reads as: the bytes big-endian, in bitpix. */
double ModelValue(int bitpix, const unsigned char *b)
{
    uint64_t u = 0;
    for (int i = 0; i < FitsSampleBytes((int16_t)bitpix); i++)
        u = u << 8 | b[i];
    switch (bitpix) {
    case 8: return (double)u;
    case 16: return (double)(int16_t)u;
    case 32: return (double)(int32_t)u;
    default: {
        uint32_t w = (uint32_t)u;
        float f;
        memcpy(&f, &w, 4);
        return f;
    }
    }
}

} // namespace

TEST(ToolPreview, GreysAddedFromStoredBytesFollowTheLevelsRule)
{
    const double tiny = std::numeric_limits<float>::denorm_min();
    const std::vector<double> values = {-32768, -1, 0,    1,    2,    99,   100,  100.5, 101,  1000, 1500,
                                        2000,   2047, 2048, 3000, 9999, 32767, -0.0, tiny,  -tiny, 1e30, -1e30,
                                        NaN,    INF,  -INF, 0.25, 7,    13,   1024, 1025,  1200, 1300};
    struct Levels {
        const char *what;
        ToolLevels lv;
    } levels[] = {
        {"sky", {1000.0, 2000.0, false}},
        {"fine", {100.25, 101.0, false}},       // several greys a unit
        {"wide", {-32768.0, 32767.0, false}},
        {"flat", {0.0, 1.0, true}},
    };
    for (int bitpix : {8, 16, 32, -32})
        for (const Levels &l : levels)
            for (size_t n : {0, 1, 7, 8, 9, 17, 32}) {
                SCOPED_TRACE(std::to_string(bitpix) + " " + l.what + " n=" + std::to_string(n));
                std::vector<double> v(n);
                for (size_t i = 0; i < n; i++)
                    v[i] = values[i % values.size()];
                std::string raw = fixture::Samples(bitpix, v);
                std::vector<uint32_t> column(n + 1, 5);
                ToolLevelsAddDown(&l.lv, (int16_t)bitpix, (const unsigned char *)raw.data(), (uint32_t)n,
                                  column.data());
                const int bytes = FitsSampleBytes((int16_t)bitpix);
                for (size_t i = 0; i < n; i++)
                    EXPECT_EQ(column[i], 5 + ModelGrey(ModelValue(bitpix, (const unsigned char *)raw.data() + i * bytes),
                                                       l.lv))
                        << "sample " << i;
                EXPECT_EQ(column[n], 5u) << "past the row";
            }
}

TEST(ToolPreview, EveryWholeNumberAndEveryGreysEdgeTakesItsExactGrey)
{
    // Where the greys are first worked out in single precision: every
    // 16-bit value, and floats on both sides of each grey's edge, against
    // the rule in double, under levels whose edges fall on whole numbers
    // (a slope of 0.256, 1, 256), a fraction past them, far from zero, and
    // levels drawn at random as the sample's rule makes them.
    std::vector<ToolLevels> table = {{1000.3, 2000.7, false},   {1000.0, 2000.0, false}, {-32768.0, 32767.0, false},
                                     {0.5, 3.5, false},         {100.0, 101.0, false},   {29999.1, 30000.1, false},
                                     {-20000.25, -19000.75, false}, {-3.0, 253.0, false}, {1e6, 1e6 + 7.0, false}};
    std::mt19937_64 rng(7);
    for (int k = 0; k < 150; k++) {
        double median = std::uniform_real_distribution<double>(-30000, 30000)(rng);
        double sigma = 1.4826 * 0.5 * (double)(1 + rng() % 400);
        table.push_back({median - 2 * sigma, median + 10 * sigma, false});
    }
    std::string every;
    for (int u = 0; u < 65536; u++)
        fixture::Put(every, (uint64_t)u, 2);
    for (const ToolLevels &lv : table) {
        SCOPED_TRACE("black " + std::to_string(lv.black) + ", white " + std::to_string(lv.white));
        std::vector<uint32_t> column(65536, 0);
        ToolLevelsAddDown(&lv, 16, (const unsigned char *)every.data(), 65536, column.data());
        int wrong = 0;
        for (int u = 0; u < 65536; u++)
            wrong += column[u] != ModelGrey((double)(int16_t)u, lv);
        EXPECT_EQ(wrong, 0);

        std::vector<double> edges = {NaN, INF, -INF};
        const double scale = 256.0 / (lv.white - lv.black);
        for (int g = -1; g <= 257; g++) {
            float f = (float)(lv.black + g / scale);
            for (int step = 0; step < 3; step++) {
                edges.push_back(f);
                edges.push_back(std::nextafter(f, -INFINITY));
                f = std::nextafter(f, INFINITY);
            }
        }
        std::string raw = fixture::Samples(-32, edges);
        std::vector<uint32_t> sums(edges.size(), 0);
        ToolLevelsAddDown(&lv, -32, (const unsigned char *)raw.data(), (uint32_t)edges.size(), sums.data());
        wrong = 0;
        for (size_t i = 0; i < edges.size(); i++)
            wrong += sums[i] != ModelGrey((double)(float)edges[i], lv);
        EXPECT_EQ(wrong, 0);
    }
}

TEST(ToolPreview, AFileCutShortUnderTheMapIsReadAgainAndToldLost)
{
    // A 64 x 64 16-bit image (2,880 + 8,192 bytes), previewed 16 x 16
    // under fixed levels, cut short after it was opened and mapped.
    fixture::TempDir dir;
    const int W = 64, H = 64;
    std::vector<double> v(W * H);
    for (int i = 0; i < W * H; i++)
        v[i] = (i * 37) % 1000;
    std::string header = ImageHeader(16, {W, H});
    std::string path = dir.Write("cut.fits", fixture::Padded(header + fixture::Samples(16, v)));
    FITSHEADER hdr{};
    ASSERT_EQ(FitsReadHeader(path.c_str(), &hdr), 1);
    FITSFILE *in = FitsOpenSamples(&hdr);
    ASSERT_NE(in, nullptr);
    const unsigned char *all = FitsMappedSamples(in, &hdr, 0, (uint64_t)W * H);
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "under ThreadSanitizer no file is mapped (a handler cannot leave by siglongjmp)";
#endif
    ASSERT_NE(all, nullptr) << "a plain file is mapped";
    EXPECT_EQ(FitsMappedSamples(in, &hdr, 1, (uint64_t)W * H), nullptr) << "past what the file holds";

    ToolLevels lv{0.0, 1000.0, false};
    ToolPalette pal;
    ToolPreviewJob job{in, &hdr, (uint64_t)W * H, (uint64_t)W * H, &pal, &lv, 16, 16, {}, {}, {}, {}};
    job.xs = ToolCovers(W, 16);
    job.ys = ToolCovers(H, 16);
    job.batch = 4;
    ToolScratch s;
    s.row.resize(W);
    s.index.resize(W);
    s.grey.resize(W);
    s.raw.resize((size_t)job.batch * W * 2);
    s.column.resize(W);
    s.sum.resize(16);
    std::vector<unsigned char> before(16 * 16), after(16 * 16);
    char lost = 0;
    for (uint32_t r = 0; r < 16; r++)
        EXPECT_TRUE(ToolPreviewRow(job, r, &s, before.data(), &lost));
    EXPECT_EQ(lost, 0);
    // The model: each preview pixel the mean of the greys of its 4 x 4
    // samples, rounded (row 0 of the preview is the top, the file's last).
    for (int r = 0; r < 16; r++)
        for (int c = 0; c < 16; c++) {
            double sum = 0;
            for (int y = 0; y < 4; y++)
                for (int x = 0; x < 4; x++)
                    sum += ModelGrey(v[(size_t)(H - 1 - (r * 4 + y)) * W + c * 4 + x], lv);
            EXPECT_EQ(before[r * 16 + c], (unsigned)std::floor(sum / 16 + 0.5)) << r << "," << c;
        }

    // First cut to 56 rows: the rows lost all lie in the last page, read as
    // zeros with no signal; then to 32 rows: past that page as well.
    volatile unsigned total = 0;
    for (int kept : {56, 32}) {
        SCOPED_TRACE("cut to " + std::to_string(kept) + " rows");
        ASSERT_EQ(truncate(path.c_str(), (off_t)(header.size() + kept * W * 2)), 0);
        EXPECT_EQ(FitsGuarded([&] {
                      for (size_t i = 0; i < (size_t)W * H * 2; i += 64)
                          total = total + all[i];
                  }),
                  kept == 56)
            << "a page past the new end";
        EXPECT_TRUE(FitsGuarded([&] { total = total + all[0] + all[kept * W * 2 - 1]; })) << "the rows still held";
        EXPECT_TRUE(FitsMappedHeld(in, &hdr, 0, kept * W));
        EXPECT_FALSE(FitsMappedHeld(in, &hdr, kept * W, 4 * W)) << "zeros of the last page";
        for (uint32_t r = 0; r < 16; r++) {
            lost = 0;
            // Preview row r takes file rows 63 - 4 r down to 60 - 4 r.
            bool held = 60 - 4 * (int)r < kept;
            EXPECT_EQ(ToolPreviewRow(job, r, &s, after.data(), &lost), held) << r;
            EXPECT_EQ(lost, held ? 0 : 1) << r;
            if (held) {
                EXPECT_TRUE(std::equal(after.begin() + r * 16, after.begin() + r * 16 + 16, before.begin() + r * 16))
                    << r;
            }
        }
        // The levels' sample too: every row is sampled here, and those the
        // file lost read as missing.
        ToolLevels cut;
        EXPECT_FALSE(ToolLevelsOfFile(in, &hdr, &cut));
    }
    // A SIGBUS outside any guard is not swallowed: it ends the process, by
    // the signal or by the handler that was there before (a sanitizer's
    // report and a failing status).
    auto ended = [](int status) {
        return (WIFSIGNALED(status) && WTERMSIG(status) == SIGBUS) || (WIFEXITED(status) && WEXITSTATUS(status) != 0);
    };
    EXPECT_EXIT(
        {
            for (size_t i = 0; i < (size_t)W * H * 2; i += 64)
                total = total + all[i];
            _exit(0);
        },
        ended, "");
    // A fault in a guard leaves it though the process began with SIGBUS
    // blocked (a mask a parent left it), which would end it otherwise; the
    // mask is as it was after.
    EXPECT_EXIT(
        {
            sigset_t bus;
            sigset_t now;
            sigemptyset(&bus);
            sigaddset(&bus, SIGBUS);
            sigprocmask(SIG_BLOCK, &bus, nullptr);
            const bool ran = FitsGuarded([&] {
                for (size_t i = 0; i < (size_t)W * H * 2; i += 64)
                    total = total + all[i];
            });
            sigprocmask(SIG_BLOCK, nullptr, &now);
            _exit(!ran && sigismember(&now, SIGBUS) == 1 ? 0 : 2);
        },
        testing::ExitedWithCode(0), "");
    // Nor is one sent by a process while a guard is up: only a fault on
    // the map leaves the guard.
    EXPECT_EXIT(
        {
            FitsGuarded([&] {
                kill(getpid(), SIGBUS);
                total = total + all[0];
            });
            _exit(0);
        },
        ended, "");
    FitsCloseSamples(in);
}

TEST(ToolPreview, ASigbusIgnoredAtStartIsIgnoredWhenSentAndTheMapStillGuarded)
{
    // A process that began with SIGBUS ignored (a parent's choice) and is
    // sent one goes on, as it did before it mapped files; a file cut short
    // under the map afterwards still leaves the guard rather than ending
    // the process. The guard's handler is installed once for a process, so
    // the case runs in a process of its own from its start.
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "under ThreadSanitizer no file is mapped (a handler cannot leave by siglongjmp)";
#endif
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    fixture::TempDir dir;
    const int W = 64, H = 64;
    std::string header = ImageHeader(16, {W, H});
    std::string path = dir.Write("ignored.fits", fixture::Padded(header + std::string((size_t)W * H * 2, '\x11')));
    EXPECT_EXIT(
        {
            signal(SIGBUS, SIG_IGN);
            FITSHEADER hdr{};
            FITSFILE *in = FitsReadHeader(path.c_str(), &hdr) == 1 ? FitsOpenSamples(&hdr) : nullptr;
            const unsigned char *all = in != nullptr ? FitsMappedSamples(in, &hdr, 0, (uint64_t)W * H) : nullptr;
            kill(getpid(), SIGBUS);
            volatile unsigned total = 0;
            const bool cut = truncate(path.c_str(), (off_t)(header.size() + 32 * W * 2)) == 0;
            const bool ran = all == nullptr || FitsGuarded([&] {
                                 for (size_t i = 0; i < (size_t)W * H * 2; i += 64)
                                     total = total + all[i];
                             });
            _exit(cut && !ran ? 0 : 2);
        },
        testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}
