/*
 * The MIPS export: where the pair goes, what it holds, and every way it
 * can fail without leaving made-up bytes behind.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "fits/fits.h"
#include "tests/fixture.h"

using fixture::ImageHeader;

namespace {

/* Runs the export from inside dir with IMDIR set to imdir (null: unset). */
int16_t Export(const fixture::TempDir &dir, const char *imdir, FITSHEADER *hdr, const char *name)
{
    char cwd[4096];
    EXPECT_NE(getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_EQ(chdir(dir.Path().c_str()), 0);
    if (imdir)
        setenv("IMDIR", imdir, 1);
    else
        unsetenv("IMDIR");
    int16_t r = FitsFits2Mips(hdr, name);
    unsetenv("IMDIR");
    EXPECT_EQ(chdir(cwd), 0);
    return r;
}

} // namespace

TEST(FitsFits2Mips, WritesTheHeaderCopyAndNativeDoubles)
{
    fixture::TempDir dir;
    std::vector<double> values(100 * 50);
    for (size_t i = 0; i < values.size(); i++)
        values[i] = (double)i - 2500;
    std::string header = ImageHeader(16, {100, 50});
    std::string path = dir.Write("m31.fits", header + fixture::Padded(fixture::Samples(16, values)));
    std::filesystem::create_directory(dir.Path("images"));

    for (std::string imdir : {dir.Path("images"), dir.Path("images") + "/", dir.Path("images") + "\\"}) {
        SCOPED_TRACE(imdir);
        FITSHEADER hdr{};
        ASSERT_EQ(FitsReadHeader(path.c_str(), &hdr), 1);
        ASSERT_EQ(Export(dir, imdir.c_str(), &hdr, "M31"), 1);
        EXPECT_EQ(hdr.pImage, nullptr);
        EXPECT_EQ(fixture::ReadAll(dir.Path("M31.mh")), header);
        std::string pix = fixture::ReadAll(dir.Path("images/M31.pix"));
        ASSERT_EQ(pix.size(), 40000u);
        for (size_t i = 0; i < values.size(); i++) {
            double v;
            memcpy(&v, pix.data() + 8 * i, 8);
            ASSERT_EQ(v, values[i]) << i;
        }
        std::filesystem::remove(dir.Path("images/M31.pix"));
    }
}

TEST(FitsFits2Mips, AFailureLeavesWhatWasWrittenBeforeIt)
{
    // The export opens both files before it copies anything, and a failure
    // after that leaves them as far as they were written: empty files, or a
    // header copy without its samples. Nothing stands in for missing bytes.
    fixture::TempDir dir;
    std::filesystem::create_directory(dir.Path("images"));
    std::string whole = ImageHeader(8, {4, 4}) + fixture::Padded(std::string(16, '\x07'));
    std::string path = dir.Write("a.fits", whole);
    FITSHEADER hdr{};
    ASSERT_EQ(FitsReadHeader(path.c_str(), &hdr), 1);
    auto size = [&](const std::string &name) {
        std::error_code e;
        auto n = std::filesystem::file_size(dir.Path(name), e);
        return e ? -1 : (long)n;  // -1: no such file
    };

    // No setting, or an empty one: nothing is written anywhere.
    EXPECT_EQ(Export(dir, nullptr, &hdr, "A"), 0);
    EXPECT_EQ(Export(dir, "", &hdr, "A"), 0);
    EXPECT_EQ(size("A.mh"), -1);

    // A directory that does not exist: the header copy was opened first.
    EXPECT_EQ(Export(dir, dir.Path("nowhere").c_str(), &hdr, "N"), 0);
    EXPECT_EQ(size("N.mh"), 0);
    EXPECT_FALSE(std::filesystem::exists(dir.Path("nowhere")));

    // The file shrank after its header was read: inside the header, then
    // inside the samples.
    dir.Write("a.fits", whole.substr(0, 1000));
    EXPECT_EQ(Export(dir, dir.Path("images").c_str(), &hdr, "B"), 0);
    EXPECT_EQ(size("B.mh"), 0);
    EXPECT_EQ(size("images/B.pix"), 0);
    dir.Write("a.fits", whole.substr(0, 2880 + 5));
    EXPECT_EQ(Export(dir, dir.Path("images").c_str(), &hdr, "C"), 0);
    EXPECT_EQ(fixture::ReadAll(dir.Path("C.mh")), whole.substr(0, 2880));
    EXPECT_EQ(size("images/C.pix"), 0);
    EXPECT_EQ(hdr.pImage, nullptr);

    // The file became a named pipe: refused before anything is made.
    std::filesystem::remove(path);
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    EXPECT_EQ(Export(dir, dir.Path("images").c_str(), &hdr, "P"), 0);
    EXPECT_EQ(size("P.mh"), -1);
    EXPECT_EQ(size("images/P.pix"), -1);
    std::filesystem::remove(path);

    // A write that fails: the full device takes the samples.
    if (access("/dev/full", W_OK) == 0) {
        dir.Write("a.fits", whole);
        std::filesystem::create_symlink("/dev/full", dir.Path("images/D.pix"));
        EXPECT_EQ(Export(dir, dir.Path("images").c_str(), &hdr, "D"), 0);
        EXPECT_EQ(fixture::ReadAll(dir.Path("D.mh")), whole.substr(0, 2880));
    }
}
