/*
 * skorvane-tool's outputs, as Unix tools treat them: every kind of OUT
 * (regular file, new name, link, dangling link, FIFO with and without a
 * reader, character devices, standard output, a directory, the input
 * itself) for each verb that writes a picture; permission bits and long
 * names; a full disk, a file-size limit and concurrent writers never
 * leave a partial picture.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/fixture.h"
#include "tests/png_reader.h"
#include "tests/run.h"

using fixture::ImageHeader;

namespace {

/* A 65 x 2 ramp: its picture (render and thumbnail alike) is 65 x 2. */
std::string Ramp(const fixture::TempDir &dir, const std::string &name)
{
    std::vector<double> v;
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 65; x++)
            v.push_back(x);
    return dir.Write(name, ImageHeader(16, {65, 2}) + fixture::Padded(fixture::Samples(16, v)));
}

bool IsRampPicture(const std::string &path)
{
    unsigned w = 0, h = 0;
    return fixture::ReadPng(path, &w, &h).size() == 65u * 2 && w == 65 && h == 2;
}

bool IsRampPictureBytes(const fixture::TempDir &dir, const std::string &bytes)
{
    return IsRampPicture(dir.Write("bytes-seen.png", bytes));
}

mode_t Kind(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? st.st_mode & S_IFMT : 0;
}

bool Root()
{
    return geteuid() == 0;
}

/* The three verbs that write a picture of in to out. */
struct Verb {
    const char *name;
    std::function<std::vector<std::string>(const std::string &in, const std::string &out)> args;
};

const Verb VERBS[] = {
    {"render", [](const std::string &in, const std::string &out) { return std::vector<std::string>{"render", in, out}; }},
    {"thumbnail",
     [](const std::string &in, const std::string &out) { return std::vector<std::string>{"thumbnail", in, out}; }},
};

} // namespace

TEST(ToolOutputs, EveryKindOfOutputForEveryVerb)
{
    struct Kind_ {
        const char *name;
        bool needsRoot;
        /* Makes OUT in dir (its path returned in *out); *opts for the run. */
        std::function<void(const fixture::TempDir &, std::string *out, run::Options *)> make;
        int status;
        const char *err;  /* a text the message must hold, or "" for none */
        /* What must hold afterwards. */
        std::function<void(const fixture::TempDir &, const std::string &out, const std::string &in)> check;
    } kinds[] = {
        {"a symbolic link to a picture: the link stays, its file gets the picture", false,
         [](const fixture::TempDir &d, std::string *out, run::Options *) {
             d.Write("target.png", "old");
             std::filesystem::create_symlink("target.png", d.Path("link.png"));
             *out = d.Path("link.png");
         },
         0, "",
         [](const fixture::TempDir &d, const std::string &out, const std::string &) {
             EXPECT_EQ(Kind(out), (mode_t)S_IFLNK);
             EXPECT_TRUE(IsRampPicture(d.Path("target.png")));
         }},
        {"a link to a missing file: that file is made", false,
         [](const fixture::TempDir &d, std::string *out, run::Options *) {
             std::filesystem::create_symlink("made.png", d.Path("dangling.png"));
             *out = d.Path("dangling.png");
         },
         0, "",
         [](const fixture::TempDir &d, const std::string &out, const std::string &) {
             EXPECT_EQ(Kind(out), (mode_t)S_IFLNK);
             EXPECT_TRUE(IsRampPicture(d.Path("made.png")));
         }},
        {"a FIFO that a process reads: written through", false,
         [](const fixture::TempDir &d, std::string *out, run::Options *) {
             ASSERT_EQ(mkfifo(d.Path("fifo.png").c_str(), 0600), 0);
             *out = d.Path("fifo.png");
         },
         0, "",
         [](const fixture::TempDir &, const std::string &out, const std::string &) {
             EXPECT_EQ(Kind(out), (mode_t)S_IFIFO);
         }},
        {"a FIFO no process reads: refused, never waited on", false,
         [](const fixture::TempDir &d, std::string *out, run::Options *) {
             ASSERT_EQ(mkfifo(d.Path("lonely.png").c_str(), 0600), 0);
             *out = d.Path("lonely.png");
         },
         1, "no process reads from it",
         [](const fixture::TempDir &, const std::string &out, const std::string &) {
             EXPECT_EQ(Kind(out), (mode_t)S_IFIFO);
         }},
        {"standard output as -", false,
         [](const fixture::TempDir &d, std::string *out, run::Options *o) {
             *out = "-";
             o->out = d.Path("stdout.png");
             o->dir = d.Path();
         },
         0, "",
         [](const fixture::TempDir &d, const std::string &, const std::string &) {
             EXPECT_TRUE(IsRampPicture(d.Path("stdout.png")));
             EXPECT_FALSE(std::filesystem::exists(d.Path("-")));
         }},
        {"standard output as /dev/fd/1", false,
         [](const fixture::TempDir &d, std::string *out, run::Options *o) {
             *out = "/dev/fd/1";
             o->out = d.Path("fd1.png");
         },
         0, "",
         [](const fixture::TempDir &d, const std::string &, const std::string &) {
             EXPECT_TRUE(IsRampPicture(d.Path("fd1.png")));
         }},
        {"a directory: refused with the reason", false,
         [](const fixture::TempDir &d, std::string *out, run::Options *) {
             std::filesystem::create_directory(d.Path("adir.png"));
             *out = d.Path("adir.png");
         },
         1, "Is a directory",
         [](const fixture::TempDir &, const std::string &out, const std::string &) {
             EXPECT_EQ(Kind(out), (mode_t)S_IFDIR);
             EXPECT_TRUE(std::filesystem::is_empty(out));
         }},
        {"the input itself", false, [](const fixture::TempDir &, std::string *out, run::Options *) { *out = "SAME"; },
         1, "it is the input file",
         [](const fixture::TempDir &d, const std::string &, const std::string &in) {
             EXPECT_EQ(fixture::ReadAll(in), fixture::ReadAll(d.Path("copy.fits")));
         }},
        {"the input through a hard link", false,
         [](const fixture::TempDir &d, std::string *out, run::Options *) {
             std::filesystem::create_hard_link(d.Path("in.fits"), d.Path("hard.png"));
             *out = d.Path("hard.png");
         },
         1, "it is the input file",
         [](const fixture::TempDir &d, const std::string &out, const std::string &) {
             EXPECT_EQ(fixture::ReadAll(out), fixture::ReadAll(d.Path("copy.fits")));
         }},
        {"the input through a symbolic link", false,
         [](const fixture::TempDir &d, std::string *out, run::Options *) {
             std::filesystem::create_symlink("in.fits", d.Path("soft.png"));
             *out = d.Path("soft.png");
         },
         1, "it is the input file",
         [](const fixture::TempDir &d, const std::string &out, const std::string &in) {
             EXPECT_EQ(Kind(out), (mode_t)S_IFLNK);
             EXPECT_EQ(fixture::ReadAll(in), fixture::ReadAll(d.Path("copy.fits")));
         }},
        {"a regular file keeps its permission bits", false,
         [](const fixture::TempDir &d, std::string *out, run::Options *) {
             *out = d.Write("mode.png", "old");
             chmod(out->c_str(), 0604);
         },
         0, "",
         [](const fixture::TempDir &, const std::string &out, const std::string &) {
             struct stat st;
             ASSERT_EQ(stat(out.c_str(), &st), 0);
             EXPECT_EQ(st.st_mode & 07777, 0604u);
             EXPECT_TRUE(IsRampPicture(out));
         }},
        {"a name of 255 bytes", false,
         [](const fixture::TempDir &d, std::string *out, run::Options *) {
             *out = d.Path(std::string(251, 'n') + ".png");
         },
         0, "",
         [](const fixture::TempDir &, const std::string &out, const std::string &) {
             EXPECT_TRUE(IsRampPicture(out));
         }},
        {"a null device (as root): written through, never replaced", true,
         [](const fixture::TempDir &d, std::string *out, run::Options *) {
             ASSERT_EQ(mknod(d.Path("null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
             *out = d.Path("null");
         },
         0, "",
         [](const fixture::TempDir &, const std::string &out, const std::string &) {
             EXPECT_EQ(Kind(out), (mode_t)S_IFCHR);
         }},
        {"a full device (as root): the write error, status 1", true,
         [](const fixture::TempDir &d, std::string *out, run::Options *) {
             ASSERT_EQ(mknod(d.Path("full").c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);
             *out = d.Path("full");
         },
         1, "cannot write the picture: No space left on device",
         [](const fixture::TempDir &, const std::string &out, const std::string &) {
             EXPECT_EQ(Kind(out), (mode_t)S_IFCHR);
         }},
    };
    for (const Verb &verb : VERBS)
        for (auto &k : kinds) {
            SCOPED_TRACE(std::string(verb.name) + ": " + k.name);
            if (k.needsRoot && !Root())
                continue;
            fixture::TempDir dir;
            std::string in = Ramp(dir, "in.fits");
            Ramp(dir, "copy.fits");
            std::string out;
            run::Options o;
            k.make(dir, &out, &o);
            if (out == "SAME")
                out = in;
            // A FIFO's reader is there before the run and reads after it:
            // the picture is far smaller than the pipe's buffer.
            int reader = -1;
            if (std::string(k.name).find("that a process reads") != std::string::npos)
                reader = open(out.c_str(), O_RDONLY | O_NONBLOCK);
            run::Result r = run::Tool(dir, verb.args(in, out), o);
            EXPECT_EQ(r.status, k.status) << r.err;
            if (*k.err)
                EXPECT_NE(r.err.find(k.err), std::string::npos) << r.err;
            else
                EXPECT_EQ(r.err, "");
            if (reader >= 0) {
                std::string got;
                char buf[65536];
                ssize_t n;
                while ((n = read(reader, buf, sizeof buf)) > 0)
                    got.append(buf, (size_t)n);
                close(reader);
                EXPECT_TRUE(IsRampPictureBytes(dir, got));
            }
            k.check(dir, out, in);
            for (auto &e : std::filesystem::directory_iterator(dir.Path()))
                EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
        }
}

TEST(ToolOutputs, ABatchRefusesAPictureThatWouldReplaceAnInput)
{
    // A FITS file named cat.png, rendered into its own directory: its
    // picture would be itself. Another file whose picture is a link to an
    // input is refused too; the third file is rendered.
    fixture::TempDir dir;
    std::string cat = Ramp(dir, "cat.png");
    std::string dog = Ramp(dir, "dog.fits");
    std::string owl = Ramp(dir, "owl.fits");
    std::filesystem::create_symlink("dog.fits", dir.Path("dog.png"));
    std::string before = fixture::ReadAll(cat);
    run::Result r = run::Tool(dir, {"render", "--out-dir", dir.Path(), "--jobs", "2", cat, dog, owl});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(fixture::ReadAll(cat), before);
    EXPECT_EQ(fixture::ReadAll(dog), before);
    EXPECT_EQ(Kind(dir.Path("dog.png")), (mode_t)S_IFLNK);
    EXPECT_NE(r.err.find(cat + ": cannot write the picture " + dir.Path("cat.png")), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(dog + ": cannot write the picture " + dir.Path("dog.png")), std::string::npos) << r.err;
    EXPECT_TRUE(IsRampPicture(dir.Path("owl.png")));
}

TEST(ToolOutputs, MipsNeverTruncatesItsInput)
{
    // NAME.mh, or IMDIR/NAME.pix, that is the input: refused before
    // anything is opened for writing.
    for (const char *which : {"mh", "pix"}) {
        SCOPED_TRACE(which);
        fixture::TempDir dir;
        std::string in = Ramp(dir, "in.fits");
        std::string before = fixture::ReadAll(in);
        std::filesystem::create_hard_link(in, dir.Path(std::string("M.") + which));
        run::Options o;
        o.dir = dir.Path();
        o.env = {"IMDIR=" + dir.Path()};
        run::Result r = run::Tool(dir, {"mips", in, "M"}, o);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("it is the input file"), std::string::npos) << r.err;
        EXPECT_EQ(fixture::ReadAll(in), before);
    }
}

TEST(ToolOutputs, AFullDiskOrAFileSizeLimitLeavesWhatWasThere)
{
    // The old picture stays whole, no temporary is left, and the failure
    // is reported with its reason (the full disk by a write that fails
    // after 1000 bytes, the limit by the kernel's SIGXFSZ).
    // A thumbnail over a file (a thumbnail service's) tries the limit and
    // reserves its room before it writes a byte: the failure is reported
    // instead of the kernel's SIGXFSZ.
    struct {
        const char *name;
        bool full;
        const char *err;
        int status;
    } rows[] = {
        {"a full disk", true, "No space left on device", 1},
        {"a file-size limit", false, "", 128 + SIGXFSZ},
    };
    for (const Verb &verb : VERBS)
        for (auto &row : rows)
            for (bool existed : {true, false}) {
                SCOPED_TRACE(std::string(verb.name) + ": " + row.name + (existed ? ", over a picture" : ", new"));
                fixture::TempDir dir;
                std::vector<double> v;
                for (int i = 0; i < 300 * 300; i++)
                    v.push_back((double)((i * 7919LL) % 3001));
                std::string in = dir.Write("big.fits", ImageHeader(16, {300, 300}) + fixture::Padded(fixture::Samples(16, v)));
                std::string out = dir.Path("out.png");
                if (existed)
                    dir.Write("out.png", "the old picture");
                run::Options o;
                if (row.full) {
                    o = run::WithFaults("SKORVANE_FAULT_FULL=1000");
                } else {
                    o.fileSize = 1000;
                }
                run::Result r = run::Tool(dir, verb.args(in, out), o);
                bool inPlace = existed && std::string(verb.name) == "thumbnail";
                EXPECT_EQ(r.status, inPlace ? 1 : row.status) << r.err;
                EXPECT_NE(r.err.find(inPlace && !row.full ? "File too large" : row.err), std::string::npos) << r.err;
                if (existed)
                    EXPECT_EQ(fixture::ReadAll(out), "the old picture");
                else
                    EXPECT_FALSE(std::filesystem::exists(out));
                for (auto &e : std::filesystem::directory_iterator(dir.Path()))
                    EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
            }
}

TEST(ToolOutputs, ConcurrentThumbnailsOfOneNameLeaveAWholePicture)
{
    // Four thumbnails of one file at four sizes to one name at once, again
    // and again: after each round the name holds one of the four pictures
    // whole.
    fixture::TempDir dir;
    // Noise, so that each picture takes many writes.
    std::vector<double> v;
    uint32_t x = 1;
    for (int i = 0; i < 1000 * 1000; i++) {
        x = x * 1664525u + 1013904223u;
        v.push_back((double)(x >> 20));
    }
    std::string in = dir.Write("big.fits", ImageHeader(16, {1000, 1000}) + fixture::Padded(fixture::Samples(16, v)));
    std::string out = dir.Path("shared.png");
    const unsigned sizes[] = {1000, 800, 600, 400};
    for (int round = 0; round < 15; round++) {
        std::vector<pid_t> pids;
        for (int i = 0; i < 4; i++)
            pids.push_back(run::Start({"thumbnail", "--size", std::to_string(sizes[i]), in, out}, run::Options(),
                                      dir.Path("err" + std::to_string(i))));
        for (pid_t p : pids)
            EXPECT_EQ(run::Wait(p), 0);
        unsigned w = 0, h = 0;
        size_t n = fixture::ReadPng(out, &w, &h).size();
        EXPECT_TRUE(w == h && n == (size_t)w * h &&
                    std::find(std::begin(sizes), std::end(sizes), w) != std::end(sizes))
            << "round " << round << ": " << w << " x " << h;
    }

    // The worst turn, arranged: the large picture's writer stops half-way
    // through its write, a small one is started meanwhile (it waits for
    // the first to finish, or writes at once), then the first goes on.
    // The name ends with one whole picture.
    run::Options stopper;
    stopper = run::WithFaults("SKORVANE_FAULT_STOP=100000");
    pid_t large = run::Start({"thumbnail", "--size", "1000", in, out}, stopper, dir.Path("err-large"));
    int s = 0;
    ASSERT_EQ(waitpid(large, &s, WUNTRACED), large);
    ASSERT_TRUE(WIFSTOPPED(s));
    pid_t small = run::Start({"thumbnail", "--size", "400", in, out}, run::Options(), dir.Path("err-small"));
    // Until the small one has ended or waits for the lock.
    for (;;) {
        if (waitpid(small, &s, WNOHANG) == small) {
            small = -1;
            break;
        }
        std::string locks = fixture::ReadAll("/proc/locks");
        if (locks.find("-> FLOCK  ADVISORY  WRITE " + std::to_string(small) + " ") != std::string::npos)
            break;
        usleep(1000);
    }
    kill(large, SIGCONT);
    EXPECT_EQ(run::Wait(large), 0);
    if (small > 0) {
        EXPECT_EQ(run::Wait(small), 0);
    }
    unsigned w = 0, h = 0;
    size_t n = fixture::ReadPng(out, &w, &h).size();
    EXPECT_TRUE((w == 1000 || w == 400) && n == (size_t)w * w) << w << " x " << h;
}
