/*
 * The windowing services on Qt's offscreen platform: message order, window
 * creation, modal loops that keep other windows served, sliders, menus,
 * resources, palettes on the screen, and bad handles.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <functional>
#include <map>

#include <cstring>
#include <string>
#include <vector>

#include "platform/gpi_internal.h"
#include "platform/pmwin.h"
#include "platform/win_internal.h"

// Defined in the resources file. SetUpTestSuite installs it before any window loads its menu or
// dialogs.
extern const RESOURCETABLE TestResources;

namespace {

// Set once per suite in SetUpTestSuite and shared by every test and helper below.
HAB hab;
// Each RecordingProc call appends one name. SetUp clears it before creating the frame, which is
// why the first test sees "create" alone.
std::vector<std::string> events;
// Drain returns as soon as it fetches this, so RecordingProc never logs it as "user50".
const ULONG WM_SENTINEL = WM_USER + 50;

// For example, WM_USER + 3 gives "user3", and a message below WM_USER that is not listed gives
// "msg" and its number.
std::string Name(ULONG msg)
{
    switch (msg) {
    case WM_CREATE: return "create";
    case WM_PAINT: return "paint";
    case WM_DESTROY: return "destroy";
    case WM_CLOSE: return "close";
    case WM_ERASEBACKGROUND: return "erase";
    case WM_COMMAND: return "command";
    default: return msg >= WM_USER ? "user" + std::to_string(msg - WM_USER) : "msg" + std::to_string(msg);
    }
}

// Answers each user message with its first parameter plus one, so 41 comes back as 42. It appends
// a command's id to its name, as in "command11", so the tests can tell commands apart.
MRESULT RecordingProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    events.push_back(Name(msg));
    if (msg == WM_PAINT) {
        // Opening and closing the paint presentation space answers the paint without drawing
        // anything.
        HPS hps = WinBeginPaint(hwnd, NULLHANDLE, nullptr);
        WinEndPaint(hps);
        return (MRESULT)0;
    }
    if (msg == WM_ERASEBACKGROUND)
        return (MRESULT)TRUE;
    if (msg == WM_COMMAND)
        events.back() += std::to_string(SHORT1FROMMP(mp1));
    if (msg >= WM_USER)
        return (MRESULT)(uintptr_t)(LONGFROMMP(mp1) + 1);
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

/* Dispatches until the sentinel comes round: everything queued before it
   has been handled. */
void Drain(HWND hwnd)
{
    WinPostMsg(hwnd, WM_SENTINEL, MPVOID, MPVOID);
    QMSG q;
    while (WinGetMsg(hab, &q, NULLHANDLE, 0, 0)) {
        // A sentinel for another window is dispatched like any other message. If WM_QUIT comes
        // first, the loop ends with this sentinel still queued, and TearDown's loop removes it.
        if (q.msg == WM_SENTINEL && q.hwnd == hwnd)
            return;
        WinDispatchMsg(hab, &q);
    }
}

// The queue and class registration are made once for the whole suite, because a second queue is
// refused; each test gets a fresh frame.
class WinTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Must come before WinCreateStdWindow, which loads menu 1 from these resources.
        PlatformSetResources(&TestResources);
        hab = WinInitialize(0);
        WinCreateMsgQueue(hab, 0);
        WinRegisterClass(hab, "Recording", RecordingProc, CS_SIZEREDRAW, 0);
    }
    void SetUp() override
    {
        events.clear();
        // FCF_MENU, with id 1 below, gives each frame the test menu bar.
        ULONG fcf = FCF_TITLEBAR | FCF_SYSMENU | FCF_MENU | FCF_SIZEBORDER;
        frame = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &fcf, "Recording", "Test", 0, NULLHANDLE, 1, &client);
        ASSERT_NE(frame, NULLHANDLE);
    }
    void TearDown() override
    {
        WinDestroyWindow(frame);
        // One quit, and everything queued before it dropped: the next test
        // starts with an empty queue.
        QMSG q;
        WinPostMsg(NULLHANDLE, WM_QUIT, MPVOID, MPVOID);
        // WinGetMsg returns false on WM_QUIT, so this fetches and drops everything up to and
        // including the quit.
        while (WinGetMsg(hab, &q, NULLHANDLE, 0, 0))
            ;
    }
    HWND frame = NULLHANDLE, client = NULLHANDLE;
};

} // namespace

TEST_F(WinTest, MessagesArriveInThePlatformsOrder)
{
    EXPECT_EQ(events, std::vector<std::string>{"create"});  // inside WinCreateStdWindow
    WinSetWindowPos(frame, HWND_TOP, 100, 100, 400, 400, SWP_SIZE | SWP_MOVE | SWP_SHOW);
    // Showing the window may log messages; clearing the log keeps the order checks to what
    // follows.
    events.clear();
    WinInvalidateRect(client, nullptr, FALSE);
    WinPostMsg(client, WM_USER + 1, MPVOID, MPVOID);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(client, WM_USER + 2, MPFROMLONG(41), MPVOID)), 42);  // at once
    // The sent message was handled inside WinSendMsg, while the posted user1 still waits in the
    // queue.
    EXPECT_EQ(events, std::vector<std::string>{"user2"});
    WinPostMsg(client, WM_USER + 3, MPVOID, MPVOID);
    QMSG q;
    std::vector<std::string> order;
    // Capped at three fetches, so a missing message fails the size check instead of blocking.
    for (int i = 0; i < 3 && WinGetMsg(hab, &q, NULLHANDLE, 0, 0); i++) {
        order.push_back(Name(q.msg));
        WinDispatchMsg(hab, &q);
    }
    // Posted messages first, in order; the paint once nothing else waits.
    ASSERT_EQ(order.size(), 3u);
    EXPECT_EQ(order[0], "user1");
    EXPECT_EQ(order[1], "user3");
    EXPECT_EQ(order[2], "paint");
    WinPostMsg(client, WM_QUIT, MPVOID, MPVOID);
    // WinGetMsg returns false for WM_QUIT but still fills q, which the next line checks.
    EXPECT_FALSE(WinGetMsg(hab, &q, NULLHANDLE, 0, 0));
    EXPECT_EQ(q.msg, (ULONG)WM_QUIT);
}

TEST_F(WinTest, PostedMessagesComeBeforeTheNextInput)
{
    // Two messages posted, and input waiting in the toolkit (a timer, as a
    // test's scripted user or a real key would be): both messages come out
    // before the input is taken, so the input never runs between them.
    WinSetWindowPos(frame, HWND_TOP, 100, 100, 400, 400, SWP_SIZE | SWP_MOVE | SWP_SHOW);
    QMSG q;
    // Posting a quit and dispatching up to it empties the queue, so only the messages below
    // remain.
    WinPostMsg(client, WM_QUIT, MPVOID, MPVOID);
    while (WinGetMsg(hab, &q, NULLHANDLE, 0, 0))
        WinDispatchMsg(hab, &q);  // whatever showing the window queued
    bool inputTaken = false;
    QTimer input;
    input.setSingleShot(true);
    input.setTimerType(Qt::PreciseTimer);
    // Posting user3 from the input handler marks where the input ran in the sequence.
    QObject::connect(&input, &QTimer::timeout, [&] {
        inputTaken = true;
        WinPostMsg(client, WM_USER + 3, MPVOID, MPVOID);
    });
    input.start(1);
    // The timer is due: the toolkit would hand it out at its next look.
    QElapsedTimer clock;
    clock.start();
    // Busy-waits 3 ms, so the 1 ms timer is already due before the two posts.
    while (clock.nsecsElapsed() < 3000000) {
    }
    WinPostMsg(client, WM_USER + 1, MPVOID, MPVOID);
    WinPostMsg(client, WM_USER + 2, MPVOID, MPVOID);
    std::vector<std::pair<std::string, bool>> seen;
    for (int i = 0; i < 3 && WinGetMsg(hab, &q, NULLHANDLE, 0, 0); i++) {
        seen.push_back({Name(q.msg), inputTaken});
        WinDispatchMsg(hab, &q);
    }
    // user1 and user2 come out before the timer has fired. user3, posted by the timer, follows
    // them.
    std::vector<std::pair<std::string, bool>> expected = {{"user1", false}, {"user2", false}, {"user3", true}};
    EXPECT_EQ(seen, expected);
}

TEST_F(WinTest, TheProgramHasOneMessageQueue)
{
    // The suite's queue exists: another is refused, from this thread or
    // any other, with the platform's error.
    WinGetLastError(hab);
    EXPECT_EQ(WinCreateMsgQueue(hab, 0), NULLHANDLE);
    EXPECT_EQ(WinGetLastError(hab), (ERRORID)PMERR_MSG_QUEUE_ALREADY_EXISTS);
    // Starts non-null, so a null result proves that the other thread's call was refused.
    HMQ other = 1;
    std::thread([&] { other = WinCreateMsgQueue(hab, 0); }).join();
    EXPECT_EQ(other, NULLHANDLE);
    // Messages posted to any window go to that one queue, in order.
    WinPostMsg(client, WM_USER + 4, MPVOID, MPVOID);
    WinPostMsg(frame, WM_USER + 5, MPVOID, MPVOID);
    QMSG q;
    ASSERT_TRUE(WinGetMsg(hab, &q, NULLHANDLE, 0, 0));
    EXPECT_EQ(q.hwnd, client);
    EXPECT_EQ(q.msg, (ULONG)WM_USER + 4);
    ASSERT_TRUE(WinGetMsg(hab, &q, NULLHANDLE, 0, 0));
    EXPECT_EQ(q.hwnd, frame);
    EXPECT_EQ(q.msg, (ULONG)WM_USER + 5);
}

TEST_F(WinTest, FramePlacementAndTextUseLowerLeftCoordinates)
{
    ASSERT_TRUE(WinSetWindowPos(frame, HWND_TOP, 100, 100, 400, 400, SWP_SIZE | SWP_MOVE | SWP_SHOW | SWP_ACTIVATE));
    SWP swp;
    ASSERT_TRUE(WinQueryWindowPos(frame, &swp));
    EXPECT_EQ(swp.x, 100);
    EXPECT_EQ(swp.y, 100);
    EXPECT_EQ(swp.cx, 400);
    EXPECT_EQ(swp.cy, 400);
    QWidget *w = win::Peek(frame)->widget;
    // The outer rectangle, decorations included, stands where it was asked.
    EXPECT_EQ(w->frameGeometry().y() + w->frameGeometry().height(), win::ScreenHeight() - 100);
    EXPECT_EQ(w->frameGeometry().height(), 400);
    WinSetWindowText(frame, "Caption");
    // Five bytes hold four characters and the terminator. The query returns 4 and "Capt", while
    // the widget keeps the whole title.
    char text[5];
    EXPECT_EQ(WinQueryWindowText(frame, sizeof text, text), 4);
    EXPECT_STREQ(text, "Capt");
    EXPECT_EQ(w->windowTitle(), "Caption");
}

TEST_F(WinTest, ClosingTheFrameSendsCloseToTheClient)
{
    // Closing the toolkit widget, as a user would, reaches the client as WM_CLOSE.
    win::Peek(frame)->widget->close();
    EXPECT_EQ(events.back(), "close");
    // The default answer to WM_CLOSE posts WM_QUIT.
    QMSG q;
    bool quit = false;
    for (int i = 0; i < 10 && !quit; i++)
        quit = !WinGetMsg(hab, &q, NULLHANDLE, 0, 0) || (WinDispatchMsg(hab, &q), false);
    EXPECT_TRUE(quit);
}

namespace {

// The owner's client, which TestDlgProc posts WM_USER + 7 to.
HWND mainClient;
std::vector<std::string> dlgEvents;
// Two slider replies: one before the arm is moved and one after.
std::vector<MRESULT> sliderReplies;
// Taken from the high short of the first reply. TestDlgProc then moves the arm to the middle plus
// one.
LONG trackLength;

MRESULT TestDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_INITDLG: {
        dlgEvents.push_back("init");
        // The reply's low short is the arm position and its high short is the track length, both
        // in range-value units.
        MRESULT r = WinSendDlgItemMsg(hwnd, 30, SLM_QUERYSLIDERINFO, MPFROM2SHORT(SMA_SLIDERARMPOSITION, SMA_RANGEVALUE), MPVOID);
        trackLength = SHORT2FROMMR(r);
        sliderReplies.push_back(r);
        WinSendDlgItemMsg(hwnd, 30, SLM_SETSLIDERINFO, MPFROM2SHORT(SMA_SLIDERARMPOSITION, SMA_RANGEVALUE),
                          MPFROMSHORT(trackLength / 2 + 1));
        sliderReplies.push_back(WinSendDlgItemMsg(hwnd, 30, SLM_QUERYSLIDERINFO,
                                                  MPFROM2SHORT(SMA_SLIDERARMPOSITION, SMA_RANGEVALUE), MPVOID));
        // A message for another window, handled while the dialog is open.
        WinPostMsg(mainClient, WM_USER + 7, MPFROMHWND(hwnd), MPVOID);
        return (MRESULT)FALSE;
    }
    case WM_CONTROL:
        // Logged as id/notification, as in "control30/1" from the slider.
        dlgEvents.push_back("control" + std::to_string(SHORT1FROMMP(mp1)) + "/" + std::to_string(SHORT2FROMMP(mp1)));
        return WinDefDlgProc(hwnd, msg, mp1, mp2);
    case WM_COMMAND:
        dlgEvents.push_back("command" + std::to_string(SHORT1FROMMP(mp1)));
        // Only command 1 dismisses the dialog, with 77. Command 2 from Escape is logged and the
        // dialog stays open.
        if (SHORT1FROMMP(mp1) == 1)
            WinDismissDlg(hwnd, 77);
        return (MRESULT)0;
    default:
        return WinDefDlgProc(hwnd, msg, mp1, mp2);
    }
}

MRESULT DialogOwnerProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == WM_USER + 7) {
        dlgEvents.push_back("main handled");
        HWND dlg = HWNDFROMMP(mp1);
        // Escape first (answered, dialog stays), then OK.
        QWidget *w = win::Peek(dlg)->widget;
        // Sent straight to the dialog's widget; the expected log shows it arriving as command 2.
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(w, &esc);
        // Posted, so the dialog's loop handles it after the Escape.
        WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(1), MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE));
        return (MRESULT)0;
    }
    // Every other message is logged as for a Recording client.
    return RecordingProc(hwnd, msg, mp1, mp2);
}

} // namespace

TEST_F(WinTest, ModalDialogKeepsOtherWindowsServedAndReportsItsSlider)
{
    WinRegisterClass(hab, "Owner", DialogOwnerProc, 0, 0);
    ULONG fcf = FCF_TITLEBAR;
    HWND ownerClient;
    // Style 0 keeps the owner hidden; it only has to receive WM_USER + 7.
    HWND ownerFrame = WinCreateStdWindow(HWND_DESKTOP, 0, &fcf, "Owner", "", 0, NULLHANDLE, 0, &ownerClient);
    mainClient = ownerClient;
    dlgEvents.clear();
    sliderReplies.clear();
    ULONG r = WinDlgBox(HWND_DESKTOP, ownerFrame, TestDlgProc, NULLHANDLE, 10, nullptr);
    EXPECT_EQ(r, 77u);
    // The expected order: init, the slider's notice from the set, the owner's message served
    // during the modal loop, Escape's command 2, then OK's command 1.
    std::vector<std::string> expected = {"init", "control30/1", "main handled", "command2", "command1"};
    EXPECT_EQ(dlgEvents, expected);
    ASSERT_EQ(sliderReplies.size(), 2u);
    EXPECT_GT(trackLength, 100);
    // The arm starts at 0.
    EXPECT_EQ(SHORT1FROMMR(sliderReplies[0]), 0);
    // The arm snaps to the nearest of 100 stops spread evenly along the
    // track, the first at 0 and the last at its end: within half a stop's
    // spacing of where it was asked to go, and on a stop.
    LONG asked = trackLength / 2 + 1;
    LONG arm = SHORT1FROMMR(sliderReplies[1]);
    // 100 stops have 99 gaps. For example, a 198-pel track gives a spacing of 2.0 and asked = 198
    // / 2 + 1 = 100; an arm at 100 sits exactly on stop 50.
    double spacing = trackLength / 99.0;
    // Allows half a stop's spacing, plus half a pel for rounding to whole pels.
    EXPECT_LE(std::fabs(arm - asked), spacing / 2 + 0.5);
    double stops = arm / spacing;
    EXPECT_LT(std::fabs(stops - std::round(stops)) * spacing, 0.5 + 1e-9) << arm << " is not on a stop";
    // Moving the arm leaves the track length unchanged.
    EXPECT_EQ(SHORT2FROMMR(sliderReplies[1]), trackLength);
    WinDestroyWindow(ownerFrame);
}

namespace {

/* What a dialog's system menu holds, position by position: id, greyed,
   separator. */
struct SysEntry {
    // Separators read as id 0.
    USHORT id;
    bool disabled, separator;
    bool operator==(const SysEntry &o) const
    {
        return id == o.id && disabled == o.disabled && separator == o.separator;
    }
};
// Filled inside the dialog procedure and read after WinDlgBox returns.
std::vector<SysEntry> sysEntries;
std::vector<USHORT> sysAfterDelete;

std::vector<USHORT> SysIds(HWND pull)
{
    std::vector<USHORT> ids;
    // Counts the items, then asks for the id at each position.
    SHORT count = SHORT1FROMMR(WinSendMsg(pull, MM_QUERYITEMCOUNT, MPVOID, MPVOID));
    for (SHORT pos = 0; pos < count; pos++)
        ids.push_back(SHORT1FROMMR(WinSendMsg(pull, MM_ITEMIDFROMPOSITION, MPFROMSHORT(pos), MPVOID)));
    return ids;
}

MRESULT SysMenuDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    // All the work happens in WM_INITDLG, which ends by dismissing the dialog, so WinDlgBox
    // returns at once with TRUE.
    if (msg != WM_INITDLG)
        return WinDefDlgProc(hwnd, msg, mp1, mp2);
    HWND sys = WinWindowFromID(hwnd, FID_SYSMENU);
    MENUITEM mi{};
    // The SC_SYSMENU entry of the system-menu window carries the pulldown as its submenu.
    EXPECT_TRUE(WinSendMsg(sys, MM_QUERYITEM, MPFROM2SHORT(SC_SYSMENU, FALSE), MPFROMP(&mi)));
    HWND pull = mi.hwndSubMenu;
    sysEntries.clear();
    for (USHORT id : SysIds(pull)) {
        MENUITEM item{};
        WinSendMsg(pull, MM_QUERYITEM, MPFROM2SHORT(id, FALSE), MPFROMP(&item));
        bool disabled = SHORT1FROMMR(WinSendMsg(pull, MM_QUERYITEMATTR, MPFROM2SHORT(id, FALSE), MPFROMSHORT(MIA_DISABLED)));
        sysEntries.push_back({id, disabled, (item.afStyle & MIS_SEPARATOR) != 0});
    }
    // FALSE deletes from within the pulldown only, without searching deeper.
    WinSendMsg(pull, MM_DELETEITEM, MPFROM2SHORT(SC_MOVE, FALSE), MPVOID);
    sysAfterDelete = SysIds(pull);
    WinDismissDlg(hwnd, TRUE);
    return (MRESULT)FALSE;
}

} // namespace

TEST_F(WinTest, MenusAnswerQueriesAndDeletions)
{
    HWND bar = WinWindowFromID(frame, FID_MENU);
    ASSERT_NE(bar, NULLHANDLE);
    // File and Go; File's own entries are not counted at the bar.
    EXPECT_EQ(SHORT1FROMMR(WinSendMsg(bar, MM_QUERYITEMCOUNT, MPVOID, MPVOID)), 2);
    // TRUE searches submenus and finds Old under File, disabled. FALSE looks at the bar alone,
    // finds nothing and answers 0.
    EXPECT_EQ(SHORT1FROMMR(WinSendMsg(bar, MM_QUERYITEMATTR, MPFROM2SHORT(12, TRUE), MPFROMSHORT(MIA_DISABLED))), MIA_DISABLED);
    EXPECT_EQ(SHORT1FROMMR(WinSendMsg(bar, MM_QUERYITEMATTR, MPFROM2SHORT(12, FALSE), MPFROMSHORT(MIA_DISABLED))), 0);
    MENUITEM mi;
    ASSERT_TRUE(WinSendMsg(bar, MM_QUERYITEM, MPFROM2SHORT(13, TRUE), MPFROMP(&mi)));
    // New is at 0, Old at 1, the separator at 2 and Quit at 3.
    EXPECT_EQ(mi.iPosition, 3);
    EXPECT_EQ(SHORT1FROMMR(WinSendMsg(bar, MM_ITEMIDFROMPOSITION, MPFROMSHORT(1), MPVOID)), 20);
    // Position 5 lies past the two bar entries.
    EXPECT_EQ((SHORT)SHORT1FROMMR(WinSendMsg(bar, MM_ITEMIDFROMPOSITION, MPFROMSHORT(5), MPVOID)), MIT_ERROR);
    WinSendMsg(bar, MM_DELETEITEM, MPFROM2SHORT(12, TRUE), MPVOID);
    EXPECT_FALSE(WinSendMsg(bar, MM_QUERYITEM, MPFROM2SHORT(12, TRUE), MPFROMP(&mi)));

    // The system menu of a fixed-size dialog: the window commands, those
    // that cannot apply greyed, a separator before Close; an entry deleted
    // by id is gone.
    EXPECT_EQ(WinDlgBox(HWND_DESKTOP, frame, SysMenuDlgProc, NULLHANDLE, 10, nullptr), (ULONG)TRUE);
    std::vector<SysEntry> expected = {{SC_RESTORE, true, false},  {SC_MOVE, false, false},    {SC_SIZE, true, false},
                                      {SC_MINIMIZE, true, false}, {SC_MAXIMIZE, true, false}, {0, false, true},
                                      {SC_CLOSE, false, false}};
    EXPECT_TRUE(sysEntries == expected);
    EXPECT_EQ(sysAfterDelete, (std::vector<USHORT>{SC_RESTORE, SC_SIZE, SC_MINIMIZE, SC_MAXIMIZE, 0, SC_CLOSE}));
}

TEST_F(WinTest, MenuCommandsReachTheClientAndDisabledEntriesGiveNone)
{
    QWidget *w = win::Peek(frame)->widget;
    QList<QAction *> actions = w->findChildren<QAction *>();
    QAction *newItem = nullptr, *oldItem = nullptr, *go = nullptr;
    for (QAction *a : actions) {
        // The template's ~ mnemonic reaches Qt as &.
        if (a->text() == "&New") newItem = a;
        if (a->text() == "&Old") oldItem = a;
        if (a->text() == "&Go") go = a;
    }
    ASSERT_TRUE(newItem && oldItem && go);
    EXPECT_FALSE(oldItem->isEnabled());
    newItem->trigger();
    // The entry is disabled, so the trigger produces no command.
    oldItem->trigger();
    go->trigger();  // a bar entry with an empty submenu is a command itself
    // Commands are posted; draining dispatches them to the client before the log is read.
    Drain(client);
    std::vector<std::string> commands;
    for (auto &e : events)
        if (e.rfind("command", 0) == 0)
            commands.push_back(e);
    EXPECT_EQ(commands, (std::vector<std::string>{"command11", "command20"}));
}

TEST_F(WinTest, ResourcesLoadCutToSizeAndUnknownIdsFail)
{
    char buf[8];
    // Eight bytes hold seven characters and the terminator.
    EXPECT_EQ(WinLoadString(hab, NULLHANDLE, 100, sizeof buf, buf), 7);
    EXPECT_STREQ(buf, "Open ne");
    char big[81];
    // Seventeen characters, the trailing space included, as the resource holds them.
    EXPECT_EQ(WinLoadMessage(hab, NULLHANDLE, 1, sizeof big, big), 17u);
    EXPECT_STREQ(big, "Cannot open file ");
    // An unknown id gives 0, an empty buffer and PMERR_RESOURCE_NOT_FOUND.
    EXPECT_EQ(WinLoadString(hab, NULLHANDLE, 999, sizeof buf, buf), 0);
    EXPECT_STREQ(buf, "");
    PERRINFO e = WinGetErrorInfo(hab);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->idError, (ERRORID)PMERR_RESOURCE_NOT_FOUND);
    WinFreeErrorInfo(e);
    // There is no dialog 99. Dialog 11 exists but names an unregistered class, so the last error
    // is PMERR_INVALID_CLASS.
    EXPECT_EQ(WinDlgBox(HWND_DESKTOP, frame, WinDefDlgProc, NULLHANDLE, 99, nullptr), (ULONG)DID_ERROR);
    EXPECT_EQ(WinDlgBox(HWND_DESKTOP, frame, WinDefDlgProc, NULLHANDLE, 11, nullptr), (ULONG)DID_ERROR);
    e = WinGetErrorInfo(hab);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->idError, (ERRORID)PMERR_INVALID_CLASS);
    WinFreeErrorInfo(e);
}

TEST_F(WinTest, AnimatingARealizedPaletteRecoloursTheScreenWithoutAPaint)
{
    WinSetWindowPos(frame, HWND_TOP, 100, 100, 200, 200, SWP_SIZE | SWP_MOVE | SWP_SHOW);
    HDC hdc = WinOpenWindowDC(client);
    SIZEL size = {0, 0};
    HPS hps = GpiCreatePS(hab, hdc, &size, PU_PELS | GPIT_MICRO | GPIA_ASSOC);
    // Index 0 is red and index 1 is green; the box below is drawn in index 1.
    ULONG table[2] = {0x01FF0000, 0x0100FF00};
    HPAL hpal = GpiCreatePalette(hab, 0, LCOLF_CONSECRGB, 2, table);
    GpiSelectPalette(hps, hpal);
    Drain(client);
    POINTL a = {10, 10}, b = {30, 30};
    GpiSetColor(hps, 1);
    GpiMove(hps, &a);
    GpiBox(hps, DRO_FILL, &b, 0, 0);
    ULONG n = 2;
    // The first realize maps both entries; the second has nothing left to change.
    EXPECT_EQ(WinRealizePalette(client, hps, &n), 2);
    EXPECT_EQ(WinRealizePalette(client, hps, &n), 0);
    Drain(client);
    QWidget *cw = win::Peek(client)->widget;
    QImage before = cw->grab().toImage();
    // The box spans 10 to 30 up from the bottom, while Qt counts rows from the top, so pel y = 20
    // lies at row height − 20.
    int y = cw->height() - 20;
    EXPECT_EQ(before.pixel(20, y), qRgb(0, 255, 0));
    events.clear();
    ULONG blue[2] = {0x01FF0000, 0x010000FF};
    // Only index 1 changes, from green to blue.
    GpiAnimatePalette(hpal, LCOLF_CONSECRGB, 0, 2, blue);
    Drain(client);
    QImage after = cw->grab().toImage();
    EXPECT_EQ(after.pixel(20, y), qRgb(0, 0, 255));
    // The screen changed without any WM_PAINT reaching the client.
    EXPECT_EQ(std::count(events.begin(), events.end(), std::string("paint")), 0);
    // The animation has already reached the screen, so nothing is left to realize.
    EXPECT_EQ(WinRealizePalette(client, hps, &n), 0);
    GpiSelectPalette(hps, NULLHANDLE);
    GpiDeletePalette(hpal);
    GpiDestroyPS(hps);
}

namespace {

/* Runs f on the first visible top-level widget of type T once it shows,
   from inside the modal loop that waits for it. */
template <class T> void WhenShown(std::function<void(T *)> f)
{
    // The modal call does not return until its window closes. A 5 ms timer firing inside that loop
    // finds the window and acts on it, then stops and schedules its own deletion on the first
    // match.
    auto *timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, f] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *t = qobject_cast<T *>(w); t && t->isVisible()) {
                timer->stop();
                timer->deleteLater();
                f(t);
                return;
            }
    });
    timer->start();
}

MRESULT DismissAtOnceProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    // Dismissed during WM_INITDLG, the dialog ends before its loop waits for anything, and
    // WinDlgBox returns 5.
    if (msg == WM_INITDLG)
        WinDismissDlg(hwnd, 5);
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

} // namespace

TEST_F(WinTest, DestroyedDialogsAndBoxesLeaveNoWidgetBehind)
{
    auto count = [] {
        QMSG q;
        // Posting and fetching one message turns the loop once before the widgets are counted.
        WinPostMsg(NULLHANDLE, WM_NULL, MPVOID, MPVOID);
        WinGetMsg(hab, &q, NULLHANDLE, 0, 0);
        return QApplication::allWidgets().size();
    };
    // One round runs before the baseline, so widgets made on first use are already in it.
    EXPECT_EQ(WinDlgBox(HWND_DESKTOP, frame, DismissAtOnceProc, NULLHANDLE, 10, nullptr), 5u);
    WhenShown<QMessageBox>([](QMessageBox *b) { b->button(QMessageBox::Ok)->click(); });
    WinMessageBox(HWND_DESKTOP, frame, "text", "title", 1, MB_OK);
    auto before = count();
    // Twenty rounds: a widget left behind by each would raise the count by twenty.
    for (int i = 0; i < 20; i++) {
        EXPECT_EQ(WinDlgBox(HWND_DESKTOP, frame, DismissAtOnceProc, NULLHANDLE, 10, nullptr), 5u);
        WhenShown<QMessageBox>([](QMessageBox *b) { b->button(QMessageBox::Ok)->click(); });
        WinMessageBox(HWND_DESKTOP, frame, "text", "title", 1, MB_OK);
    }
    EXPECT_EQ(count(), before);
}

TEST_F(WinTest, TextsAreShownAsTheyStand)
{
    WinSetWindowPos(frame, HWND_TOP, 100, 100, 300, 300, SWP_SIZE | SWP_MOVE | SWP_SHOW);
    Drain(client);
    QWidget *fw = win::Peek(frame)->widget;
    // Text that Qt could read as a title placeholder, a mnemonic or markup; the native title must
    // carry it unchanged.
    WinSetWindowText(frame, "a[*]b [*][*] &c <b>d</b>");
    ASSERT_NE(fw->windowHandle(), nullptr);
    EXPECT_EQ(fw->windowHandle()->title(), "a[*]b [*][*] &c <b>d</b>");

    // A static label: no mnemonic, no markup; a dialog's title likewise.
    WhenShown<QDialog>([](QDialog *d) {
        QLabel *l = d->findChild<QLabel *>();
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(l->text(), "R&D <b>x</b> ~1");
        EXPECT_EQ(l->textFormat(), Qt::PlainText);
        EXPECT_EQ(d->windowHandle()->title(), "Texts [*] & <i>");
        WinDismissDlg(win::FromWidget(d), 1);
    });
    // Dialog 12's static label and title hold the same kind of text.
    WinDlgBox(HWND_DESKTOP, frame, WinDefDlgProc, NULLHANDLE, 12, nullptr);

    // A message box: markup and entities stay text; a long path wraps in
    // the layout, its text (what readers and the clipboard get) as it is,
    // with or without a slash to break at.
    std::string name = "<b>x&amp;y.fits";
    WhenShown<QMessageBox>([name](QMessageBox *b) {
        EXPECT_EQ(b->textFormat(), Qt::PlainText);
        EXPECT_EQ(b->text().toStdString(), "Cannot open file " + name);
        b->button(QMessageBox::Ok)->click();
    });
    WinMessageBox(HWND_DESKTOP, frame, ("Cannot open file " + name).c_str(), "Error", 1, MB_OK);
    std::string longPath = "Cannot open file ";
    // Forty "/directoryN" parts make a long path with many slashes to break at.
    for (int i = 0; i < 40; i++)
        longPath += "/directory" + std::to_string(i);
    // Four hundred letters after one slash leave no break point.
    std::string oneWord = "Cannot open file /" + std::string(400, 'x');
    for (const std::string &text : {longPath, oneWord}) {
        WhenShown<QMessageBox>([text](QMessageBox *b) {
            EXPECT_EQ(b->text().toStdString(), text);
            EXPECT_LE(b->frameGeometry().width(), QGuiApplication::primaryScreen()->geometry().width()) << text.size();
            b->button(QMessageBox::Ok)->click();
        });
        WinMessageBox(HWND_DESKTOP, frame, text.c_str(), "Error", 1, MB_OK);
    }
}

TEST_F(WinTest, DialogFramesHaveNoSizeButtonsAndStayWithTheirOwner)
{
    WinSetWindowPos(frame, HWND_TOP, 100, 100, 300, 300, SWP_SIZE | SWP_MOVE | SWP_SHOW);
    // Every dialog frame and message box must have a title bar, no minimise or maximise button,
    // and the test frame's widget as parent.
    auto check = [this](QWidget *d) {
        Qt::WindowFlags f = d->windowFlags();
        EXPECT_TRUE(f & Qt::WindowTitleHint);
        EXPECT_FALSE(f & Qt::WindowMinimizeButtonHint);
        EXPECT_FALSE(f & Qt::WindowMaximizeButtonHint);
        EXPECT_EQ(d->parentWidget(), win::Peek(frame)->widget);
    };
    WhenShown<QDialog>([check](QDialog *d) {
        check(d);
        // A minimum equal to the maximum means a fixed size.
        EXPECT_EQ(d->minimumSize(), d->maximumSize());
        WinDismissDlg(win::FromWidget(d), 1);
    });
    WinDlgBox(HWND_DESKTOP, frame, WinDefDlgProc, NULLHANDLE, 10, nullptr);
    WhenShown<QMessageBox>([check](QMessageBox *b) {
        check(b);
        b->button(QMessageBox::Ok)->click();
    });
    WinMessageBox(HWND_DESKTOP, frame, "text", "title", 1, MB_OK);
}

TEST_F(WinTest, SystemMenuOpensFromTheKeyboardOnlyAndFollowsTheWindowState)
{
    WinSetWindowPos(frame, HWND_TOP, 100, 100, 300, 300, SWP_SIZE | SWP_MOVE | SWP_SHOW | SWP_ACTIVATE);
    Drain(client);
    QWidget *fw = win::Peek(frame)->widget;
    // The open popup menu, or null.
    auto popup = [] { return qobject_cast<QMenu *>(QApplication::activePopupWidget()); };
    // Maps each entry's text to its enabled state, skipping separators. std::map's operator[]
    // gives false for a missing text, so an absent entry reads as disabled.
    auto entries = [&] {
        std::map<std::string, bool> m;
        if (QMenu *menu = popup())
            for (QAction *a : menu->actions())
                if (!a->isSeparator())
                    m[a->text().toStdString()] = a->isEnabled();
        return m;
    };
    // A right-click on the picture opens nothing.
    QWidget *cw = win::Peek(client)->widget;
    QContextMenuEvent right(QContextMenuEvent::Mouse, QPoint(5, 5), cw->mapToGlobal(QPoint(5, 5)));
    // Sent straight to the client widget; the popup() check below shows that it opens nothing.
    QApplication::sendEvent(cw, &right);
    Drain(client);
    EXPECT_EQ(popup(), nullptr);

    // Finds the frame's Alt+Space action and triggers it, as the key would.
    auto altSpace = [&] {
        QAction *key = nullptr;
        for (QAction *a : fw->actions())
            if (a->shortcut() == QKeySequence(Qt::ALT | Qt::Key_Space))
                key = a;
        ASSERT_NE(key, nullptr);
        key->trigger();
        Drain(client);
    };
    altSpace();
    ASSERT_NE(popup(), nullptr);
    // A normal window has nothing to restore.
    EXPECT_FALSE(entries()["&Restore"]);
    EXPECT_TRUE(entries()["&Move"]);
    EXPECT_TRUE(entries()["&Size"]);
    popup()->close();
    Drain(client);

    // Maximised by the layer, Restore comes alive and brings the window
    // back.
    WinPostMsg(frame, WM_SYSCOMMAND, MPFROMSHORT(SC_MAXIMIZE), MPVOID);
    Drain(client);
    EXPECT_TRUE(fw->isMaximized());
    altSpace();
    EXPECT_TRUE(entries()["&Restore"]);
    // Size is greyed while the window is maximised.
    EXPECT_FALSE(entries()["&Size"]);
    popup()->close();
    WinPostMsg(frame, WM_SYSCOMMAND, MPFROMSHORT(SC_RESTORE), MPVOID);
    Drain(client);
    EXPECT_FALSE(fw->isMaximized());
}

TEST_F(WinTest, OnlyFailuresRecordAnError)
{
    // Clears any earlier error.
    WinGetLastError(hab);
    // Finding no child is an answer.
    EXPECT_EQ(WinWindowFromID(frame, 999), NULLHANDLE);
    EXPECT_EQ(WinGetLastError(hab), 0u);
    EXPECT_NE(WinWindowFromID(frame, FID_CLIENT), NULLHANDLE);
    EXPECT_EQ(WinGetLastError(hab), 0u);
    // Placing a window that has no place on the screen (a menu) fails and
    // says so; so do a stale handle and a refused creation.
    HWND menu = WinWindowFromID(frame, FID_SYSMENU);
    ASSERT_NE(menu, NULLHANDLE);
    // A menu window has no placement on the screen, so this fails and records an error.
    EXPECT_FALSE(WinSetWindowPos(menu, HWND_TOP, 0, 0, 10, 10, SWP_SIZE));
    EXPECT_NE(WinGetLastError(hab), 0u);
    // A number that was never a window handle.
    EXPECT_FALSE(WinSetWindowPos(0x7FFF1234, HWND_TOP, 0, 0, 10, 10, SWP_SIZE));
    EXPECT_EQ(WinGetLastError(hab), (ERRORID)PMERR_INVALID_HWND);
    // Answering TRUE to WM_CREATE refuses the creation. The lambda captures nothing, so it
    // converts to a plain procedure pointer.
    WinRegisterClass(hab, "Refusing", [](HWND, ULONG msg, MPARAM, MPARAM) {
        return (MRESULT)(uintptr_t)(msg == WM_CREATE);
    }, 0, 0);
    ULONG fcf = FCF_TITLEBAR;
    HWND none;
    EXPECT_EQ(WinCreateStdWindow(HWND_DESKTOP, 0, &fcf, "Refusing", "", 0, NULLHANDLE, 0, &none), NULLHANDLE);
    EXPECT_NE(WinGetLastError(hab), 0u);
}

TEST_F(WinTest, BusyPointerShowsUntilTheArrowComesBack)
{
    HPOINTER wait = WinQuerySysPointer(HWND_DESKTOP, SPTR_WAIT, FALSE);
    HPOINTER arrow = WinQuerySysPointer(HWND_DESKTOP, SPTR_ARROW, FALSE);
    ASSERT_NE(wait, NULLHANDLE);
    ASSERT_NE(arrow, wait);
    // Set twice, yet a single arrow below clears the override, so the busy pointer does not stack.
    EXPECT_TRUE(WinSetPointer(HWND_DESKTOP, wait));
    EXPECT_TRUE(WinSetPointer(HWND_DESKTOP, wait));
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    EXPECT_TRUE(WinSetPointer(HWND_DESKTOP, arrow));
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    // 12345 is not a pointer handle known to the layer.
    EXPECT_FALSE(WinSetPointer(HWND_DESKTOP, 12345));
    // An unknown system pointer id.
    EXPECT_EQ(WinQuerySysPointer(HWND_DESKTOP, 999, FALSE), NULLHANDLE);
}

TEST_F(WinTest, StaleNullAndWrongKindsOfWindowFail)
{
    HWND menu = WinWindowFromID(frame, FID_SYSMENU);
    ASSERT_NE(menu, NULLHANDLE);
    // A frame of its own, destroyed: its handle is stale.
    ULONG fcf0 = FCF_TITLEBAR;
    HWND staleClient = NULLHANDLE;
    // Created and destroyed at once, so its handle is stale.
    HWND stale = WinCreateStdWindow(HWND_DESKTOP, 0, &fcf0, "Recording", "", 0, NULLHANDLE, 0, &staleClient);
    ASSERT_NE(stale, NULLHANDLE);
    WinDestroyWindow(stale);
    auto create = [&](ULONG fcf, const char *cls, ULONG id) {
        HWND none;
        // Returns true when the creation is refused.
        return WinCreateStdWindow(HWND_DESKTOP, 0, &fcf, cls, "", 0, NULLHANDLE, id, &none) == NULLHANDLE;
    };
    struct {
        const char *call;
        std::function<bool()> fails;
        ERRORID error;
    } rows[] = {
        {"WinSetWindowText on a stale window", [&] { return !WinSetWindowText(stale, "x"); }, PMERR_INVALID_HWND},
        {"WinPostMsg to a stale window", [&] { return !WinPostMsg(stale, WM_USER, MPVOID, MPVOID); }, PMERR_INVALID_HWND},
        {"WinSendMsg to a stale window", [&] { return WinSendMsg(stale, WM_USER, MPVOID, MPVOID) == (MRESULT)0; },
         PMERR_INVALID_HWND},
        {"WinInvalidateRect on no window", [&] { return !WinInvalidateRect(NULLHANDLE, nullptr, FALSE); },
         PMERR_INVALID_HWND},
        {"WinBeginPaint on a stale window", [&] { return WinBeginPaint(stale, NULLHANDLE, nullptr) == NULLHANDLE; },
         PMERR_INVALID_HWND},
        {"WinWindowFromID on a stale window", [&] { return WinWindowFromID(stale, FID_CLIENT) == NULLHANDLE; },
         PMERR_INVALID_HWND},
        {"WinDismissDlg on a frame", [&] { return !WinDismissDlg(frame, 1); }, PMERR_INVALID_HWND},
        {"WinDismissDlg on a client", [&] { return !WinDismissDlg(client, 1); }, PMERR_INVALID_HWND},
        {"WinBeginPaint on a menu", [&] { return WinBeginPaint(menu, NULLHANDLE, nullptr) == NULLHANDLE; },
         PMERR_INVALID_HWND},
        {"WinOpenWindowDC on a menu", [&] { return WinOpenWindowDC(menu) == NULLHANDLE; }, PMERR_INVALID_HWND},
        {"WinGetPS on a menu", [&] { return WinGetPS(menu) == NULLHANDLE; }, PMERR_INVALID_HWND},
        {"a frame of an unknown class", [&] { return create(FCF_TITLEBAR, "NoSuchClass", 0); }, PMERR_INVALID_CLASS},
        {"a frame with a menu that is not there", [&] { return create(FCF_MENU, "Recording", 999); },
         PMERR_RESOURCE_NOT_FOUND},
    };
    for (auto &r : rows) {
        SCOPED_TRACE(r.call);
        // Clears the error, so each row is checked against its own.
        WinGetLastError(hab);
        EXPECT_TRUE(r.fails());
        EXPECT_EQ(WinGetLastError(hab), r.error);
    }
    // The right kind still works.
    EXPECT_NE(WinOpenWindowDC(client), NULLHANDLE);
}

namespace {

/* What the self-destroying procedures below destroy, and on which message. */
ULONG destroyOn;
// When this is null, DestroyingClientProc destroys the client's parent, the frame.
HWND destroyWhat;

MRESULT DestroyingDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    // With WM_COMMAND chosen, a posted command makes the destroy happen inside the modal loop;
    // with WM_INITDLG it happens before the loop starts.
    if (msg == WM_INITDLG && destroyOn == WM_COMMAND)
        WinPostMsg(hwnd, WM_COMMAND, MPFROMSHORT(7), MPFROM2SHORT(CMDSRC_OTHER, FALSE));
    if (msg == destroyOn) {
        WinDestroyWindow(hwnd);
        return (MRESULT)0;
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

MRESULT DestroyingClientProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == destroyOn) {
        WinDestroyWindow(destroyWhat ? destroyWhat : win::Peek(hwnd)->parent);
        return (MRESULT)0;
    }
    if (msg == WM_ERASEBACKGROUND)
        return (MRESULT)TRUE;
    return RecordingProc(hwnd, msg, mp1, mp2);
}

} // namespace

TEST_F(WinTest, AProcedureThatDestroysItsOwnWindowEndsItsCallCleanly)
{
    // A dialog destroyed by its own procedure, before or during its modal
    // loop, ends the dialog call with DID_ERROR and leaves no window.
    for (ULONG on : {(ULONG)WM_INITDLG, (ULONG)WM_COMMAND}) {
        SCOPED_TRACE(Name(on));
        destroyOn = on;
        bool timedOut = false;
        QTimer watchdog;
        watchdog.setSingleShot(true);
        // If the dialog loop hangs, a quit after five seconds ends it and the flag fails the test.
        QObject::connect(&watchdog, &QTimer::timeout, [&] {
            timedOut = true;
            WinPostMsg(NULLHANDLE, WM_QUIT, MPVOID, MPVOID);
        });
        watchdog.start(5000);
        EXPECT_EQ(WinDlgBox(HWND_DESKTOP, frame, DestroyingDlgProc, NULLHANDLE, 10, nullptr), (ULONG)DID_ERROR);
        EXPECT_FALSE(timedOut);
        // Handles whatever the destruction posted before the windows are checked.
        Drain(frame);
        for (QWidget *w : QApplication::topLevelWidgets())
            EXPECT_EQ(qobject_cast<QDialog *>(w), nullptr);
    }

    // A client that destroys its frame (or itself) from inside painting,
    // erasing or its own destruction: the calls return, the windows are gone.
    WinRegisterClass(hab, "Destroying", DestroyingClientProc, 0, 0);
    struct {
        ULONG on;
        bool self;
    } rows[] = {
        {WM_PAINT, false}, {WM_ERASEBACKGROUND, false}, {WM_DESTROY, false}, {WM_DESTROY, true}, {WM_PAINT, true},
    };
    for (auto &r : rows) {
        SCOPED_TRACE(Name(r.on) + (r.self ? " self" : " frame"));
        ULONG fcf = FCF_TITLEBAR | FCF_SYSMENU;
        HWND c = NULLHANDLE;
        // Zero while creating, so the client's creation messages destroy nothing.
        destroyOn = 0;
        HWND f = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &fcf, "Destroying", "x", 0, NULLHANDLE, 0, &c);
        ASSERT_NE(f, NULLHANDLE);
        destroyOn = r.on;
        destroyWhat = r.self ? c : f;
        if (r.on == WM_DESTROY) {
            // Destroying the frame sends WM_DESTROY to the client, whose procedure then destroys
            // the frame or itself again inside that destruction.
            WinDestroyWindow(f);
        } else {
            // The paint comes once nothing else waits; a timer keeps the
            // loop turning should it never come.
            for (int i = 0; i < 200 && WinIsWindow(hab, c); i++) {
                // Ten ms later a WM_NULL wakes WinGetMsg in case no paint or erase is queued.
                QTimer::singleShot(10, [] { WinPostMsg(NULLHANDLE, WM_NULL, MPVOID, MPVOID); });
                QMSG q;
                if (WinGetMsg(hab, &q, NULLHANDLE, 0, 0))
                    WinDispatchMsg(hab, &q);
            }
        }
        EXPECT_FALSE(WinIsWindow(hab, c));
        // A client that destroys only itself on paint leaves its frame standing; the other rows
        // remove both windows.
        if (!r.self || r.on == WM_DESTROY) {
            EXPECT_FALSE(WinIsWindow(hab, f));
        }
        // Removes the frame that the "paint self" row leaves behind.
        WinDestroyWindow(f);
    }
    destroyOn = 0;
    destroyWhat = NULLHANDLE;

    // A client that destroys its frame while hearing of its creation: the
    // creation fails.
    destroyOn = WM_CREATE;
    destroyWhat = NULLHANDLE;
    ULONG fcf = FCF_TITLEBAR;
    HWND c = NULLHANDLE;
    EXPECT_EQ(WinCreateStdWindow(HWND_DESKTOP, 0, &fcf, "Destroying", "x", 0, NULLHANDLE, 0, &c), NULLHANDLE);
    EXPECT_EQ(c, NULLHANDLE);
    destroyOn = 0;
}

TEST_F(WinTest, AFrameWithNoSlotLeftForItsClientIsNotMade)
{
    // Every window slot but one taken: the frame gets it, its client none.
    std::vector<HWND> taken;
    // Creates static controls until creation fails, so every slot is taken.
    while (auto w = win::Create<win::Control>(win::W_STATIC))
        taken.push_back(w->hwnd);
    ASSERT_FALSE(taken.empty());
    // Frees one slot: enough for the frame, none left for its client.
    win::Destroy(taken.back());
    taken.pop_back();
    WinGetLastError(hab);
    ULONG fcf = FCF_TITLEBAR;
    HWND c = NULLHANDLE;
    HWND f = WinCreateStdWindow(HWND_DESKTOP, 0, &fcf, "Recording", "x", 0, NULLHANDLE, 0, &c);
    EXPECT_EQ(f, NULLHANDLE);
    EXPECT_EQ(c, NULLHANDLE);
    // The failed client creation fails the whole frame, reported as PMERR_INSUFFICIENT_MEMORY.
    EXPECT_EQ(WinGetLastError(hab), (ERRORID)PMERR_INSUFFICIENT_MEMORY);
    for (HWND h : taken)
        win::Destroy(h);
}
