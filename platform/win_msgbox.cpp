/*
 * Message boxes: a Qt message box with the asked title, text, icon and
 * buttons, run in the layer's own modal loop.
 */
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QTextLayout>

#include <cerrno>
#include <cstdio>

#include "platform/win_internal.h"

using namespace win;

namespace {

struct ButtonSet {
    std::vector<std::pair<QMessageBox::StandardButton, ULONG>> buttons;
};

ButtonSet Buttons(ULONG style)
{
    switch (style & 0xF) {
    case MB_OKCANCEL: return {{{QMessageBox::Ok, MBID_OK}, {QMessageBox::Cancel, MBID_CANCEL}}};
    case MB_RETRYCANCEL: return {{{QMessageBox::Retry, MBID_RETRY}, {QMessageBox::Cancel, MBID_CANCEL}}};
    case MB_ABORTRETRYIGNORE:
        return {{{QMessageBox::Abort, MBID_ABORT}, {QMessageBox::Retry, MBID_RETRY}, {QMessageBox::Ignore, MBID_IGNORE}}};
    case MB_YESNO: return {{{QMessageBox::Yes, MBID_YES}, {QMessageBox::No, MBID_NO}}};
    case MB_YESNOCANCEL:
        return {{{QMessageBox::Yes, MBID_YES}, {QMessageBox::No, MBID_NO}, {QMessageBox::Cancel, MBID_CANCEL}}};
    case MB_CANCEL: return {{{QMessageBox::Cancel, MBID_CANCEL}}};
    case MB_ENTER: return {{{QMessageBox::Ok, MBID_ENTER}}};
    case MB_ENTERCANCEL: return {{{QMessageBox::Ok, MBID_ENTER}, {QMessageBox::Cancel, MBID_CANCEL}}};
    default: return {{{QMessageBox::Ok, MBID_OK}}};
    }
}

QMessageBox::Icon Icon(ULONG style)
{
    switch (style & 0xF0) {
    case MB_ICONQUESTION: return QMessageBox::Question;
    case MB_WARNING: return QMessageBox::Warning;
    case MB_INFORMATION: return QMessageBox::Information;
    case MB_ERROR: return QMessageBox::Critical;
    default: return QMessageBox::NoIcon;
    }
}

/* Lays text out in lines of at most width pels, broken between words where
   they can be and anywhere where they cannot (a long path has no blank);
   the size it takes. */
QSize WrappedSize(const QString &text, const QFont &font, int width)
{
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    QSizeF size;
    for (const QString &paragraph : text.split(QLatin1Char('\n'))) {
        QTextLayout layout(paragraph, font);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            size.setWidth(qMax(size.width(), line.naturalTextWidth()));
            size.setHeight(size.height() + line.height());
        }
        layout.endLayout();
    }
    return size.toSize() + QSize(1, 1);
}

/* The box's text wraps in the layout, within half its owner's screen; the
   label keeps the text as it is, which readers and the clipboard get. */
class WrapAnywhere : public QObject {
public:
    WrapAnywhere(QLabel *label, int width) : QObject(label), label_(label)
    {
        label->setTextInteractionFlags(Qt::NoTextInteraction);
        label->setWordWrap(false);
        label->setFixedSize(WrappedSize(label->text(), label->font(), width));
        label->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() != QEvent::Paint)
            return false;
        QPainter p(label_);
        p.setFont(label_->font());
        p.setPen(label_->palette().color(label_->foregroundRole()));
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        p.drawText(QRectF(label_->contentsRect()), label_->text(), option);
        return true;
    }

private:
    QLabel *label_;
};

} // namespace

ULONG WinMessageBox(HWND, HWND hwndOwner, PCSZ pszText, PCSZ pszCaption, ULONG, ULONG flStyle)
{
    /* With no display to show a box on, the text goes to standard error,
       as one line that names the program. */
    if (!HaveApp()) {
        fprintf(stderr, "%s: %s\n", program_invocation_short_name, pszText ? pszText : "");
        return MBID_ERROR;
    }
    QMessageBox box(OwnerWidget(hwndOwner));
    MakeDialogFrame(&box);
    box.setWindowTitle(TitleText(pszCaption));
    box.setTextFormat(Qt::PlainText);
    box.setText(PlainText(pszText));
    if (auto *label = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_label"))) {
        int area = OwnerScreenArea(hwndOwner).width();
        new WrapAnywhere(label, area > 400 ? area / 2 : 200);
    }
    box.setIcon(Icon(flStyle));
    /* The icon is read by what it says. */
    static const char *const iconNames[] = {"", "Information", "Warning", "Error", "Question"};
    if (auto *icon = box.findChild<QLabel *>(QStringLiteral("qt_msgboxex_icon_label")))
        icon->setAccessibleName(QString::fromLatin1(iconNames[box.icon()]));
    box.setWindowModality(Qt::ApplicationModal);
    ButtonSet set = Buttons(flStyle);
    QMessageBox::StandardButtons all;
    for (auto &b : set.buttons)
        all |= b.first;
    box.setStandardButtons(all);
    bool done = false;
    DoneWhenFinished(&box, &done);
    bool ended = RunModal(&box, hwndOwner, &done);
    if (!ended)
        return MBID_ERROR;
    QAbstractButton *pressed = box.clickedButton();
    for (auto &b : set.buttons)
        if (pressed == box.button(b.first))
            return b.second;
    /* Escape with no cancel button. */
    return set.buttons.back().second;
}
