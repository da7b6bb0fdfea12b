/*
 * skorvane-tool render against grey levels worked out here from the
 * samples with the viewer's colour map and ramp formulas.
 */
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "tests/fixture.h"

using fixture::ImageHeader;

namespace {

const int W = 9, H = 5;

std::vector<double> Samples()
{
    std::vector<double> v(W * H);
    for (int i = 0; i < W * H; i++)
        v[i] = (i * 37) % 101 - 20;  // -20 ... 80, scrambled
    return v;
}

/* The state of the grey palette after the options, by the formulas. */
struct Palette {
    int colours = 64;
    double slope = 1.0, intercept = 0.0;
    bool negative = false, reversed = false;
    unsigned p1 = 0, l1 = 0, p2 = 0, l2 = 0;

    int Grey(long index) const
    {
        unsigned long i = (unsigned long)(uint32_t)index;
        if (i >= (unsigned long)colours)
            i = colours - 1;
        if (reversed)
            i = colours - 1 - i;
        double step = (256 / colours) * slope;
        double g = i * step - intercept * step * colours;
        if (!(g >= 0)) return 0;
        return g > 255 ? 255 : (int)g;
    }
    void Remap()
    {
        slope = p1 == l1 ? tan((double)p1 / (p1 + 1) * 3.141592654 / 2.0) : tan((double)p1 / l1 * 3.141592654 / 2.0);
        intercept = (double)p2 / l2;
        if (negative) {
            slope = -slope;
            intercept = 1 - intercept;
        }
        reversed = false;
    }
};

std::vector<unsigned char> ReadPng(const std::string &path, unsigned *w, unsigned *h)
{
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, path.c_str()))
        return {};
    img.format = PNG_FORMAT_GRAY;
    std::vector<unsigned char> px(PNG_IMAGE_SIZE(img));
    png_image_finish_read(&img, nullptr, px.data(), 0, nullptr);
    *w = img.width;
    *h = img.height;
    return px;
}

int Render(const std::string &args)
{
    int s = std::system((std::string(SKORVANE_TOOL) + " render " + args + " 2>/dev/null").c_str());
    return WIFEXITED(s) ? WEXITSTATUS(s) : -1;
}

/* Checks the PNG at png against the formulas: w x h grey levels, each the
   palette's grey for the sample's index, the file's row 0 at the bottom. */
void ExpectPicture(const std::string &png, const std::vector<double> &v, int w, int h, double lo, double hi,
                   const Palette &pal)
{
    unsigned pw = 0, ph = 0;
    std::vector<unsigned char> px = ReadPng(png, &pw, &ph);
    ASSERT_EQ(pw, (unsigned)w);
    ASSERT_EQ(ph, (unsigned)h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            long index = (long)(int64_t)((v[(size_t)y * w + x] - lo) * (64.0 / (hi - lo)));
            ASSERT_EQ(px[(size_t)(h - 1 - y) * w + x], pal.Grey(index)) << x << "," << y;
        }
}

} // namespace

TEST(ToolRender, MatchesTheGreyLevelsOfTheFormulas)
{
    fixture::TempDir dir;
    std::vector<double> v = Samples();
    std::string file = dir.Write("s.fits", ImageHeader(16, {W, H}) + fixture::Padded(fixture::Samples(16, v)));
    double lo = *std::min_element(v.begin(), v.end()), hi = *std::max_element(v.begin(), v.end());

    struct Case {
        const char *args;
        Palette pal;
    };
    std::vector<Case> cases;
    cases.push_back({"", Palette{}});
    Palette p16;
    p16.colours = 16;
    cases.push_back({"--colors 16", p16});
    Palette inv;
    inv.reversed = inv.negative = true;
    cases.push_back({"--invert", inv});
    Palette s;
    s.p1 = 60, s.l1 = 120;
    s.Remap();
    cases.push_back({"--slope 60/120", s});
    Palette both;
    both.negative = true;
    both.p1 = 60, both.l1 = 120, both.p2 = 30, both.l2 = 120;
    both.Remap();
    cases.push_back({"--invert --slope 60/120 --intercept 30/120", both});
    Palette end;
    end.p1 = 120, end.l1 = 120, end.p2 = 10, end.l2 = 100;
    end.Remap();
    cases.push_back({"--intercept 10/100 --slope 120/120", end});

    for (auto &c : cases) {
        SCOPED_TRACE(c.args);
        std::string out = dir.Path("out.png");
        ASSERT_EQ(Render(file + " " + out + " " + c.args), 0);
        ExpectPicture(out, v, W, H, lo, hi, c.pal);
    }
}

TEST(ToolRender, RefusesBadOptionsAndReportsFailures)
{
    fixture::TempDir dir;
    std::string file = dir.Write("s.fits", ImageHeader(8, {2, 2}) + fixture::Padded("\1\2\3\4"));
    std::string out = dir.Path("o.png");
    for (const char *bad : {"--colors 0", "--colors 65", "--colors x", "--slope 5", "--slope 5/x",
                            "--slope -1/5", "--intercept 70000/10", "--bogus", "--slope"})
        EXPECT_EQ(Render(file + " " + out + " " + bad), 2) << bad;
    EXPECT_EQ(Render(file), 2);
    EXPECT_EQ(Render(dir.Path("none.fits") + " " + out), 1);
    EXPECT_EQ(Render(file + " " + dir.Path("no/such/dir.png")), 1);
    std::string shortFile = dir.Write("t.fits", ImageHeader(8, {4, 4}) + "\1\2");
    EXPECT_EQ(Render(shortFile + " " + out), 3);
}

TEST(ToolRender, ShapesAndFormatsAcrossBandsAndSlices)
{
    // Sizes that cut the picture into several bands and deflate slices,
    // odd widths, a single row (one axis), every format, and a file whose
    // data ends early (the missing samples draw as zeros).
    struct Shape {
        int bitpix;
        std::vector<int> axes;
        bool truncated;
    } shapes[] = {
        {16, {131, 301}, false}, {8, {1000}, false}, {32, {2, 257}, false},
        {-32, {77, 130, 2}, false}, {16, {64, 200}, true},
    };
    fixture::TempDir dir;
    for (const Shape &s : shapes) {
        int w = s.axes[0], h = s.axes.size() > 1 ? s.axes[1] : 1, planes = s.axes.size() > 2 ? s.axes[2] : 1;
        SCOPED_TRACE(std::to_string(s.bitpix) + " " + std::to_string(w) + "x" + std::to_string(h));
        std::vector<double> v((size_t)w * h * planes);
        for (size_t i = 0; i < v.size(); i++)
            v[i] = (double)((i * 7919) % 251) - (s.bitpix == 8 ? 0 : 100);
        std::string data = fixture::Samples(s.bitpix, v);
        size_t kept = s.truncated ? data.size() / 3 : data.size();
        std::string file = dir.Write("s.fits", ImageHeader(s.bitpix, s.axes) + data.substr(0, kept));
        size_t samplesKept = kept / (size_t)(std::abs(s.bitpix) / 8);
        for (size_t i = samplesKept; i < v.size(); i++)
            v[i] = 0;
        double lo = *std::min_element(v.begin(), v.end()), hi = *std::max_element(v.begin(), v.end());
        for (const char *args : {"", " --invert --slope 60/120 --intercept 30/120"}) {
            std::string out = dir.Path("out.png");
            ASSERT_EQ(Render(file + " " + out + args), s.truncated ? 3 : 0);
            Palette pal;
            if (*args) {
                pal.negative = true;
                pal.p1 = 60, pal.l1 = 120, pal.p2 = 30, pal.l2 = 120;
                pal.Remap();
            }
            ExpectPicture(out, v, w, h, lo, hi, pal);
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
    return {WIFEXITED(s) ? WEXITSTATUS(s) : -1, fixture::ReadAll(dir.Path("err"))};
}

} // namespace

TEST(ToolRenderMany, RendersEachFileAndReportsEachFailure)
{
    fixture::TempDir dir;
    std::vector<double> v = Samples();
    std::string good = fixture::Padded(fixture::Samples(16, v));
    std::string a = dir.Write("a.fits", ImageHeader(16, {W, H}) + good);
    std::string b = dir.Write("b.fit", ImageHeader(16, {W, H}) + good);
    std::string bad = dir.Write("bad.fits", "SIMPLE  =                    F");
    std::string cut = dir.Write("cut.fits", ImageHeader(16, {W, H}) + good.substr(0, 20));
    std::filesystem::create_directory(dir.Path("one"));
    std::filesystem::create_directory(dir.Path("many"));
    std::string out1 = dir.Path("one"), outN = dir.Path("many");

    struct Row {
        const char *name;
        std::string args;
        int status;
        std::vector<std::string> written, errors;
    } rows[] = {
        {"all good", out1 + " --jobs 1 " + a + " " + b, 0, {"a.png", "b.png"}, {}},
        {"all good, two jobs", outN + " --jobs 2 " + a + " " + b, 0, {"a.png", "b.png"}, {}},
        {"one refused", out1 + " " + a + " " + bad, 1, {"a.png"}, {bad + ": Cannot open file " + bad}},
        {"one truncated", out1 + " " + a + " " + cut, 3, {"a.png", "cut.png"}, {cut + ": " + cut + ": the data ends"}},
        {"a name clash", out1 + " " + a + " " + dir.Path("one/../a.fits"), 2, {}, {"would both be rendered to a.png"}},
        {"no such directory", dir.Path("none") + " " + a, 1, {}, {"not a directory"}},
        {"no file", out1 + " --invert", 2, {}, {"usage"}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        for (const char *d : {"one", "many"})
            for (auto &e : std::filesystem::directory_iterator(dir.Path(d)))
                std::filesystem::remove(e.path());
        ManyRun run = RenderMany(dir, r.args);
        EXPECT_EQ(run.status, r.status);
        for (const std::string &e : r.errors)
            EXPECT_NE(run.err.find(e), std::string::npos) << run.err;
        std::string where = r.args.substr(0, r.args.find(' '));
        for (const std::string &name : r.written) {
            unsigned w = 0, h = 0;
            EXPECT_EQ(ReadPng(where + "/" + name, &w, &h).size(), (size_t)W * H) << name;
        }
        if (r.written.empty() && std::filesystem::is_directory(where)) {
            EXPECT_TRUE(std::filesystem::is_empty(where));
        }
        // Not a terminal: no progress bar.
        EXPECT_EQ(run.err.find('\r'), std::string::npos);
    }
    // One job or two: the same bytes.
    RenderMany(dir, out1 + " --jobs 1 " + a + " " + b);
    RenderMany(dir, outN + " --jobs 2 " + a + " " + b);
    for (const char *name : {"a.png", "b.png"})
        EXPECT_EQ(fixture::ReadAll(out1 + "/" + name), fixture::ReadAll(outN + "/" + name)) << name;
}

TEST(ToolRenderMany, AKilledRunLeavesNoPartialPicture)
{
    fixture::TempDir dir;
    // Large enough that the run is still writing when it is killed.
    std::vector<double> v((size_t)1500 * 1500);
    for (size_t i = 0; i < v.size(); i++)
        v[i] = (double)((i * 7919) % 2003);
    std::string big = fixture::Padded(fixture::Samples(-32, v));
    std::vector<std::string> files;
    for (int i = 0; i < 6; i++)
        files.push_back(dir.Write("f" + std::to_string(i) + ".fits", ImageHeader(-32, {1500, 1500}) + big));
    std::filesystem::create_directory(dir.Path("out"));
    std::string cmd = std::string(SKORVANE_TOOL) + " render --out-dir " + dir.Path("out") + " --jobs 2";
    for (auto &f : files)
        cmd += " " + f;
    for (std::string delay : {"0.05", "0.15", "0.3"}) {
        std::string run = "(" + cmd + " 2>/dev/null & p=$!; sleep " + delay +
                          "; pkill -KILL -P $p; kill -KILL $p) 2>/dev/null; sleep 0.2";
        std::system(run.c_str());
        for (auto &e : std::filesystem::directory_iterator(dir.Path("out"))) {
            std::string name = e.path().filename().string();
            if (name.size() < 4 || name.substr(name.size() - 4) != ".png")
                continue;  // a temporary name, never the final one
            unsigned w = 0, h = 0;
            EXPECT_EQ(ReadPng(e.path().string(), &w, &h).size(), (size_t)1500 * 1500) << name;
        }
    }
}
