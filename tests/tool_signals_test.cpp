/*
 * skorvane-tool under signals: every catchable signal that ends a process
 * (GNU sort's list), sent while a picture is being written, to one render
 * and to a batch, caught or ignored at start: a caught one leaves no
 * temporary file and ends the tool by that signal; one ignored at start
 * (nohup, a script's background job) stays ignored and the run completes.
 * Temporary names are random in every process.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/fixture.h"
#include "tests/png_reader.h"
#include "tests/run.h"

using fixture::ImageHeader;

namespace {

const int SIGNALS[] = {SIGALRM, SIGHUP,    SIGINT,  SIGPIPE, SIGQUIT, SIGTERM, SIGUSR1,
                       SIGUSR2, SIGVTALRM, SIGXCPU, SIGXFSZ, SIGPROF, SIGPOLL};

std::string Noise(const fixture::TempDir &dir, const std::string &name, int side)
{
    std::vector<double> v;
    uint32_t x = 7;
    for (int i = 0; i < side * side; i++) {
        x = x * 1664525u + 1013904223u;
        v.push_back((double)(x >> 20));
    }
    return dir.Write(name, ImageHeader(16, {side, side}) + fixture::Padded(fixture::Samples(16, v)));
}

} // namespace

TEST(ToolSignals, OneRenderCaughtOrIgnoredAtStart)
{
    for (int sig : SIGNALS)
        for (bool ignored : {false, true}) {
            SCOPED_TRACE(std::string(strsignal(sig)) + (ignored ? ", ignored at start" : ""));
            fixture::TempDir dir;
            std::string in = Noise(dir, "in.fits", 300);
            std::string out = dir.Write("out.png", "the old picture");
            run::Options o = run::WithFaults("SKORVANE_FAULT_STOP=0");
            if (ignored)
                o.ignored = {sig};
            pid_t pid = run::Start({"render", in, out}, o, dir.Path("err"));
            int s = 0;
            ASSERT_EQ(waitpid(pid, &s, WUNTRACED), pid);
            ASSERT_TRUE(WIFSTOPPED(s)) << "the tool ended before it wrote";
            ASSERT_EQ(run::Temporaries(dir.Path()).size(), 1u);
            kill(pid, sig);
            kill(pid, SIGCONT);
            int status = run::Wait(pid);
            EXPECT_EQ(run::Temporaries(dir.Path()), std::vector<std::string>{});
            unsigned w = 0, h = 0;
            if (ignored) {
                EXPECT_EQ(status, 0) << fixture::ReadAll(dir.Path("err"));
                EXPECT_EQ(fixture::ReadPng(out, &w, &h).size(), 300u * 300);
            } else {
                EXPECT_EQ(status, 128 + sig);
                EXPECT_EQ(fixture::ReadAll(out), "the old picture");
            }
        }
}

TEST(ToolSignals, ABatchCaughtOrIgnoredAtStart)
{
    for (int sig : SIGNALS)
        for (bool ignored : {false, true}) {
            SCOPED_TRACE(std::string(strsignal(sig)) + (ignored ? ", ignored at start" : ""));
            fixture::TempDir dir;
            std::string a = Noise(dir, "a.fits", 300), b = Noise(dir, "b.fits", 200);
            std::filesystem::create_directory(dir.Path("out"));
            run::Options o = run::WithFaults("SKORVANE_FAULT_STOP=0");
            if (ignored)
                o.ignored = {sig};
            pid_t pid = run::Start({"render", "--out-dir", dir.Path("out"), "--jobs", "1", a, b}, o, dir.Path("err"));
            pid_t worker = run::StoppedWorker(pid);
            ASSERT_GT(worker, 0) << "the batch ended before a worker wrote";
            ASSERT_EQ(run::Temporaries(dir.Path("out")).size(), 1u);
            // Ignored: sent to the whole group, as a terminal's hangup is;
            // caught: to the parent alone, which stops its workers.
            kill(ignored ? -pid : pid, sig);
            // The parent's word to its stopped worker arrives before the
            // worker goes on.
            if (!ignored)
                run::WaitForPending(worker, SIGTERM);
            kill(worker, SIGCONT);
            int status = run::Wait(pid);
            EXPECT_EQ(run::Temporaries(dir.Path("out")), std::vector<std::string>{});
            unsigned w = 0, h = 0;
            if (ignored) {
                EXPECT_EQ(status, 0) << fixture::ReadAll(dir.Path("err"));
                EXPECT_EQ(fixture::ReadPng(dir.Path("out/a.png"), &w, &h).size(), 300u * 300);
                EXPECT_EQ(fixture::ReadPng(dir.Path("out/b.png"), &w, &h).size(), 200u * 200);
            } else {
                EXPECT_EQ(status, 128 + sig);
                EXPECT_FALSE(std::filesystem::exists(dir.Path("out/a.png")));
            }
        }
}

TEST(ToolSignals, TemporaryNamesAreRandomInEveryProcess)
{
    // Two processes stopped with their temporary files made: the random
    // parts of the names differ (an unseeded generator gives every
    // process the same first name).
    fixture::TempDir dir;
    std::string in = Noise(dir, "in.fits", 100);
    std::vector<pid_t> pids;
    for (const char *out : {"one.png", "two.png"}) {
        pid_t pid = run::Start({"render", in, dir.Path(out)}, run::WithFaults("SKORVANE_FAULT_STOP=0"), dir.Path("err"));
        int s = 0;
        ASSERT_EQ(waitpid(pid, &s, WUNTRACED), pid);
        ASSERT_TRUE(WIFSTOPPED(s));
        pids.push_back(pid);
    }
    std::vector<std::string> names = run::Temporaries(dir.Path());
    ASSERT_EQ(names.size(), 2u);
    std::string r0 = names[0].substr(names[0].find_last_of("-") + 1);
    std::string r1 = names[1].substr(names[1].find_last_of("-") + 1);
    EXPECT_NE(r0, r1);
    EXPECT_GE(r0.size(), 12u);
    for (pid_t p : pids) {
        kill(p, SIGCONT);
        EXPECT_EQ(run::Wait(p), 0);
    }
}
