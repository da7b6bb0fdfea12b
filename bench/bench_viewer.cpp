/*
 * The viewer's own paths on the offscreen platform: from the file
 * dialog's OK to the end of the first paint of a 4096 x 4096 float image,
 * against reading and scanning the same file; and from a slope slider
 * change to the recoloured client on the screen.
 */
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QWidget>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <string>
#include <vector>

#include "palette/palette.h"
#include "platform/win_internal.h"
#include "shell/skorvane.h"

namespace {

const int SIDE = 4096;

/* Writes a FITS file of the given cards (END added) and data, once. */
std::string WriteFits(const std::string &path, std::vector<std::string> cards, const std::string &data)
{
    FILE *f = fopen(path.c_str(), "wb");
    std::string h;
    cards.push_back("END");
    for (std::string card : cards) {
        card.resize(80, ' ');
        h += card;
    }
    h.resize(2880, ' ');
    fwrite(h.data(), 1, h.size(), f);
    fwrite(data.data(), 1, data.size(), f);
    fclose(f);
    return path;
}

/* A 4096 x 4096 file of random finite floats. */
const std::string &FloatFile()
{
    static std::string path = [] {
        std::string data((size_t)SIDE * SIDE * 4, '\0');
        uint32_t x = 7;
        for (size_t i = 0; i < data.size(); i++) {
            x = x * 1664525u + 1013904223u;
            data[i] = (char)(x >> 24);
        }
        for (size_t i = 0; i < data.size(); i += 4)
            data[i] = (char)(data[i] & 0xBF);  // finite floats
        return WriteFits("/tmp/skorvane-bench-viewer.fits",
                         {"SIMPLE  =                    T", "BITPIX  =                  -32",
                          "NAXIS   =                    2", "NAXIS1  =                 4096",
                          "NAXIS2  =                 4096"},
                         data);
    }();
    return path;
}

/* A 16 x 16 file, opened between two large ones. */
const std::string &SmallFile()
{
    static std::string path = WriteFits("/tmp/skorvane-bench-viewer-small.fits",
                                        {"SIMPLE  =                    T", "BITPIX  =                    8",
                                         "NAXIS   =                    2", "NAXIS1  =                   16",
                                         "NAXIS2  =                   16"},
                                        std::string(2880, '\x07'));
    return path;
}

/* The viewer's start-up, without its message loop. */
void StartViewer()
{
    static bool started = false;
    if (started)
        return;
    started = true;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    PlatformSetResources(&ViewerResources());
    strcpy(szErrMsgTitle, "Error Message");
    hab = WinInitialize(0);
    HPS desk = WinGetPS(HWND_DESKTOP);
    DevQueryCaps(GpiQueryDevice(desk), CAPS_ADDITIONAL_GRAPHICS, 1, &lHasPalMan);
    lHasPalMan &= CAPS_PALETTE_MANAGER;
    WinCreateMsgQueue(hab, 0);
    WinRegisterClass(hab, "Window", MainProc, CS_SIZEREDRAW, 0);
    ULONG fcf = FCF_TITLEBAR | FCF_SYSMENU | FCF_MENU | FCF_SIZEBORDER | FCF_MINBUTTON | FCF_MAXBUTTON;
    hwndFrame = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &fcf, "Window", "", 0, NULLHANDLE, ID_MAINWND, &hwndClient);
    WinSetWindowPos(hwndFrame, HWND_TOP, 100, 100, 400, 400, SWP_SIZE | SWP_MOVE | SWP_SHOW | SWP_ACTIVATE);
}

/* Dispatches until nothing is queued and nothing waits for its paint. */
void Pump()
{
    QMSG q;
    for (;;) {
        WinPostMsg(hwndClient, WM_USER + 99, MPVOID, MPVOID);
        while (WinGetMsg(hab, &q, NULLHANDLE, 0, 0) && q.msg != WM_USER + 99)
            WinDispatchMsg(hab, &q);
        if (!win::Peek<win::Client>(hwndClient)->invalid)
            break;
        /* Nothing queued now: the next message is the paint. */
        if (WinGetMsg(hab, &q, NULLHANDLE, 0, 0))
            WinDispatchMsg(hab, &q);
    }
    QCoreApplication::processEvents();
}

/* Opening a 4096 x 4096 -32 file and painting it, as File > New does.
   Kept (range 1): the same file opened again and again, so the FITS
   module's kept buffer serves each open, as when one steps through files of
   one size. Fresh: a small file opened in between lets the buffer go, so
   each open has the system supply the memory anew, as a first open
   does. */
void BM_OpenAndPaint(benchmark::State &state)
{
    StartViewer();
    Pump();
    std::string big = FloatFile(), small = SmallFile();
    for (auto _ : state) {
        if (state.range(0) == 0) {
            state.PauseTiming();
            strcpy(szFileName, small.c_str());
            CommandNewOpen(hwndClient);
            Pump();
            state.ResumeTiming();
        }
        strcpy(szFileName, big.c_str());
        CommandNewOpen(hwndClient);
        Pump();
    }
}

void BM_ReadAndScan(benchmark::State &state)
{
    static FITSHEADER hdr;
    FitsReadHeader(FloatFile().c_str(), &hdr);
    double *image;
    FitsAllocImage(&hdr, &image);
    for (auto _ : state) {
        FitsReadImage(&hdr, image);
        FitsGetFitsLimits(&hdr, image);
    }
    FitsFreeImage(&hdr, image);
}

void BM_SliderToScreen(benchmark::State &state)
{
    StartViewer();
    Pump();
    USHORT arm = 1;
    QWidget *client = win::Peek(hwndClient)->widget;
    for (auto _ : state) {
        /* What the controller posts when the slope slider reports a move. */
        WinPostMsg(hwndClient, WM_CHGPALETTE, MPFROM2SHORT(arm, 200), MPFROM2SHORT(20, 200));
        arm = (USHORT)(arm % 199 + 1);
        QMSG q;
        WinGetMsg(hab, &q, NULLHANDLE, 0, 0);
        WinDispatchMsg(hab, &q);
        client->repaint();  /* the presentation the change asked for, now */
    }
}

/* The first open in a fresh process: this program started again as a
   child that opens the file once and reports how long the open took, from
   the file dialog's OK to the end of the first paint. */
void BM_FirstOpen(benchmark::State &state)
{
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    self[n > 0 ? n : 0] = '\0';
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    std::string cmd = std::string(self) + " --first-open " + FloatFile() + " 2>/dev/null";
    for (auto _ : state) {
        FILE *child = popen(cmd.c_str(), "r");
        double seconds = -1;
        if (child == nullptr || fscanf(child, "%lf", &seconds) != 1 || pclose(child) != 0 || seconds < 0) {
            state.SkipWithError("the child did not report");
            break;
        }
        state.SetIterationTime(seconds);
    }
}

/* The child's side of BM_FirstOpen. */
int FirstOpenChild(const char *file)
{
    StartViewer();
    Pump();
    strcpy(szFileName, file);
    auto start = std::chrono::steady_clock::now();
    CommandNewOpen(hwndClient);
    Pump();
    printf("%.9f\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    return 0;
}

} // namespace

BENCHMARK(BM_ReadAndScan)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenAndPaint)->ArgName("kept")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FirstOpen)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_SliderToScreen)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    if (argc == 3 && strcmp(argv[1], "--first-open") == 0)
        return FirstOpenChild(argv[2]);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
