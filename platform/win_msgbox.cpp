/*
 * Message boxes: a Qt message box with the asked title, text, icon and
 * buttons, run in the layer's own modal loop.
 */
#include <QMessageBox>
#include <QPushButton>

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

/* A long path has no blank to wrap at: an invisible break opportunity
   after each slash lets the box wrap it rather than grow past the screen. */
QString BreakablePlainText(const char *text)
{
    return PlainText(text).replace(QChar('/'), QStringLiteral("/\u200B"));
}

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
    box.setText(BreakablePlainText(pszText));
    box.setIcon(Icon(flStyle));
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
