/*
 * The viewer run in this process as a user would use it, on Qt's offscreen
 * platform: the viewer's own main runs its loops while a script of steps,
 * driven by a timer inside those loops, chooses menu entries, answers the
 * file dialog and the boxes, and moves the sliders. Expected values come
 * from the colour map and ramp formulas, worked out here.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QUrl>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cmath>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "palette/palette.h"
#include "platform/win_internal.h"
#include "shell/skorvane.h"
#include "tests/fixture.h"
#include "tests/gzip.h"
#include "tests/png_reader.h"

int SkorvaneMain(int argc, char *argv[]);

namespace {

using Step = std::function<bool()>;  /* true once done; false: try again */

int paints;
PFNWP viewerProc;

/* Called after every message the client's procedure has handled. */
std::function<void(ULONG msg)> afterMessage;

MRESULT CountingProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == WM_PAINT)
        paints++;
    MRESULT r = viewerProc(hwnd, msg, mp1, mp2);
    if (afterMessage)
        afterMessage(msg);
    return r;
}

/* Puts the viewer's globals back to their start-of-program values. */
void ResetViewer()
{
    hab = NULLHANDLE;
    hwndFrame = hwndClient = NULLHANDLE;
    lHasPalMan = 0;
    szFileName[0] = szFitsName[0] = '\0';
    bNewFileRead = 0;
    bFirstIteration = 1;
    memset(&FITSHeader, 0, sizeof FITSHeader);
    Image = nullptr;
    ZeroPoint = Slope = 0;
    PalSlope = PalIntercept = 0;
    bNegative = 0;
    lColorsToShow = PAL_MAXCOLORS;
    hpal = NULLHANDLE;
    hps = NULLHANDLE;
    hdc = NULLHANDLE;
    mpSlopeState = mpInterceptState = MPVOID;
    paints = 0;
}

/* Runs the viewer to its end with the steps acting as the user; returns
   its exit status. A step that never completes fails the test and quits. */
int RunViewer(std::vector<Step> steps, std::vector<std::string> args = {})
{
    ResetViewer();
    win::EnsureApp();
    size_t next = 0;
    int tries = 0;
    bool hooked = false;
    QTimer timer;
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (!hooked && win::Peek(hwndClient)) {
            viewerProc = win::Peek(hwndClient)->proc;
            win::Peek(hwndClient)->proc = CountingProc;
            hooked = true;
        }
        if (next >= steps.size()) {
            // A box nobody expected would keep the viewer waiting for ever.
            if (QWidget *m = QApplication::activeModalWidget(); m && ++tries > 400) {
                ADD_FAILURE() << "an unexpected window stayed open: " << m->windowTitle().toStdString();
                m->hide();
                WinPostMsg(NULLHANDLE, WM_QUIT, MPVOID, MPVOID);
            }
            return;
        }
        if (steps[next]()) {
            next++;
            tries = 0;
        } else if (++tries > 400) {
            ADD_FAILURE() << "step " << next << " never completed";
            next = steps.size();
            if (QWidget *m = QApplication::activeModalWidget())
                m->hide();
            WinPostMsg(NULLHANDLE, WM_QUIT, MPVOID, MPVOID);
        }
    });
    timer.start();
    args.insert(args.begin(), "skorvane");
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int status = SkorvaneMain((int)args.size(), argv.data());
    timer.stop();
    EXPECT_EQ(next, steps.size()) << "the viewer ended before its script";
    QApplication::processEvents();
    return status;
}

template <class T> T *Modal(const QString &title = QString())
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        auto *t = qobject_cast<T *>(w);
        if (t && t->isVisible() && (title.isEmpty() || t->windowTitle() == title))
            return t;
    }
    return nullptr;
}

/* Chooses a menu entry by its text, as a click would. */
Step Choose(const QString &text)
{
    return [text] {
        QWidget *frame = win::Peek(hwndFrame) ? win::Peek(hwndFrame)->widget : nullptr;
        if (frame == nullptr || QApplication::activeModalWidget())
            return false;
        for (QAction *a : frame->findChildren<QAction *>())
            if (a->text() == text && a->isEnabled()) {
                a->trigger();
                return true;
            }
        return false;
    };
}

/* Answers the file dialog with a path (OK) or with Cancel (empty path). */
Step AnswerFileDialog(std::string path)
{
    return [path] {
        auto *d = Modal<QFileDialog>("Open new FITS file");
        if (d == nullptr)
            return false;
        if (path.empty()) {
            d->reject();
        } else {
            d->selectFile(QString::fromStdString(path));
            QMetaObject::invokeMethod(d, "accept", Qt::DirectConnection);
        }
        return true;
    };
}

/* Checks the error box's text and title, then presses its Cancel. */
Step ExpectErrorBox(std::string text)
{
    return [text] {
        auto *box = Modal<QMessageBox>("Error Message");
        if (box == nullptr)
            return false;
        // The box may break a long path after its slashes, invisibly.
        EXPECT_EQ(box->text().toStdString(), text);
        EXPECT_EQ(box->icon(), QMessageBox::Critical);
        EXPECT_NE(box->button(QMessageBox::Cancel), nullptr);
        box->button(QMessageBox::Cancel)->click();
        return true;
    };
}

Step Check(std::function<void()> f)
{
    return [f] {
        if (QApplication::activeModalWidget())
            return false;
        f();
        return true;
    };
}

/* Waits until no message and no paint is pending. */
Step Settle()
{
    return [] {
        auto c = win::Peek<win::Client>(hwndClient);
        return c && !c->invalid && win::QueuedMessages() == 0 && !QApplication::activeModalWidget();
    };
}

/* The ids left in the system menu of the dialog a widget stands for. */
std::vector<USHORT> SysMenuIds(QWidget *dialog)
{
    HWND sys = WinWindowFromID(win::FromWidget(dialog), FID_SYSMENU);
    MENUITEM mi{};
    WinSendMsg(sys, MM_QUERYITEM, MPFROM2SHORT(SC_SYSMENU, FALSE), MPFROMP(&mi));
    std::vector<USHORT> ids;
    SHORT count = (SHORT)SHORT1FROMMR(WinSendMsg(mi.hwndSubMenu, MM_QUERYITEMCOUNT, MPVOID, MPVOID));
    for (SHORT pos = 0; pos < count; pos++)
        ids.push_back(SHORT1FROMMR(WinSendMsg(mi.hwndSubMenu, MM_ITEMIDFROMPOSITION, MPFROMSHORT(pos), MPVOID)));
    return ids;
}

LONG Pel(LONG x, LONG y)
{
    POINTL p = {x, y};
    return GpiQueryPel(hps, &p);
}

QRgb Shown(LONG x, LONG y)
{
    QWidget *w = win::Peek(hwndClient)->widget;
    return w->grab().toImage().pixel(x, w->height() - 1 - y);
}

ULONG Grey(int g)
{
    return 0x01000000u + (ULONG)g * 65793u;
}

/* A 16-bit image whose sample at (x, y) is x + 3y, so that every pel
   tells which pixel it shows. */
struct Fixture {
    fixture::TempDir dir;
    std::string path;
    static const int W = 20, H = 10;
    Fixture()
    {
        std::vector<double> v;
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++)
                v.push_back(x + 3 * y);
        path = dir.Write("ramp.fits", fixture::ImageHeader(16, {W, H}) + fixture::Padded(fixture::Samples(16, v)));
    }
    /* The index of pixel (x, y): Min 0, Max 19 + 27 = 46. */
    static LONG Index(int x, int y) { return (LONG)(int64_t)((x + 3 * y - 0.0) * (64.0 / 46.0)); }
    static LONG Left() { return 200 - W / 2; }
    static LONG Bottom() { return 200 - H / 2; }
};

void ExpectPicture()
{
    for (int y = 0; y < Fixture::H; y++)
        for (int x = 0; x < Fixture::W; x++)
            ASSERT_EQ(Pel(Fixture::Left() + x, Fixture::Bottom() + y), Fixture::Index(x, y)) << x << "," << y;
    EXPECT_EQ(Pel(Fixture::Left() - 1, Fixture::Bottom()), CLR_BACKGROUND);
}

} // namespace

TEST(Viewer, StartsWithItsCaptionPlaceAndAnEmptyPicture)
{
    int status = RunViewer({
        Settle(),
        Check([] {
            char caption[64];
            WinQueryWindowText(hwndFrame, sizeof caption, caption);
            EXPECT_STREQ(caption, "Skorvane, , Version 0.2");
            SWP swp;
            WinQueryWindowPos(hwndFrame, &swp);
            EXPECT_EQ(swp.x, 100);
            EXPECT_EQ(swp.y, 100);
            EXPECT_EQ(swp.cx, 400);
            EXPECT_EQ(swp.cy, 400);
            EXPECT_EQ(bFirstIteration, 0);  // the first paint came
            EXPECT_GE(paints, 1);
            EXPECT_EQ(Pel(200, 200), CLR_BACKGROUND);
            EXPECT_EQ(lColorsToShow, 64);
            EXPECT_EQ(ulColorTable[63], Grey(252));
        }),
        Choose("&Refresh"),
        Settle(),
        Check([] { EXPECT_EQ(Pel(200, 200), CLR_BACKGROUND); }),
        Choose("&Quit"),
    });
    EXPECT_EQ(status, 0);
}

TEST(Viewer, DisplayColoursSetTheRampAndNoPaletteManagerEndsTheProgram)
{
    for (auto [colors, expected] : {std::pair{"256", 64}, std::pair{"16", 16}}) {
        setenv("SKORVANE_DISPLAY_COLORS", colors, 1);
        RunViewer({Settle(), Check([expected = expected] {
                       EXPECT_EQ(lColorsToShow, expected);
                       EXPECT_EQ(ulColorTable[1], Grey(256 / expected));
                   }),
                   Choose("&Quit")});
    }
    unsetenv("SKORVANE_DISPLAY_COLORS");
    setenv("SKORVANE_PALETTE_MANAGER", "0", 1);
    int status = RunViewer({ExpectErrorBox("Palette Manager unavailable")});
    unsetenv("SKORVANE_PALETTE_MANAGER");
    EXPECT_NE(status, 0);
    EXPECT_EQ(hpal, NULLHANDLE);
}

TEST(Viewer, AFailedAllocationDrawsNothingUntilAFileOpens)
{
    Fixture f;
    // More samples than 32 bits count: refused on any machine, whatever
    // its memory.
    std::string huge = f.dir.Write("huge.fits", fixture::ImageHeader(8, {65535, 65535, 2}));
    std::vector<LONG> before;
    auto pels = [] {
        RECTL r;
        WinQueryWindowRect(hwndClient, &r);
        std::vector<LONG> all;
        for (LONG y = 0; y < r.yTop; y++)
            for (LONG x = 0; x < r.xRight; x++)
                all.push_back(Pel(x, y));
        return all;
    };
    RunViewer({
        Settle(),
        Choose("&New"),
        AnswerFileDialog(f.path),
        Settle(),
        Check([&] { before = pels(); }),
        Choose("&New"),
        AnswerFileDialog(huge),
        ExpectErrorBox(" Not enough memory to open image"),
        Choose("&Refresh"),
        Settle(),
        Check([&] {
            EXPECT_EQ(Image, nullptr);
            EXPECT_EQ(FITSHeader.pImage, nullptr);
            // The paints after the failure drew nothing: no pel comes from
            // the buffer that is missing (index 0 over the client, or worse,
            // whatever memory held); the picture stays as it was.
            std::vector<LONG> after = pels();
            ASSERT_EQ(after.size(), before.size());
            size_t changed = 0;
            for (size_t i = 0; i < after.size(); i++)
                changed += after[i] != before[i];
            EXPECT_EQ(changed, 0u);
        }),
        Choose("&New"),
        AnswerFileDialog(f.path),
        Settle(),
        Check([] { ExpectPicture(); }),
        Choose("&Quit"),
    });
}

TEST(Viewer, InvertRecoloursWithoutARepaintAndTwiceRestores)
{
    Fixture f;
    int before = 0;
    RunViewer({
        Settle(),
        Choose("&New"),
        AnswerFileDialog(f.path),
        Settle(),
        Check([&] { before = paints; }),
        Choose("&Invert"),
        Settle(),
        Check([&] {
            EXPECT_EQ(bNegative, -1);
            EXPECT_EQ(ulColorTable[0], Grey(252));
            LONG i = Fixture::Index(3, 0);
            int g = 4 * (63 - i);
            EXPECT_EQ(Shown(Fixture::Left() + 3, Fixture::Bottom()), qRgb(g, g, g));
            EXPECT_EQ(paints, before);
        }),
        Choose("&Invert"),
        Settle(),
        Check([&] {
            EXPECT_EQ(bNegative, 0);
            EXPECT_EQ(ulColorTable[0], Grey(0));
            EXPECT_EQ(paints, before);
        }),
        Choose("&Quit"),
    });
}

namespace {

QSlider *Slider(QDialog *d, int which)
{
    QList<QSlider *> s = d->findChildren<QSlider *>();
    std::sort(s.begin(), s.end(), [](QSlider *a, QSlider *b) { return a->y() < b->y(); });
    return s.size() == 2 ? s[which] : nullptr;
}

} // namespace

TEST(Viewer, PaletteControllerSlidersRemapThePictureWhileItIsOpen)
{
    Fixture f;
    int before = 0;
    USHORT slopeTrack = 0, interceptTrack = 0;
    auto controller = [] { return Modal<QDialog>("Palette controler"); };
    RunViewer({
        Settle(),
        Choose("&New"),
        AnswerFileDialog(f.path),
        Settle(),
        Choose("&Controler"),
        [&] {
            QDialog *d = controller();
            if (d == nullptr)
                return false;
            // Opening sets the arms, and the sliders report them: the slope
            // arm near half its track (59 of 120 pels would be 0.4917), the
            // intercept arm at 0.
            slopeTrack = SHORT2FROMMP(mpSlopeState);
            interceptTrack = SHORT2FROMMP(mpInterceptState);
            EXPECT_GT(slopeTrack, 0);
            EXPECT_EQ(interceptTrack, slopeTrack);
            EXPECT_NEAR((double)SHORT1FROMMP(mpSlopeState) / slopeTrack, 0.4917, 0.01);
            EXPECT_EQ(SHORT1FROMMP(mpInterceptState), 0);
            // The slope arm is asked for just short of half its track (half
            // a track of T pels, less a hair, truncated: T / 2 - 1 or
            // (T - 1) / 2), from 48.5 to 49.5 of its 99 steps on any track
            // of 100 pels or more: it snaps to stop 49, and reports the
            // pels of that stop, 49 / 99 of the track.
            EXPECT_EQ(Slider(d, 0)->value(), 49);
            EXPECT_EQ(SHORT1FROMMP(mpSlopeState), (USHORT)std::lround(49.0 * slopeTrack / 99));
            before = paints;
            Slider(d, 0)->setValue(75);  // the user drags the slope arm to 75 of 99 steps
            return true;
        },
        [&] {
            // Wait for the re-mapping itself: the palette's slope, once the
            // posted message has run while the dialog is open. 75/99 of a
            // right angle, within half a pel of a track of 100 pels or
            // more: tan(0.7576 x pi/2) = 2.498, from 2.442 to 2.556.
            if (PalSlope < 1.5)
                return false;
            QDialog *d = controller();
            EXPECT_NE(d, nullptr);
            EXPECT_GT(PalSlope, 2.44);
            EXPECT_LT(PalSlope, 2.56);
            EXPECT_EQ(PalIntercept, 0.0);
            // The ramp: grey 4 x slope x i, clamped at 255.
            for (int i : {1, 10, 40})
                EXPECT_EQ(ulColorTable[i], Grey(std::min(255, (int)(i * 4 * PalSlope)))) << i;
            LONG index = Fixture::Index(2, 1);
            int g = std::min(255, (int)(index * 4 * PalSlope));
            EXPECT_EQ(Shown(Fixture::Left() + 2, Fixture::Bottom() + 1), qRgb(g, g, g));
            EXPECT_EQ(paints, before);
            // Escape is answered and leaves the dialog open.
            QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(d, &esc);
            return true;
        },
        [&] {
            QDialog *d = controller();
            if (d == nullptr) {
                ADD_FAILURE() << "Escape closed the dialog";
                return true;
            }
            Slider(d, 1)->setValue(50);
            return true;
        },
        [&] {
            // The intercept arm at 50 of 99 steps: about half the palette.
            if (PalIntercept == 0.0)
                return false;
            EXPECT_NEAR(PalIntercept, 50.0 / 99, 0.006);
            for (QPushButton *b : controller()->findChildren<QPushButton *>())
                if (b->text() == "OK")
                    b->click();
            return true;
        },
        Settle(),
        Check([&] { EXPECT_EQ(controller(), nullptr); }),
        // Reopened, the arms show the mapping in force.
        Choose("&Controler"),
        [&] {
            QDialog *d = controller();
            if (d == nullptr)
                return false;
            // The intercept arm is asked for at the pels stop 50 reported
            // (50 / 99 of the track, rounded: 83 of 165 pels), which lie
            // within half a stop of stop 50 (83 x 99 / 165 = 49.8): it
            // snaps back to it exactly.
            EXPECT_EQ(Slider(d, 1)->value(), 50);
            EXPECT_NEAR(Slider(d, 0)->value(), 75, 1);
            EXPECT_FALSE(d->findChild<QCheckBox *>()->isEnabled());
            EXPECT_EQ(SysMenuIds(d), (std::vector<USHORT>{SC_MOVE, SC_CLOSE}));
            for (QPushButton *b : d->findChildren<QPushButton *>())
                if (b->text() == "OK")
                    b->click();
            return true;
        },
        Choose("&Quit"),
    });
}

TEST(Viewer, ScreenReadersHearTheSlidersByTheirTextsInTheDialogsScale)
{
    RunViewer({
        Settle(),
        Choose("&Controler"),
        [] {
            auto *d = Modal<QDialog>("Palette controler");
            if (d == nullptr)
                return false;
            // value: the arm's increment of 0 ... 99; then the value text,
            // the interface's value, and the value the scale asks for.
            struct {
                int slider;
                const char *name, *description;
                int step;
                const char *text;
                double value;
            } rows[] = {
                {0, "Slope", "from 0 % to 100 %", 0, "0 %", 0},
                {0, "Slope", "from 0 % to 100 %", 49, "49 %", 4900.0 / 99},
                {0, "Slope", "from 0 % to 100 %", 99, "100 %", 100},
                {1, "Intercept", "from 0 to 1", 0, "0.00", 0},
                {1, "Intercept", "from 0 to 1", 33, "0.33", 33.0 / 99},
                {1, "Intercept", "from 0 to 1", 99, "1.00", 1},
            };
            for (auto &r : rows) [&] {
                SCOPED_TRACE(std::string(r.name) + " " + r.text);
                QSlider *s = Slider(d, r.slider);
                QAccessibleInterface *a = QAccessible::queryAccessibleInterface(s);
                EXPECT_EQ(a->role(), QAccessible::Slider);
                EXPECT_EQ(a->text(QAccessible::Name), r.name);
                EXPECT_EQ(a->text(QAccessible::Description), r.description);
                s->setValue(r.step);
                EXPECT_EQ(a->text(QAccessible::Value), r.text);
                ASSERT_NE(a->valueInterface(), nullptr);
                EXPECT_NEAR(a->valueInterface()->currentValue().toDouble(), r.value, 1e-9);
                // Set through the interface in the scale: the arm goes to the step.
                s->setValue(r.step == 0 ? 99 : 0);
                a->valueInterface()->setCurrentValue(r.value);
                EXPECT_EQ(s->value(), r.step);
                // The text beside it labels it, and says so.
                auto labels = a->relations(QAccessible::Label);
                ASSERT_EQ(labels.size(), 1u);
                EXPECT_EQ(labels[0].first->text(QAccessible::Name), r.name);
                auto labelled = labels[0].first->relations(QAccessible::Labelled);
                ASSERT_EQ(labelled.size(), 1u);
                EXPECT_EQ(labelled[0].first->object(), s);
            }();
            for (QPushButton *b : d->findChildren<QPushButton *>())
                if (b->text() == "OK")
                    b->click();
            return true;
        },
        Choose("&Quit"),
    });
}

TEST(Viewer, ProductInformationShowsNameVersionAndContact)
{
    RunViewer({
        Settle(),
        Choose("&Product information"),
        [] {
            auto *d = Modal<QDialog>("Product Info");
            if (d == nullptr)
                return false;
            QStringList texts;
            for (QLabel *l : d->findChildren<QLabel *>())
                texts << l->text();
            EXPECT_TRUE(texts.contains("Skorvane"));
            EXPECT_TRUE(texts.contains("FITS image viewer"));
            EXPECT_TRUE(texts.contains("Version 0.2"));
            EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const QString &t) { return t.startsWith("InterNet: "); }));
            // Its system menu keeps no greyed entry and no separator.
            EXPECT_EQ(SysMenuIds(d), (std::vector<USHORT>{SC_MOVE, SC_CLOSE}));
            QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(d, &esc);
            return true;
        },
        [] {
            auto *d = Modal<QDialog>("Product Info");
            EXPECT_NE(d, nullptr);  // Escape leaves it open
            if (d == nullptr)
                return true;
            for (QPushButton *b : d->findChildren<QPushButton *>())
                if (b->text() == "OK")
                    b->click();
            return true;
        },
        Settle(),
        Check([] { EXPECT_EQ(Modal<QDialog>("Product Info"), nullptr); }),
        Choose("&Quit"),
    });
}

namespace {

/* Records, for every paint of the client widget on the screen, whether
   the busy pointer was showing. */
class PaintWatch : public QObject {
public:
    std::vector<bool> busyAtPaint;
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint)
            busyAtPaint.push_back(QGuiApplication::overrideCursor() &&
                                  QGuiApplication::overrideCursor()->shape() == Qt::WaitCursor);
        return false;
    }
};

} // namespace

TEST(Viewer, OpeningShowsTheEraseAndTheBusyPointerUntilThePictureIsDrawn)
{
    Fixture f;
    PaintWatch watch;
    RunViewer({
        Settle(),
        Choose("&New"),
        [&] {
            win::Peek(hwndClient)->widget->installEventFilter(&watch);
            return AnswerFileDialog(f.path)();
        },
        Settle(),
        Check([&] {
            // The erase reached the screen while the file was loading.
            EXPECT_NE(std::find(watch.busyAtPaint.begin(), watch.busyAtPaint.end(), true), watch.busyAtPaint.end());
            EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
            ExpectPicture();
        }),
        // A refused file gives the arrow back before its box.
        Choose("&New"),
        AnswerFileDialog(f.dir.Write("bad.fits", "SIMPLE  =                    F")),
        [] {
            if (Modal<QMessageBox>("Error Message") == nullptr)
                return false;
            EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
            return true;
        },
        ExpectErrorBox("Cannot open file " + f.dir.Path("bad.fits")),
        Choose("&Quit"),
    });
    auto c = win::Peek(hwndClient);
    if (c && c->widget)
        c->widget->removeEventFilter(&watch);
}

TEST(Viewer, AStartUpFailureShowsItsOwnTextOnceAndEnds)
{
    // Every window slot taken: the frame cannot be made.
    std::vector<HWND> taken;
    for (;;) {
        auto w = win::Create<win::Control>(win::W_STATIC);
        if (w == nullptr)
            break;
        taken.push_back(w->hwnd);
    }
    WinGetLastError(NULLHANDLE);
    // A second box, with a later call's complaint, would be left open and
    // fail the run.
    int status = RunViewer({ExpectErrorBox("No window is free.")});
    for (HWND h : taken)
        win::Destroy(h);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(hwndFrame, NULLHANDLE);
}

TEST(Viewer, CommandLineWithoutAWindow)
{
    struct {
        std::vector<std::string> args;
        int status;
        std::string out, err;  // the start of each
    } rows[] = {
        {{"--help"}, 0, "usage: skorvane [OPTION]... [FILE]\n", ""},
        {{"-h"}, 0, "usage: skorvane", ""},
        {{"--version"}, 0, "Skorvane 0.2\n", ""},
        {{"--bogus"}, 2, "", "skorvane: unknown option --bogus\nusage: skorvane"},
        {{"a.fits", "b.fits"}, 2, "", "skorvane: one file at a time\nusage: skorvane"},
    };
    for (auto &r : rows) {
        SCOPED_TRACE(r.args[0]);
        std::vector<std::string> args = r.args;
        args.insert(args.begin(), "skorvane");
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        hwndFrame = NULLHANDLE;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        int status = SkorvaneMain((int)args.size(), argv.data());
        std::string out = testing::internal::GetCapturedStdout(), err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, r.status);
        EXPECT_EQ(out.rfind(r.out, 0), 0u) << out;
        EXPECT_EQ(err.rfind(r.err, 0), 0u) << err;
        if (r.out.empty()) {
            EXPECT_EQ(out, "");
        }
        EXPECT_EQ(hwndFrame, NULLHANDLE);  // no window was made
    }
}

namespace {

/* Drops a file on the client as a file manager would: the drag enters,
   then the drop; true when the drop was taken. Other entries of the drop
   (a web address) are passed over. */
bool DropFile(const std::string &path)
{
    QWidget *c = win::Peek(hwndClient)->widget;
    QMimeData data;
    data.setUrls({QUrl("http://example.org/x.fits"), QUrl::fromLocalFile(QString::fromStdString(path))});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(c, &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(c, &drop);
    return drop.isAccepted();
}

} // namespace

TEST(Viewer, AReadAheadIsTakenOnlyWhileTheFileIsTheOneRead)
{
    fixture::TempDir dir;
    // Six samples from first on: what was taken shows in them.
    auto image = [](int first) {
        std::vector<double> v;
        for (int i = 0; i < 6; i++)
            v.push_back(first + i);
        return fixture::ImageHeader(16, {3, 2}) + fixture::Padded(fixture::Samples(16, v));
    };
    auto later = [](const std::string &path) {
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        timespec times[2] = {st.st_atim, st.st_mtim};
        times[1].tv_sec += 1;
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    };
    struct {
        const char *name;
        std::function<void(const std::string &)> change;
        bool sameName, taken;
    } rows[] = {
        {"unchanged", [](const std::string &) {}, true, true},
        {"rewritten in place, same size, later", [&](const std::string &p) {
             std::ofstream(p, std::ios::binary | std::ios::trunc) << image(100);
             later(p);
         }, true, false},
        {"replaced under its name", [&](const std::string &p) {
             std::string other = dir.Write("other.fits", image(100));
             ASSERT_EQ(rename(other.c_str(), p.c_str()), 0);
         }, true, false},
        {"grown", [&](const std::string &p) { std::ofstream(p, std::ios::binary | std::ios::app) << std::string(2880, '\0'); },
         true, false},
        {"removed", [](const std::string &p) { ASSERT_EQ(unlink(p.c_str()), 0); }, true, false},
        {"another file opened", [](const std::string &) {}, false, false},
    };
    for (auto &r : rows) {
        SCOPED_TRACE(r.name);
        FITSHeader = FITSHEADER{};
        Image = nullptr;
        std::string path = dir.Write("ahead.fits", image(10));
        MainStartReadAhead(path.c_str());
        MainJoinReadAhead();
        r.change(path);
        bool taken = MainTakeReadAhead(r.sameName ? path.c_str() : dir.Path("else.fits").c_str());
        EXPECT_EQ(taken, r.taken);
        if (r.taken) {
            ASSERT_NE(Image, nullptr);
            EXPECT_EQ(FITSHeader.NAXIS1, 3);
            EXPECT_EQ(FITSHeader.NAXIS2, 2);
            EXPECT_EQ(Image[0], 10);
            EXPECT_EQ(Image[5], 15);
            EXPECT_EQ(FITSHeader.Min, 10);
            EXPECT_EQ(FITSHeader.Max, 15);
        } else {
            // Left to the ordinary reading: the viewer's state untouched.
            EXPECT_EQ(Image, nullptr);
            EXPECT_EQ(FITSHeader.NAXIS1, 0);
        }
        FitsFreeImage(&FITSHeader, Image);
        Image = nullptr;
        FITSHeader = FITSHEADER{};
        unlink(path.c_str());
    }
}

TEST(Viewer, OpeningByMenuCommandLineOrDropGoodRefusedAndCancel)
{
    // Each way of opening a file, with a good file and a refused one: the
    // picture and caption, or the box with the picture and caption kept as
    // they were; then Cancel in the file dialog reads the last name again
    // (as it stands on disk then).
    Fixture f;
    std::string bad = f.dir.Write("bad.fits", "SIMPLE  =                    F");
    std::string dash = f.dir.Write("-x.fits", fixture::ReadAll(f.path));
    std::string changed = f.dir.Write("changed.fits", fixture::ReadAll(f.path));
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(f.dir.Path().c_str()), 0);
    const std::string untitled = "Skorvane, , Version 0.2";
    enum Way { MENU, COMMAND_LINE, DROP };
    auto caption = [] {
        char text[4096];
        WinQueryWindowText(hwndFrame, sizeof text, text);
        return std::string(text);
    };
    struct Row {
        const char *name;
        Way way;
        std::vector<std::string> open;  // the menu's or the drop's file, or the command line
        bool goodFirst;                 // a good file is shown before it
        std::string caption, error;     // after opening; the box's text, if any
        bool changes = false;           // the file changes on disk before Cancel
    } rows[] = {
        {"menu, good file", MENU, {f.path}, false, f.path, ""},
        {"menu, refused file", MENU, {bad}, true, f.path, "Cannot open file " + bad},
        {"menu, Cancel before any file", MENU, {""}, false, untitled, "Cannot open file "},
        {"menu, the file changes on disk", MENU, {changed}, false, changed, "", true},
        {"command line, good file", COMMAND_LINE, {f.path}, false, f.path, ""},
        {"command line, refused file", COMMAND_LINE, {"bad.fits"}, false, untitled, "Cannot open file " + bad},
        {"command line, relative path made absolute", COMMAND_LINE, {"ramp.fits"}, false, f.path, ""},
        {"command line, a name after --", COMMAND_LINE, {"--", "-x.fits"}, false, dash, ""},
        {"command line, missing file", COMMAND_LINE, {"none.fits"}, false, untitled,
         "Cannot open file " + f.dir.Path("none.fits")},
        {"drop, good file", DROP, {f.path}, false, f.path, ""},
        {"drop, refused file", DROP, {bad}, true, f.path, "Cannot open file " + bad},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        const bool good = r.error.empty();
        std::vector<Step> steps;
        std::vector<std::string> args;
        if (r.goodFirst) {
            steps.push_back(Choose("&New"));
            steps.push_back(AnswerFileDialog(f.path));
        }
        if (r.way != COMMAND_LINE)
            steps.push_back(Settle());
        if (r.way == MENU) {
            steps.push_back(Choose("&New"));
            steps.push_back(AnswerFileDialog(r.open[0]));
        } else if (r.way == COMMAND_LINE) {
            args = r.open;
        } else {
            std::string file = r.open[0];
            steps.push_back([file] {
                EXPECT_TRUE(DropFile(file));
                // Text alone is not a file: refused at the door.
                QMimeData text;
                text.setText("hello");
                QDragEnterEvent other(QPoint(10, 10), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
                QApplication::sendEvent(win::Peek(hwndClient)->widget, &other);
                EXPECT_FALSE(other.isAccepted());
                return true;
            });
        }
        for (int round = 0; round < 2; round++) {
            if (round == 1) {
                if (r.changes)
                    steps.push_back(Check([&] {
                        std::vector<double> v(Fixture::W * Fixture::H, 7.0);
                        v[0] = 0;
                        v[1] = 64;
                        f.dir.Write("changed.fits", fixture::ImageHeader(16, {Fixture::W, Fixture::H}) +
                                                        fixture::Padded(fixture::Samples(16, v)));
                    }));
                steps.push_back(Choose("&New"));
                steps.push_back(AnswerFileDialog(""));
            }
            if (!good)
                steps.push_back(ExpectErrorBox(r.error));
            steps.push_back(Settle());
            steps.push_back(Check([&, round] {
                EXPECT_EQ(caption(), r.caption);
                if (r.changes && round == 1) {
                    // Samples 0, 64 and 7s: 64 is index 64 x 64 / 64.
                    EXPECT_EQ(Pel(Fixture::Left() + 1, Fixture::Bottom()), 64);
                    EXPECT_EQ(Pel(Fixture::Left() + 2, Fixture::Bottom()), 7);
                } else if (r.caption != untitled) {
                    ExpectPicture();
                    // The opening map spreads 0 to 46 over 64 indices:
                    // sample 11 at (5, 2) is index 11 x 64 / 46 = 15.3,
                    // shown in grey 4 x 15; the largest, 46 at (19, 9),
                    // index 64, past the palette, in its last entry's grey.
                    EXPECT_EQ(Pel(Fixture::Left(), Fixture::Bottom()), 0);
                    EXPECT_EQ(Pel(Fixture::Left() + 5, Fixture::Bottom() + 2), 15);
                    EXPECT_EQ(Pel(Fixture::Left() + 19, Fixture::Bottom() + 9), 64);
                    EXPECT_EQ(Shown(Fixture::Left() + 5, Fixture::Bottom() + 2), qRgb(60, 60, 60));
                    EXPECT_EQ(Shown(Fixture::Left() + 19, Fixture::Bottom() + 9), qRgb(252, 252, 252));
                } else {
                    EXPECT_EQ(Pel(200, 200), CLR_BACKGROUND);
                }
            }));
        }
        steps.push_back(Choose("&Quit"));
        EXPECT_EQ(RunViewer(steps, args), 0);
    }
    ASSERT_EQ(chdir(cwd), 0);
}

TEST(Viewer, ACompressedFileOpensAsItsPlainOneByEveryWay)
{
    // The fixture's file as a gzip stream, named as archives name them:
    // the same picture by the command line, the menu and a drop; with its
    // CRC spoiled, the box says why, and what was read stays shown.
    Fixture f;
    const std::string plain = fixture::ReadAll(f.path);
    std::string gz = f.dir.Write("ramp.fits.gz", fixture::Gzip(plain));
    std::string bad = f.dir.Write("bad.fit.gz", fixture::SpoiledCrc(fixture::Gzip(plain)));
    auto picture = [] { return Check([] { ExpectPicture(); }); };
    EXPECT_EQ(RunViewer({Settle(), picture(), Choose("&Quit")}, {gz}), 0);
    EXPECT_EQ(RunViewer({Settle(), Choose("&New"), AnswerFileDialog(gz), Settle(), picture(),
                         [gz] { return DropFile(gz); }, Settle(), picture(), Choose("&New"), AnswerFileDialog(bad),
                         ExpectErrorBox("Cannot open file " + bad + ": the gzip stream is damaged (incorrect data check)"),
                         Settle(), picture(), Choose("&Quit")}),
              0);
}

TEST(Viewer, QtsOwnOptionsOnTheCommandLineAreLeftToQt)
{
    Fixture f;
    for (std::vector<std::string> args : {std::vector<std::string>{"-style", "fusion", f.path},
                                          std::vector<std::string>{"-platform", "offscreen", f.path},
                                          std::vector<std::string>{"--style=fusion", f.path}}) {
        SCOPED_TRACE(args[0]);
        EXPECT_EQ(RunViewer({Settle(), Check([&] {
                                 char text[4096];
                                 WinQueryWindowText(hwndFrame, sizeof text, text);
                                 EXPECT_EQ(std::string(text), f.path);
                                 ExpectPicture();
                             }),
                             Choose("&Quit")},
                            args),
                  0);
    }
}

TEST(Viewer, DropsWaitingTogetherEachOpenWithAPathOfTheirOwn)
{
    // Several drops before the loop turns: each message carries its own
    // path (a shared buffer would be freed under the first), and the last
    // file dropped is the one shown. Run under AddressSanitizer, this also
    // checks that every path is freed once.
    Fixture f;
    std::vector<std::string> files;
    for (int i = 0; i < 3; i++)
        files.push_back(f.dir.Write("drop" + std::to_string(i) + ".fits", fixture::ReadAll(f.path)));
    for (size_t count : {2u, 3u}) {
        SCOPED_TRACE(count);
        std::string opened;
        RunViewer({
            Settle(),
            [&] {
                QWidget *c = win::Peek(hwndClient)->widget;
                for (size_t i = 0; i < count; i++) {
                    QMimeData data;
                    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(files[i]))});
                    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
                    QApplication::sendEvent(c, &enter);
                    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
                    QApplication::sendEvent(c, &drop);
                    EXPECT_TRUE(drop.isAccepted());
                }
                return true;
            },
            Settle(),
            Check([&] {
                char text[4096];
                WinQueryWindowText(hwndFrame, sizeof text, text);
                EXPECT_EQ(std::string(text), files[count - 1]);
                ExpectPicture();
            }),
            // A drop still waiting when the program ends is freed with the
            // queue.
            [&] {
                QWidget *c = win::Peek(hwndClient)->widget;
                QMimeData data;
                data.setUrls({QUrl::fromLocalFile(QString::fromStdString(files[0]))});
                QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
                WinPostMsg(hwndClient, WM_CLOSE, MPVOID, MPVOID);
                QApplication::sendEvent(c, &drop);
                return true;
            },
        });
        // Closed from the window, not by Quit: the buffer is the test's to
        // give back.
        FitsFreeImage(&FITSHeader, Image);
    }
}

namespace {

/* The greys skorvane-tool render writes for the bottom row of a file. */
std::vector<int> ToolRow(const std::string &file, const std::string &options, const fixture::TempDir &dir)
{
    std::string out = dir.Path("tool.png");
    std::string cmd = std::string(SKORVANE_TOOL) + " render " + file + " " + out + " " + options;
    int s = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(s) && WEXITSTATUS(s) == 0) << cmd;
    unsigned w = 0, h = 0;
    std::vector<unsigned char> px = fixture::ReadPng(out, &w, &h);
    return std::vector<int>(px.end() - w, px.end());
}

} // namespace

TEST(Viewer, TheToolsPaletteOptionsGiveThePictureTheViewerShows)
{
    // A 65 x 2 image whose column x is drawn in palette index x. In a fresh
    // viewer the controller is opened and one slider moved (or Invert
    // chosen too) through the platform's own calls; skorvane-tool render
    // with the same actions, given as options, must write the greys the
    // client shows.
    fixture::TempDir dir;
    std::vector<double> v;
    for (int y = 0; y < 2; y++)
        for (int x = 0; x <= 64; x++)
            v.push_back(x);
    std::string file = dir.Write("ramp.fits", fixture::ImageHeader(16, {65, 2}) + fixture::Padded(fixture::Samples(16, v)));
    struct Action {
        ULONG slider;  // IDC_SLOPE, IDC_INTERCEPT, or 0 for Invert
        double at;     // the arm's place, as a fraction of its track
    };
    struct {
        const char *name;
        std::vector<Action> actions;
    } rows[] = {
        {"slope alone", {{IDC_SLOPE, 0.75}}},
        {"intercept alone", {{IDC_INTERCEPT, 0.25}}},
        {"invert, then slope", {{0, 0}, {IDC_SLOPE, 0.5}}},
        {"slope, then invert", {{IDC_SLOPE, 0.6}, {0, 0}}},
        {"invert, then intercept", {{0, 0}, {IDC_INTERCEPT, 0.3}}},
    };
    for (auto &r : rows) {
        SCOPED_TRACE(r.name);
        std::string options;
        std::vector<int> expected, shown;
        auto shownRow = [] {
            std::vector<int> row;
            for (int x = 0; x <= 64; x++)
                row.push_back(qRed(Shown(200 - 32 + x, 199)));
            return row;
        };
        RunViewer({
            Settle(),
            [&] {
                strcpy(szFileName, file.c_str());
                WinPostMsg(hwndClient, WM_OPENFILE, MPVOID, MPVOID);
                return true;
            },
            Settle(),
            Choose("&Controler"),
            [&] {
                QDialog *d = Modal<QDialog>("Palette controler");
                if (d == nullptr)
                    return false;
                HWND hdlg = win::FromWidget(d);
                for (const Action &a : r.actions) {
                    if (a.slider == 0) {
                        WinPostMsg(hwndClient, WM_COMMAND, MPFROMSHORT(IDM_INVERT), MPFROM2SHORT(CMDSRC_MENU, FALSE));
                        options += " --invert";
                        continue;
                    }
                    MPARAM q = (MPARAM)WinSendDlgItemMsg(hdlg, a.slider, SLM_QUERYSLIDERINFO,
                                                         MPFROM2SHORT(SMA_SLIDERARMPOSITION, SMA_RANGEVALUE), MPVOID);
                    USHORT track = SHORT2FROMMP(q);
                    WinSendDlgItemMsg(hdlg, a.slider, SLM_SETSLIDERINFO, MPFROM2SHORT(SMA_SLIDERARMPOSITION, SMA_RANGEVALUE),
                                      MPFROMSHORT((USHORT)(a.at * track)));
                    // What the slider reported, as the tool takes it.
                    q = (MPARAM)WinSendDlgItemMsg(hdlg, a.slider, SLM_QUERYSLIDERINFO,
                                                  MPFROM2SHORT(SMA_SLIDERARMPOSITION, SMA_RANGEVALUE), MPVOID);
                    options += std::string(a.slider == IDC_SLOPE ? " --slope " : " --intercept ") +
                               std::to_string(SHORT1FROMMP(q)) + "/" + std::to_string(SHORT2FROMMP(q));
                }
                expected = ToolRow(file, options, dir);
                return true;
            },
            // The picture reaches what the tool wrote once the posted
            // re-mappings have run.
            [&] {
                shown = shownRow();
                return shown == expected;
            },
            [&] {
                for (QPushButton *b : Modal<QDialog>("Palette controler")->findChildren<QPushButton *>())
                    if (b->text() == "OK")
                        b->click();
                return true;
            },
            Choose("&Quit"),
        });
        EXPECT_EQ(shown, expected) << options;
        EXPECT_EQ(expected.size(), 65u);
        // Never the all-black picture of a slider state of zero.
        EXPECT_NE(std::count(expected.begin(), expected.end(), 0), 65) << options;
    }
}

namespace {

/* The colours the X server holds for the image of the fixture (20 x 10
   around client point (200, 200)), as 0xRRGGBB; empty off X11. */
std::vector<uint32_t> ServerPicture()
{
    auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    QWidget *c = win::Peek(hwndClient) ? win::Peek(hwndClient)->widget : nullptr;
    if (x11 == nullptr || c == nullptr)
        return {};
    xcb_connection_t *conn = x11->connection();
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(conn)).data->root;
    QPoint at = c->mapToGlobal(QPoint(Fixture::Left(), c->height() - Fixture::Bottom() - Fixture::H));
    xcb_get_image_reply_t *img = xcb_get_image_reply(
        conn, xcb_get_image(conn, XCB_IMAGE_FORMAT_Z_PIXMAP, root, (int16_t)at.x(), (int16_t)at.y(), Fixture::W,
                            Fixture::H, ~0u),
        nullptr);
    std::vector<uint32_t> px;
    if (img == nullptr)
        return px;
    const uint8_t *data = xcb_get_image_data(img);
    int n = xcb_get_image_data_length(img) / 4;
    for (int i = 0; i < n; i++) {
        uint32_t v;
        memcpy(&v, data + 4 * i, 4);
        px.push_back(v & 0xFFFFFF);
    }
    free(img);
    return px;
}

} // namespace

TEST(ViewerOnX11, NoPaletteThatAWaitingMessageReplacesReachesTheScreen)
{
    // The controller's arms, set as it opens, post two re-mappings; the
    // first carries the intercept slider's state of zero, whose ramp is all
    // black. After every message the client handles, the screen (the X
    // server's own pixels) must never show the picture all black: not as
    // the controller opens, the first time or later, nor as a slider moves.
    win::EnsureApp();
    if (QGuiApplication::platformName() != "xcb")
        GTEST_SKIP() << "reads the screen from an X server";
    Fixture f;
    int frames = 0, black = 0;
    auto watch = [&](ULONG) {
        std::vector<uint32_t> px = ServerPicture();
        if (px.empty())
            return;
        frames++;
        if (std::all_of(px.begin(), px.end(), [](uint32_t v) { return v == 0; }))
            black++;
    };
    auto closeController = [] {
        QDialog *d = Modal<QDialog>("Palette controler");
        if (d == nullptr)
            return false;
        for (QPushButton *b : d->findChildren<QPushButton *>())
            if (b->text() == "OK")
                b->click();
        return true;
    };
    RunViewer({
        Settle(),
        [&] {
            strcpy(szFileName, f.path.c_str());
            WinPostMsg(hwndClient, WM_OPENFILE, MPVOID, MPVOID);
            return true;
        },
        Settle(),
        Check([&] {
            ASSERT_FALSE(ServerPicture().empty());
            afterMessage = watch;
        }),
        Choose("&Controler"),
        [&] {
            QDialog *d = Modal<QDialog>("Palette controler");
            if (d == nullptr || win::QueuedMessages() != 0)
                return false;
            Slider(d, 0)->setValue(70);
            Slider(d, 1)->setValue(10);
            return true;
        },
        [&] { return win::QueuedMessages() == 0 && closeController(); },
        Settle(),
        Choose("&Controler"),
        [&] { return win::QueuedMessages() == 0 && closeController(); },
        Settle(),
        Check([&] { afterMessage = nullptr; }),
        Choose("&Quit"),
    });
    afterMessage = nullptr;
    EXPECT_GE(frames, 6);
    EXPECT_EQ(black, 0) << "of " << frames << " frames read back";
}

namespace {

/* The compositor's own picture of the screen, as weston's screenshooter
   takes it, in greys; empty when it cannot be had. */
std::vector<unsigned char> CompositorScreen(const fixture::TempDir &dir, unsigned *w, unsigned *h)
{
    std::string shots = dir.Path("shots");
    std::filesystem::remove_all(shots);
    std::filesystem::create_directory(shots);
    std::string cmd = "cd " + shots + " && weston-screenshooter >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0)
        return {};
    for (auto &e : std::filesystem::directory_iterator(shots))
        return fixture::ReadPng(e.path().string(), w, h);
    return {};
}

/* Whether the fixture's picture, pel for pel in the grey of each index,
   stands somewhere on the screen. */
bool ScreenShowsThePicture(const std::vector<unsigned char> &screen, unsigned w, unsigned h)
{
    // Index 64 (the maximum) shows the palette's last entry.
    auto grey = [](int x, int y) { return 4 * std::min<LONG>(Fixture::Index(x, y), 63); };
    for (unsigned top = 0; top + Fixture::H <= h; top++)
        for (unsigned left = 0; left + Fixture::W <= w; left++) {
            bool all = true;
            for (int y = 0; y < Fixture::H && all; y++)
                for (int x = 0; x < Fixture::W && all; x++)
                    all = screen[(size_t)(top + Fixture::H - 1 - y) * w + left + x] == grey(x, y);
            if (all)
                return true;
        }
    return false;
}

} // namespace

TEST(ViewerOnWayland, ShowsItsPictureRefusesABadFileAndQuits)
{
    // On Qt's Wayland platform, picked by Qt itself in a Wayland session
    // with no X display: the picture as the compositor composes it, the
    // box of a refused file, and File > Quit.
    win::EnsureApp();
    if (QGuiApplication::platformName() != "wayland")
        GTEST_SKIP() << "runs in a Wayland session";
    Fixture f;
    std::string bad = f.dir.Write("bad.fits", "SIMPLE  =                    F");
    bool seen = false;
    int status = RunViewer(
        {
            Settle(),
            [&] {
                // The compositor composes the window's next frame: look
                // until the picture is there.
                unsigned w = 0, h = 0;
                std::vector<unsigned char> screen = CompositorScreen(f.dir, &w, &h);
                seen = !screen.empty() && ScreenShowsThePicture(screen, w, h);
                return seen;
            },
            Check([&] {
                char caption[4096];
                WinQueryWindowText(hwndFrame, sizeof caption, caption);
                EXPECT_EQ(caption, f.path);
                EXPECT_EQ(QGuiApplication::platformName(), "wayland");
                strcpy(szFileName, bad.c_str());
                WinPostMsg(hwndClient, WM_OPENFILE, MPVOID, MPVOID);
            }),
            ExpectErrorBox("Cannot open file " + bad),
            Settle(),
            Choose("&Quit"),
        },
        {f.path});
    EXPECT_TRUE(seen) << "the compositor never showed the picture";
    EXPECT_EQ(status, 0);
}
