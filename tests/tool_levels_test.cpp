/*
 * Automatic levels: the rule on samples worked out by hand, the greys it
 * gives, and render and thumbnail with --levels on a camera frame made
 * here (unsigned 16-bit through BZERO, a sky with read noise, stars, hot
 * pixels and cosmic rays at 65535).
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "tests/fixture.h"
#include "tests/png_reader.h"
#include "tools/tool_levels.h"
#include "tools/tool_select.h"

using fixture::ImageHeader;

namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();
const double INF = std::numeric_limits<double>::infinity();

int Tool(const std::string &args)
{
    int s = std::system((std::string(SKORVANE_TOOL) + " " + args + " 2>/dev/null").c_str());
    return WIFEXITED(s) ? WEXITSTATUS(s) : -1;
}

std::vector<int> Greys(const std::string &png, unsigned *w = nullptr, unsigned *h = nullptr)
{
    unsigned pw = 0, ph = 0;
    std::vector<unsigned char> px = fixture::ReadPng(png, &pw, &ph);
    if (w)
        *w = pw;
    if (h)
        *h = ph;
    return std::vector<int>(px.begin(), px.end());
}

int Median(std::vector<int> v)
{
    std::nth_element(v.begin(), v.begin() + (ptrdiff_t)(v.size() / 2), v.end());
    return v[v.size() / 2];
}

/* A camera frame of w x h: 16-bit samples holding counts - 32768 (BZERO
   32768, as cameras write unsigned counts), a sky of 2000 counts rising by
   300 from left to right, Gaussian read and shot noise of 45 counts, 300
   faint stars, the bright stars given (x, y, peak), 300 hot pixels and 40
   cosmic-ray tracks of 4 pixels at 65535. */
struct Star {
    int x, y;
    double peak;
};
std::string CameraFrame(int w, int h, const std::vector<Star> &bright)
{
    std::mt19937 rnd(23);
    auto uniform = [&]() { return (rnd() + 0.5) / 4294967296.0; };
    auto gauss = [&]() { return std::sqrt(-2.0 * std::log(uniform())) * std::cos(6.283185307179586 * uniform()); };
    std::vector<double> counts((size_t)w * h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            counts[(size_t)y * w + x] = 2000.0 + 300.0 * x / w + 45.0 * gauss();
    std::vector<Star> stars = bright;
    for (int i = 0; i < 300; i++)
        stars.push_back({(int)(uniform() * w), (int)(uniform() * h), 200.0 + 3000.0 * uniform()});
    for (const Star &s : stars)
        for (int y = std::max(0, s.y - 8); y < std::min(h, s.y + 9); y++)
            for (int x = std::max(0, s.x - 8); x < std::min(w, s.x + 9); x++)
                counts[(size_t)y * w + x] += s.peak * std::exp(-((x - s.x) * (x - s.x) + (y - s.y) * (y - s.y)) / 8.0);
    for (int i = 0; i < 300; i++)
        counts[(size_t)(uniform() * h) * w + (size_t)(uniform() * w)] = 65535.0;
    for (int i = 0; i < 40; i++) {
        int x = 4 + (int)(uniform() * (w - 8)), y = 4 + (int)(uniform() * (h - 8));
        for (int k = 0; k < 4; k++)
            counts[(size_t)(y + k) * w + x + k] = 65535.0;
    }
    std::vector<double> stored(counts.size());
    for (size_t i = 0; i < counts.size(); i++)
        stored[i] = std::min(65535.0, std::floor(counts[i])) - 32768.0;
    return ImageHeader(16, {w, h}, {fixture::Card("BZERO", "32768"), fixture::Card("BSCALE", "1")}) +
           fixture::Padded(fixture::Samples(16, stored));
}

/* The rule by its definition, sorting whole copies: the finite values
   sorted, their element n / 2, and element n / 2 of their distances from
   it sorted. */
ToolLevels Model(const std::vector<double> &sample)
{
    std::vector<double> v;
    for (double x : sample)
        if (std::isfinite(x))
            v.push_back(x);
    ToolLevels lv;
    if (v.empty()) {
        lv.flat = true;
        return lv;
    }
    std::sort(v.begin(), v.end());
    const size_t mid = v.size() / 2;
    const double median = v[mid];
    std::vector<double> d;
    for (double x : v)
        d.push_back(std::fabs(x - median));
    std::sort(d.begin(), d.end());
    double s = 1.4826 * d[mid];
    if (s == 0.0)
        s = (v.back() - v.front()) / 20.0;
    lv.black = std::max(v.front(), median - 2.0 * s);
    lv.white = std::min(v.back(), median + 10.0 * s);
    lv.flat = !(lv.white > lv.black);
    return lv;
}

void ExpectSame(const ToolLevels &got, const ToolLevels &want)
{
    EXPECT_EQ(got.flat, want.flat);
    EXPECT_EQ(got.black, want.black);
    EXPECT_EQ(got.white, want.white);
}

/* n whole numbers around centre, Gaussian with the spread given. */
std::vector<double> Noise(size_t n, double centre, double spread, unsigned seed)
{
    std::mt19937 rnd(seed);
    std::normal_distribution<double> g(centre, spread);
    std::vector<double> v(n);
    for (double &x : v)
        x = std::round(g(rnd));
    return v;
}

/* The values with a fraction added to each, as a float image has them. */
std::vector<double> Fractional(std::vector<double> v)
{
    for (size_t i = 0; i < v.size(); i++)
        v[i] += (double)(i % 97) / 97.0;
    return v;
}

/* n zeros, three in four of them -0.0. */
std::vector<double> Zeros(size_t n)
{
    std::vector<double> v(n, -0.0);
    for (size_t i = 0; i < n; i += 4)
        v[i] = 0.0;
    return v;
}

} // namespace

TEST(ToolLevels, SelectingByBitsGivesWhatSortingGives)
{
    // The value at place k of the sorted values, found by their bits, for
    // sets whose values share their first 16 and 32 bits or none, with
    // ties, both signs and zeros, subnormals and infinities, around the
    // size where the counting gives way to a partial sort.
    std::vector<double> tiny(5000), signs(3001), steps(70000, 1024.0);
    for (size_t i = 0; i < tiny.size(); i++)
        tiny[i] = 1.0 + (double)((i * 7919) % 5000) * 1e-15;
    for (size_t i = 0; i < signs.size(); i++)
        signs[i] = i % 5 == 0 ? (i % 2 ? -0.0 : 0.0) : ((double)(i % 41) - 20.0) * (i % 3 ? 1e-310 : 3.5);
    for (size_t i = 0; i < steps.size(); i += 3)
        steps[i] = 1024.0 + (double)(i % 11) * 0x1p-40;
    std::vector<double> extremes = Fractional(Noise(1000, 0, 1e6, 8));
    extremes[3] = INF;
    extremes[7] = -INF;
    extremes[9] = -1e308;
    extremes[11] = 4.9e-324;
    struct {
        const char *name;
        std::vector<double> values;
    } sets[] = {
        {"one value", {-2.5}},
        {"below the counting", Fractional(Noise(255, 10, 3, 1))},
        {"above it", Fractional(Noise(257, 10, 3, 2))},
        {"float noise", Fractional(Noise(65536, 850, 30, 3))},
        {"the first 32 bits alike", tiny},
        {"signs, zeros, subnormals", signs},
        {"mostly one value", steps},
        {"extremes", extremes},
        {"all equal", std::vector<double>(1000, -7.25)},
        {"zeros of both signs", Zeros(5)},
        {"many zeros of both signs", Zeros(400)},
    };
    for (auto &set : sets) {
        SCOPED_TRACE(set.name);
        std::vector<double> sorted = set.values;
        std::sort(sorted.begin(), sorted.end());
        const size_t n = sorted.size();
        for (size_t k : {(size_t)0, n / 2, n - 1, n / 3, (n * 7) / 8}) {
            double got = ToolSelect(set.values.data(), n, k);
            EXPECT_EQ(got, sorted[k]) << "place " << k;
            if (got == 0.0) {
                EXPECT_FALSE(std::signbit(got)) << "a zero is +0.0";
            }
        }
    }
}

TEST(ToolLevels, TheRuleOnSamplesWorkedByHand)
{
    struct {
        const char *name;
        std::vector<double> sample;
        double black, white;
        bool flat;
    } rows[] = {
        // Median 10, deviations 0 0 0 0 0 1 1 2 2 990: MAD 1, s = 1.4826;
        // black 10 - 2 s = 7.03 is below the smallest sample, 8, which is
        // kept; white 10 + 10 s = 24.826.
        {"a sky with an outlier", {10, 10, 10, 10, 10, 11, 9, 12, 8, 1000}, 8, 24.826, false},
        // NaN and infinities left out: median 5, MAD 2, s = 2.9652: black
        // and white both beyond the range 1..9, which is kept whole.
        {"a smooth ramp keeps its range", {1, NaN, 2, 3, INF, 4, 5, 6, -INF, 7, 8, 9}, 1, 9, false},
        // More than half on one value: MAD 0, so s = range / 20 = 5: black
        // 0 (0 - 10 kept at the smallest), white 0 + 50.
        {"a black sky with one star", {0, 0, 0, 0, 0, 100}, 0, 50, false},
        {"constant", {5, 5, 5, 5}, 0, 0, true},
        {"nothing finite", {NaN, INF, -INF}, 0, 0, true},
        {"empty", {}, 0, 0, true},
    };
    for (auto &r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<double> v = r.sample;
        ToolLevels lv = ToolLevelsFromSample(&v);
        EXPECT_EQ(lv.flat, r.flat);
        if (!r.flat) {
            EXPECT_NEAR(lv.black, r.black, 1e-9);
            EXPECT_NEAR(lv.white, r.white, 1e-9);
        }
    }
}

TEST(ToolLevels, CountingGivesWhatSortingGives)
{
    const double M = 1048576.0, TOP = 2147483648.0;
    std::vector<double> ties(1001, 7.0), nearTies(1000, 7.0);
    for (int i = 0; i < 400; i++) {
        ties[(size_t)i] = i % 13 - 6.0;
        nearTies[(size_t)i] = (i % 2 ? 9.0 : 4.0) + i / 100;
    }
    std::vector<double> mixed = Noise(4097, -20, 3, 5);
    for (size_t i = 0; i < mixed.size(); i += 7)
        mixed[i] = i % 3 ? NaN : i % 2 ? INF : -INF;
    struct {
        const char *name;
        std::vector<double> sample;
        bool counted;
    } rows[] = {
        {"odd count", {3, -1, 4, 1, -5, 9, 2, 6, 5}, true},
        {"even count, the upper middle", {8, 1, 6, 3, 2, 7, 4, 100}, true},
        {"negative values", {-70, -3, -12, -3, -5000, -8, -9}, true},
        {"the median at the bottom, distances on one side", {0, 0, 0, 10, 10, 1000}, true},
        {"most on one value", ties, true},
        {"half on two values", nearTies, true},
        {"one value", {42}, true},
        {"one value and NaN", {NaN, -17, INF}, true},
        {"NaN and infinities mixed in", mixed, true},
        {"nothing finite", {NaN, -INF, INF, NaN}, true},
        {"empty", {}, true},
        {"noise, odd count", Noise(65537, 1200, 40, 1), true},
        {"noise, even count", Noise(65536, -300, 900, 2), true},
        {"range just inside the limit", {0, M, 3, 5, M - 1, 17, 4}, true},
        {"range just outside it", {0, M + 1, 3, 5, M - 1, 17, 4}, false},
        {"the lowest 32-bit value", {-TOP, -TOP + 9, -TOP, -TOP + 2}, true},
        {"the highest 32-bit value", {TOP - 1, TOP - 5, TOP - 1000, TOP - 1}, true},
        {"beyond 32 bits", {TOP, TOP - 5, TOP - 1000}, false},
        {"below 32 bits", {-TOP - 1, -TOP + 5, -TOP}, false},
        {"a fraction among whole numbers", {1, 2, 2.5, 3, 4}, false},
        {"a fraction at the bottom", {0.5, 2, 3, 4}, false},
        {"negative zero", {-0.0, 0, -0.0, 1, -1}, true},
        {"float noise", {0.25, 1.5, -3.75, 2.0, 1e-300}, false},
        {"float noise, a whole sample", Fractional(Noise(65537, 850, 30, 9)), false},
    };
    for (auto &r : rows) {
        SCOPED_TRACE(r.name);
        const ToolLevels want = Model(r.sample);
        ToolLevels counted;
        counted.black = -123;
        ASSERT_EQ(ToolLevelsByCounting(r.sample, &counted), r.counted);
        if (r.counted)
            ExpectSame(counted, want);
        else
            EXPECT_EQ(counted.black, -123) << "levels written by a refused count";
        std::vector<double> v = r.sample;
        ExpectSame(ToolLevelsFromSample(&v), want);
    }
}

TEST(ToolLevels, StoredSamplesGiveWhatTheirValuesGive)
{
    std::vector<double> extremes16 = Noise(3001, 0, 20000, 3);
    for (double &x : extremes16)
        x = std::min(32767.0, std::max(-32768.0, x));
    extremes16[10] = -32768;
    extremes16[11] = 32767;
    std::vector<double> bytes8 = Noise(999, 128, 60, 4);
    for (double &x : bytes8)
        x = std::min(255.0, std::max(0.0, x));
    std::vector<double> wide32 = Noise(501, 0, 4e6, 6);
    std::vector<double> float32 = {1.5, NaN, -2.25, 1e6, 0.125, INF, 3.0};
    struct {
        const char *name;
        int bitpix;
        std::vector<double> sample;
    } rows[] = {
        {"16-bit, both ends", 16, extremes16},
        {"16-bit sky", 16, Noise(65536, -31000, 45, 7)},
        {"16-bit, one value", 16, {-5}},
        {"16-bit, none", 16, {}},
        {"8-bit", 8, bytes8},
        {"8-bit, even count", 8, {0, 255, 255, 0, 7, 9}},
        {"32-bit, wider than counting takes", 32, wide32},
        {"32-bit, narrow", 32, Noise(777, 100000, 30, 8)},
        {"float", -32, float32},
    };
    for (auto &r : rows) {
        SCOPED_TRACE(r.name);
        const std::string raw = fixture::Samples(r.bitpix, r.sample);
        ExpectSame(ToolLevelsOfStored((int16_t)r.bitpix, (const unsigned char *)raw.data(), r.sample.size()),
                   Model(r.sample));
    }
}

TEST(ToolLevels, GreysAndTheSampleGrid)
{
    // Black 10, white 20: 256 greys over 10 units, 25.6 a unit, truncated.
    ToolLevels lv;
    lv.black = 10;
    lv.white = 20;
    const std::vector<double> in = {10, 15, 20, 19.99, 9, 10.05, 1e30, NaN, INF, -INF};
    const std::vector<int> expect = {0, 128, 255, 255, 0, 1, 255, 0, 255, 0};
    std::vector<unsigned char> out(in.size());
    ToolLevelsGreys(&lv, in.data(), in.size(), out.data());
    EXPECT_EQ(std::vector<int>(out.begin(), out.end()), expect);
    lv.flat = true;
    ToolLevelsGreys(&lv, in.data(), in.size(), out.data());
    EXPECT_EQ(std::vector<int>(out.begin(), out.end()), std::vector<int>(in.size(), 128));

    // About 2^16 samples: the step is the whole square root of w h / 2^16,
    // the first row and column half a step in.
    struct {
        uint32_t w, h, first, step;
    } grids[] = {{4096, 4096, 8, 16}, {3072, 2048, 4, 9}, {100, 100, 0, 1}, {65535, 65535, 127, 255}, {65535, 1, 0, 1}};
    for (auto &g : grids) {
        ToolLevelsGrid grid = ToolLevelsSampleGrid(g.w, g.h);
        EXPECT_EQ(grid.first, g.first) << g.w << " x " << g.h;
        EXPECT_EQ(grid.step, g.step) << g.w << " x " << g.h;
    }
}

TEST(ToolLevels, RenderAndThumbnailTakeTheLevelsOption)
{
    fixture::TempDir dir;
    // The first row of the rule table as a 10 x 1 image: black 8, white
    // 24.826, 15.2146 greys a unit.
    std::string file = dir.Write("sky.fits", ImageHeader(16, {10}) +
                                                 fixture::Padded(fixture::Samples(16, {10, 10, 10, 10, 10, 11, 9, 12, 8, 1000})));
    const std::vector<int> levelled = {30, 30, 30, 30, 30, 45, 15, 60, 0, 255};
    // The viewer's ramp: (v - 8) x 64 / 992 in the opening palette (entry
    // i grey 4 i): 10 -> index 0, 1000 -> 64 (the last entry, 252).
    const std::vector<int> viewer = {0, 0, 0, 0, 0, 0, 0, 0, 0, 252};
    std::string out = dir.Path("o.png");
    struct {
        const char *args;
        std::vector<int> greys;
    } rows[] = {
        {"render --levels auto", levelled},
        {"render --levels=minmax", viewer},
        {"render", viewer},
        {"render --jobs 3 --levels auto", levelled},
        {"thumbnail", levelled},
        {"thumbnail --levels auto --size 64", levelled},
        {"thumbnail --levels minmax", viewer},
    };
    for (auto &r : rows) {
        ASSERT_EQ(Tool(std::string(r.args) + " " + file + " " + out), 0) << r.args;
        EXPECT_EQ(Greys(out), r.greys) << r.args;
    }
    // A constant image and one of nothing but NaN: a flat grey.
    std::string constant = dir.Write("c.fits", ImageHeader(16, {3, 2}) + fixture::Padded(fixture::Samples(16, {7, 7, 7, 7, 7, 7})));
    std::string nan = dir.Write("n.fits", ImageHeader(-32, {3, 2}) + fixture::Padded(fixture::Samples(-32, std::vector<double>(6, NaN))));
    for (const std::string &f : {constant, nan})
        for (const char *verb : {"render --levels auto", "thumbnail"}) {
            ASSERT_EQ(Tool(std::string(verb) + " " + f + " " + out), 0) << verb << " " << f;
            EXPECT_EQ(Greys(out), std::vector<int>(6, 128)) << verb << " " << f;
        }
    for (const char *bad : {"render --levels auto --invert", "render --levels auto --slope 1/2", "render --levels",
                            "render --levels max", "thumbnail --levels", "thumbnail --levels=Auto", "info --levels auto"})
        EXPECT_EQ(Tool(std::string(bad) + " " + file + " " + out), 2) << bad;
}

TEST(ToolLevels, ACameraFrameShowsItsSkyNoiseAndStars)
{
    fixture::TempDir dir;
    const int W = 3072, H = 2048;
    // Bright stars away from the edges, their centres in thumbnail pixels
    // (x / 12, (H - 1 - y) / 12) of the 256 x 171 preview.
    const std::vector<Star> bright = {{606, 606, 20000}, {1806, 1206, 8000}, {2406, 306, 40000}};
    std::string file = dir.Write("frame.fits", CameraFrame(W, H, bright));
    std::string thumb = dir.Path("t.png"), minmax = dir.Path("m.png"), render = dir.Path("r.png");

    // The viewer's ramp shows a black square: its range runs up to the hot
    // pixels, and the sky lies in its lowest 64th (palette index 0).
    ASSERT_EQ(Tool("thumbnail --levels minmax " + file + " " + minmax), 0);
    EXPECT_LE(Median(Greys(minmax)), 1);

    unsigned w = 0, h = 0;
    ASSERT_EQ(Tool("thumbnail " + file + " " + thumb), 0);
    std::vector<int> t = Greys(thumb, &w, &h);
    ASSERT_EQ(w, 256u);
    ASSERT_EQ(h, 171u);
    const int sky = Median(t);
    EXPECT_GE(sky, 20);
    EXPECT_LE(sky, 100);
    // The sky rises to the right, and so does its grey.
    int left = Median(std::vector<int>(t.begin() + 80 * 256 + 10, t.begin() + 80 * 256 + 40));
    int right = Median(std::vector<int>(t.begin() + 80 * 256 + 216, t.begin() + 80 * 256 + 246));
    EXPECT_GT(right, left + 5);
    for (const Star &s : bright) {
        int g = t[(size_t)((H - 1 - s.y) / 12) * 256 + (size_t)(s.x / 12)];
        EXPECT_GE(g, sky + 80) << "star at " << s.x << ", " << s.y;
    }

    // In the full picture: star centres white, and the noise of a patch of
    // sky in the middle spread over many greys (45 counts, where black to
    // white spans 12 times the sky's spread, some 1,500 counts: about 7).
    ASSERT_EQ(Tool("render --levels auto " + file + " " + render), 0);
    std::vector<int> r = Greys(render, &w, &h);
    ASSERT_EQ(r.size(), (size_t)W * H);
    for (const Star &s : bright)
        EXPECT_EQ(r[(size_t)(H - 1 - s.y) * W + s.x], 255);
    double sum = 0, sum2 = 0;
    int n = 0, hot = 0;
    for (int y = 1000; y < 1064; y++)
        for (int x = 1500; x < 1564; x++) {
            int g = r[(size_t)(H - 1 - y) * W + x];
            hot += g == 255;
            sum += g;
            sum2 += (double)g * g;
            n++;
        }
    double mean = sum / n, sd = std::sqrt(sum2 / n - mean * mean);
    EXPECT_GE(mean, 20);
    EXPECT_LE(mean, 100);
    EXPECT_GE(sd, 5) << "the noise does not show";
    EXPECT_LE(hot, 40);

    // The same bytes with any number of threads.
    std::string one = dir.Path("one.png"), five = dir.Path("five.png");
    ASSERT_EQ(Tool("render --levels auto --jobs 1 " + file + " " + one), 0);
    ASSERT_EQ(Tool("render --levels auto --jobs 5 " + file + " " + five), 0);
    EXPECT_EQ(fixture::ReadAll(one), fixture::ReadAll(render));
    EXPECT_EQ(fixture::ReadAll(five), fixture::ReadAll(render));
    std::string single = dir.Path("single.png");
    ASSERT_EQ(Tool("thumbnail --jobs 1 " + file + " " + single), 0);
    EXPECT_EQ(fixture::ReadAll(single), fixture::ReadAll(thumb));
}
