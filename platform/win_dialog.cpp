/*
 * Dialogs from templates and their controls: static text, push buttons,
 * check boxes and sliders. A dialog runs in the layer's own message loop,
 * so the other windows' messages keep flowing while it is open.
 */
#include <QCheckBox>
#include <QCloseEvent>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>

#include <cmath>
#include <cstring>

#include "platform/slider.h"
#include "platform/win_internal.h"

namespace win {

namespace {

// The Qt window behind a dialog record. Every attempt to close it becomes a cancel command posted
// to the dialog's handle, so the window closes only when the procedure dismisses it.
class DialogWidget : public QDialog {
public:
    DialogWidget(HWND hwnd, QWidget *owner) : QDialog(owner), hwnd_(hwnd) {}

    /* Escape and the frame's Close both reach the dialog procedure as a
       cancel command; only the procedure decides to dismiss. */
    void reject() override { Cancel(); }

protected:
    void closeEvent(QCloseEvent *e) override
    {
        // Ignoring the event stops Qt from hiding the window itself. Only WinDismissDlg hides it.
        e->ignore();
        Cancel();
    }
    void moveEvent(QMoveEvent *) override { KeepOuter(hwnd_); }

private:
    // Posted, not sent, so the procedure handles the cancel from the message loop after Qt's event
    // has returned.
    void Cancel() { WinPostMsg(hwnd_, WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPFROM2SHORT(CMDSRC_OTHER, FALSE)); }
    HWND hwnd_;
};

} // namespace

/* A slider whose arm position and track are counted in pels. */
class SliderWidget : public QSlider {
public:
    SliderWidget() : QSlider(Qt::Horizontal) {}

    // The arm's travel in pels is the groove width minus the handle width, never less than 1. For
    // example, a 200-pel groove with a 20-pel handle gives 180.
    int TrackLength() const
    {
        QStyleOptionSlider opt;
        initStyleOption(&opt);
        QRect groove = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, this);
        QRect handle = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
        int l = groove.width() - handle.width();
        return l > 1 ? l : 1;
    }
    // The range is 0 to increments - 1, so maximum() + 1 is the number of increments. For example,
    // range 0..4 gives 5.
    int ArmPels() const { return SliderArmPels(value(), TrackLength(), maximum() + 1); }
    int ValueOfPels(int pels) const { return SliderIncrement(pels, TrackLength(), maximum() + 1); }
};

namespace {

// Reports the arm position in pels to the control's owner. It does nothing when the handle no
// longer names a slider.
void NotifySlider(HWND hwnd)
{
    auto c = Peek<Control>(hwnd);
    if (c == nullptr || c->slider == nullptr)
        return;
    WinSendMsg(c->owner, WM_CONTROL, MPFROM2SHORT(c->id, SLN_CHANGE), MPFROMLONG(c->slider->ArmPels()));
}

// Answers only when the low word of mp1 is SMA_SLIDERARMPOSITION. Every other message or attribute
// returns 0.
MRESULT SliderProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    auto c = Peek<Control>(hwnd);
    if (c == nullptr || c->slider == nullptr || SHORT1FROMMP(mp1) != SMA_SLIDERARMPOSITION)
        return (MRESULT)0;
    SliderWidget *s = c->slider;
    switch (msg) {
    case SLM_QUERYSLIDERINFO:
        // The low short holds the arm position and the high short holds the track length, both in
        // pels.
        return MRFROM2SHORT(s->ArmPels(), s->TrackLength());
    case SLM_SETSLIDERINFO: {
        /* The arm snaps to the nearest increment; setting it always tells
           the owner, as a move by the user does. */
        s->blockSignals(true);
        // With signals blocked, the owner hears exactly once, from NotifySlider below, even when
        // the snapped value equals the old one and valueChanged would not fire.
        s->setValue(s->ValueOfPels((SHORT)SHORT1FROMMP(mp2)));
        s->blockSignals(false);
        NotifySlider(hwnd);
        return (MRESULT)TRUE;
    }
    default:
        return (MRESULT)0;
    }
}

// Static text, check boxes and push buttons take no messages, so each one answers 0.
MRESULT ControlProc(HWND, ULONG, MPARAM, MPARAM)
{
    return (MRESULT)0;
}

// A null class name counts as unknown. WinDlgBox checks every item first, so CreateControl's last
// branch can treat any remaining class as a slider.
bool KnownClass(PCSZ cls)
{
    return cls && (strcmp(cls, WC_STATIC) == 0 || strcmp(cls, WC_BUTTON) == 0 || strcmp(cls, WC_SLIDER) == 0);
}

/* Creates one control of a template inside the dialog. */
void CreateControl(const Ref<Dialog> &dlg, QWidget *parent, int dlgHeight, const DLGTITEM &t)
{
    HWND hdlg = dlg->hwnd;
    Ref<Control> c;
    QWidget *q = nullptr;
    if (strcmp(t.pszClass, WC_STATIC) == 0) {
        if (!(c = Create<Control>(W_STATIC)))
            return;
        auto *l = new QLabel(PlainText(t.pszText), parent);
        l->setTextFormat(Qt::PlainText);
        // DT_CENTER wins over DT_RIGHT, and DT_VCENTER over DT_BOTTOM. Without them the text sits
        // at the left and the top.
        Qt::Alignment a = (t.flStyle & DT_CENTER) ? Qt::AlignHCenter : (t.flStyle & DT_RIGHT) ? Qt::AlignRight : Qt::AlignLeft;
        a |= (t.flStyle & DT_VCENTER) ? Qt::AlignVCenter : (t.flStyle & DT_BOTTOM) ? Qt::AlignBottom : Qt::AlignTop;
        l->setAlignment(a);
        q = l;
        c->proc = ControlProc;
    } else if (strcmp(t.pszClass, WC_BUTTON) == 0 && (t.flStyle & 0xF) == BS_AUTOCHECKBOX) {
        if (!(c = Create<Control>(W_CHECKBOX)))
            return;
        auto *b = new QCheckBox(MnemonicText(t.pszText), parent);
        USHORT id = t.id;
        // The handle and id are captured by value because the template item is not kept. The click
        // is sent at once as WM_CONTROL with notify code 1.
        QObject::connect(b, &QCheckBox::clicked, [hdlg, id] {
            WinSendMsg(hdlg, WM_CONTROL, MPFROM2SHORT(id, 1), MPVOID);
        });
        q = b;
        c->proc = ControlProc;
    } else if (strcmp(t.pszClass, WC_BUTTON) == 0) {
        if (!(c = Create<Control>(W_BUTTON)))
            return;
        auto *b = new QPushButton(MnemonicText(t.pszText), parent);
        // Auto-default buttons become the default while they have focus. The BS_DEFAULT button is
        // the default otherwise.
        b->setAutoDefault(true);
        b->setDefault(t.flStyle & BS_DEFAULT);
        USHORT id = t.id;
        QObject::connect(b, &QPushButton::clicked, [hdlg, id] {
            WinPostMsg(hdlg, WM_COMMAND, MPFROMSHORT(id), MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE));
        });
        q = b;
        c->proc = ControlProc;
    } else {
        if (!(c = Create<Control>(W_SLIDER)))
            return;
        auto *s = new SliderWidget;
        s->setParent(parent);
        const auto *data = (const SLDCDATA *)t.pCtlData;
        // Fewer than two increments, or no control data, gives 2, with range 0..1. For example, 25
        // gives range 0..24 and a page step of 2.
        int increments = data && data->usScale1Increments > 1 ? data->usScale1Increments : 2;
        s->setRange(0, increments - 1);
        s->setSingleStep(1);
        s->setPageStep(increments > 10 ? increments / 10 : 1);
        // The handle, not the record, is captured, so a slider destroyed later is looked up again
        // by NotifySlider and ignored.
        HWND h = c->hwnd;
        QObject::connect(s, &QSlider::valueChanged, [h] { NotifySlider(h); });
        c->slider = s;
        q = s;
        c->proc = SliderProc;
    }
    // The dialog is both parent and owner, so slider notifications reach the dialog procedure.
    c->parent = hdlg;
    c->owner = hdlg;
    c->id = t.id;
    c->style = t.flStyle;
    c->text = t.pszText ? t.pszText : "";
    c->widget = q;
    int x = DlgUnitsX(t.x), w = DlgUnitsX(t.cx), hgt = DlgUnitsY(t.cy);
    // FlipY turns the template's y into Qt's top-down coordinates from the control's height and
    // the dialog's height in pels.
    int y = FlipY(DlgUnitsY(t.y), hgt, dlgHeight);
    q->setGeometry(x, y, w, hgt);
    // Only WS_TABSTOP controls take keyboard focus. WinDlgBox relies on this style to choose the
    // first focus.
    q->setFocusPolicy((t.flStyle & WS_TABSTOP) ? Qt::StrongFocus : Qt::NoFocus);
    if (t.flStyle & WS_DISABLED)
        q->setEnabled(false);
    // Children keep template order, which decides which control gets focus first.
    dlg->children.push_back(c->hwnd);
}

} // namespace

} // namespace win

using namespace win;

// Checks the template, builds the dialog and its controls, sends WM_INITDLG, runs the modal loop,
// then destroys the dialog and returns the dismissal result. Any failure returns DID_ERROR.
ULONG WinDlgBox(HWND, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod, ULONG idDlg, PVOID pCreateParams)
{
    if (!HaveApp()) {
        NoDisplay();
        return DID_ERROR;
    }
    const DLGTEMPLATE *tpl = ResFindDialog(hmod, idDlg);
    if (tpl == nullptr)
        return DID_ERROR;
    if (pfnDlgProc == nullptr) {
        PlatformSetError(PMERR_INVALID_PARAMETER, "A dialog needs a procedure.");
        return DID_ERROR;
    }
    // Every class is checked before anything is created, so a bad template leaves no half-built
    // dialog behind.
    for (ULONG i = 0; i < tpl->count; i++) {
        if (!KnownClass(tpl->items[i].pszClass)) {
            PlatformSetError(PMERR_INVALID_CLASS, "The dialog template names an unknown control class.");
            return DID_ERROR;
        }
    }
    /* The dialog's record is held to the end: its procedure may destroy
       the dialog at any message. */
    Ref<Dialog> d = Create<Dialog>(W_DIALOG);
    if (d == nullptr)
        return DID_ERROR;
    HWND dlg = d->hwnd;
    d->proc = pfnDlgProc;
    d->parent = HWND_DESKTOP;
    d->owner = hwndOwner;
    d->id = (USHORT)idDlg;
    d->frameFlags = tpl->flFrame;
    d->text = tpl->pszTitle ? tpl->pszTitle : "";
    auto *dw = new DialogWidget(dlg, OwnerWidget(hwndOwner));
    d->widget = dw;
    MakeDialogFrame(dw);
    dw->setWindowTitle(TitleText(d->text.c_str()));
    dw->setWindowModality(Qt::ApplicationModal);
    int cx = DlgUnitsX(tpl->cx), cy = DlgUnitsY(tpl->cy);
    // The template's size in dialog units is converted to pels and fixed, so the user cannot
    // resize the dialog.
    dw->setFixedSize(cx, cy);
    PlaceOuter(dlg, DlgUnitsX(tpl->x), DlgUnitsY(tpl->y), cx, cy, true, true);
    if (tpl->flFrame & FCF_SYSMENU)
        CreateSysMenu(dlg, tpl->flFrame);
    AttachSysMenuKey(dlg);
    for (ULONG i = 0; i < tpl->count; i++)
        CreateControl(d, dw, cy, tpl->items[i]);
    // Runs only after all controls exist.
    LabelControls(dlg, tpl);

    // A nonzero reply means the procedure set the focus itself. mp2 carries the caller's creation
    // data.
    bool focusSet = WinSendMsg(dlg, WM_INITDLG, MPVOID, MPFROMP(pCreateParams)) != (MRESULT)0;
    // The procedure may have destroyed the dialog while handling WM_INITDLG.
    if (!focusSet && !d->destroyed) {
        for (HWND c : d->children) {
            Ref<Window> cw = Peek(c);
            if (cw && cw->widget && (cw->style & WS_TABSTOP) && cw->widget->isEnabled()) {
                cw->widget->setFocus();
                break;
            }
        }
    }
    // The loop ends once WinDismissDlg sets the ended flag.
    if (!d->destroyed)
        RunModal(dw, hwndOwner, &d->ended);
    // A dialog that ended without WinDismissDlg, for example by being destroyed, returns
    // DID_ERROR.
    ULONG result = d->dismissed ? d->result : DID_ERROR;
    // The result is read before Destroy. The Ref keeps the record readable up to this point.
    Destroy(dlg);
    return result;
}

// Only marks the dialog ended and hides it. WinDlgBox destroys it after the loop wakes. A handle
// that is not a dialog returns FALSE.
BOOL WinDismissDlg(HWND hwndDlg, ULONG usResult)
{
    auto d = Get<Dialog>(hwndDlg);
    if (d == nullptr)
        return FALSE;
    d->dismissed = true;
    d->ended = true;
    d->result = usResult;
    if (d->widget)
        d->widget->hide();
    WakeModalLoop();
    return TRUE;
}

// Any WM_COMMAND dismisses the dialog with the command id as its result; for example, push button
// 101 makes WinDlgBox return 101. SC_CLOSE becomes a posted DID_CANCEL.
MRESULT WinDefDlgProc(HWND hwndDlg, ULONG msg, MPARAM mp1, MPARAM)
{
    switch (msg) {
    case WM_COMMAND:
        WinDismissDlg(hwndDlg, SHORT1FROMMP(mp1));
        return (MRESULT)0;
    case WM_SYSCOMMAND:
        if (SHORT1FROMMP(mp1) == SC_CLOSE)
            WinPostMsg(hwndDlg, WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPFROM2SHORT(CMDSRC_OTHER, FALSE));
        else
            SysCommand(hwndDlg, SHORT1FROMMP(mp1));
        return (MRESULT)0;
    default:
        return (MRESULT)0;
    }
}

// An id with no matching item returns 0 without sending anything.
MRESULT WinSendDlgItemMsg(HWND hwndDlg, ULONG idItem, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    HWND item = WinWindowFromID(hwndDlg, idItem);
    if (item == NULLHANDLE)
        return (MRESULT)0;
    return WinSendMsg(item, msg, mp1, mp2);
}
