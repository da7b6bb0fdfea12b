/*
 * skorvane-tool render against grey levels worked out here from the
 * samples with the viewer's colour map and ramp formulas.
 */
#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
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

} // namespace

TEST(ToolRender, MatchesTheGreyLevelsOfTheFormulas)
{
    fixture::TempDir dir;
    std::vector<double> v = Samples();
    std::string file = dir.Write("s.fits", ImageHeader(16, {W, H}) + fixture::Padded(fixture::Samples(16, v)));
    double lo = *std::min_element(v.begin(), v.end()), hi = *std::max_element(v.begin(), v.end());
    double slope = 64.0 / (hi - lo);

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
        unsigned w = 0, h = 0;
        std::vector<unsigned char> px = ReadPng(out, &w, &h);
        ASSERT_EQ(w, (unsigned)W);
        ASSERT_EQ(h, (unsigned)H);
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) {
                long index = (long)(int64_t)((v[y * W + x] - lo) * slope);
                // The file's row 0 is the picture's bottom row.
                ASSERT_EQ(px[(H - 1 - y) * W + x], c.pal.Grey(index)) << x << "," << y;
            }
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
